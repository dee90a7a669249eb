# Writes a page for every other name that a section 3 page's NAME line
# lists, each a link to that page (".so man3/PAGE.3"), so that man finds
# every function by its own name.
#   cmake -DPAGES="a.3;b.3" -DOUT=dir -P man3_links.cmake
file(MAKE_DIRECTORY ${OUT})
set(written)
foreach(page ${PAGES})
  get_filename_component(self ${page} NAME_WE)
  file(READ ${page} text)
  # The NAME section: the lines between ".SH NAME" and the "\-".
  string(REGEX MATCH "\\.SH NAME\n([^\\\\]*)\\\\-" m "${text}")
  string(REGEX REPLACE "[\n ]" "" names "${CMAKE_MATCH_1}")
  string(REPLACE "," ";" names "${names}")
  foreach(name ${names})
    if(NOT name STREQUAL self)
      file(WRITE ${OUT}/${name}.3 ".so man3/${self}.3\n")
      list(APPEND written ${name}.3)
    endif()
  endforeach()
endforeach()
