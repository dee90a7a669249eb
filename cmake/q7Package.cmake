# The package: the libraries a program of one's own links, installed with
# their headers under include/q7/, a CMake package (find_package(q7 CONFIG),
# targets q7::NAME) and pkg-config files (NAME.pc), and section 3 pages.
#
#   library       target          q7::   pkg-config  what
#   libq7brd      q7boardlib      brd    q7brd       the board library, register map, platform door
#   libq7console  q7console       console q7console  the console utilities
#   libq7sim      q7simpc         sim    q7sim       the door bound to the simulated PC, and its
#                                                    test API (simapi/sim.h)
#   libq7isa      q7isa           isa    q7isa       the door bound to the Linux ISA binding
#
# Each is a shared library with the soname libNAME.so.1 (q7::NAME) and a
# static archive of the same objects (TARGET_static, q7::NAME_static). Their
# objects are compiled position-independent with hidden visibility, so that
# a shared library exports what its public headers mark Q7_EXPORT; the
# standard library's templates that the sources instantiate would still be
# exported (their visibility is the standard library's), so a version
# script made from the same headers keeps every other symbol local. The
# Exports tests compare nm -D with the headers. No whole-program
# optimisation: the archives hold plain objects any linker takes.
#
# The board library and the console utilities are the very libraries the
# demo and the programs link. The bindings' package libraries are compiled
# from the sources of the programs' own binding libraries (q7sim_core,
# q7platform_sim, q7platform_isa, the ADC sources), which stay as they are
# for the programs and the simulator's layer check.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(Q7_SOVERSION 1)

# What is installed finds the package's libraries from where it lies:
# installed, in ../lib beside bin/ (or in lib/ itself); in the build tree,
# where the libraries are built beside the programs, in the same folder.
# The programs and the libraries are built with that RPATH
# (q7_installed_rpath), so that the installed files are the built ones and
# the installed tree can be moved; everything else keeps CMake's RPATH of
# the build tree.
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
set(CMAKE_INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}:$ORIGIN")
function(q7_installed_rpath)
  set_target_properties(${ARGN} PROPERTIES BUILD_WITH_INSTALL_RPATH ON)
endfunction()

# q7_public_headers(root SOURCE NAME [SOURCE NAME...]): links in
# include/q7-ROOT/q7/NAME to each source header, so that in the tree the
# headers are found as a program finds them installed (q7/NAME), and
# installs them as include/q7/NAME.
function(q7_public_headers root)
  set(dir ${Q7_LAYER_INCLUDE}/q7-${root})
  while(ARGN)
    list(POP_FRONT ARGN source name)
    get_filename_component(sub ${name} DIRECTORY)
    file(MAKE_DIRECTORY ${dir}/q7/${sub})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${source} ${dir}/q7/${name} SYMBOLIC)
    install(FILES ${CMAKE_SOURCE_DIR}/${source} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/q7/${sub})
  endwhile()
endfunction()

# q7_version_script(out header...): a linker version script that keeps
# global what the headers mark Q7_EXPORT and nothing else: in a C header
# (one with extern "C") each marked name; in a C++ header each marked
# function by its name, and everything of each namespace it opens.
function(q7_version_script out)
  set(c_names)
  set(cxx_patterns)
  foreach(h ${ARGN})
    file(READ ${CMAKE_SOURCE_DIR}/${h} text)
    string(REGEX REPLACE "//[^\n]*" "" text "${text}")
    # An array's "[" as a function's "(": a lone "[" would hold a CMake
    # list together.
    string(REPLACE "[" "(" text "${text}")
    string(REGEX MATCHALL "Q7_EXPORT[^;{(]*[ *]([A-Za-z_][A-Za-z0-9_]*) *[(]" marked "${text}")
    set(names)
    foreach(m ${marked})
      string(REGEX REPLACE ".*[ *]([A-Za-z_][A-Za-z0-9_]*) *[(]$" "\\1" name "${m}")
      if(NOT name MATCHES "^__")
        list(APPEND names ${name})
      endif()
    endforeach()
    if(text MATCHES "extern \"C\"")
      list(APPEND c_names ${names})
    else()
      foreach(name ${names})
        # Unquoted: a glob (a quoted name is taken literally).
        list(APPEND cxx_patterns "${name}*")
      endforeach()
      string(REGEX MATCHALL "namespace [A-Za-z_][A-Za-z0-9_]* {" spaces "${text}")
      foreach(n ${spaces})
        string(REGEX REPLACE "namespace ([A-Za-z0-9_]+) {" "\\1" n "${n}")
        list(APPEND cxx_patterns "${n}::*")
      endforeach()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES c_names)
  set(script "{\n  global:\n")
  foreach(n ${c_names})
    string(APPEND script "    ${n};\n")
  endforeach()
  if(cxx_patterns)
    list(REMOVE_DUPLICATES cxx_patterns)
    string(APPEND script "    extern \"C++\" {\n")
    foreach(p ${cxx_patterns})
      string(APPEND script "      ${p};\n")
    endforeach()
    string(APPEND script "    };\n")
  endif()
  string(APPEND script "  local: *;\n};\n")
  # Written only when it changes: the libraries link again when it does.
  file(CONFIGURE OUTPUT ${out} CONTENT "${script}")
endfunction()

# q7_sources_of(out target...): the sources of those targets, as absolute
# paths.
function(q7_sources_of out)
  set(all)
  foreach(t ${ARGN})
    get_target_property(srcs ${t} SOURCES)
    get_target_property(dir ${t} SOURCE_DIR)
    foreach(s ${srcs})
      if(NOT IS_ABSOLUTE ${s})
        set(s ${dir}/${s})
      endif()
      list(APPEND all ${s})
    endforeach()
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# q7_package_library(target OUTPUT name EXPORT name SOURCES src...
#                    [INCLUDES dir...] [PRIVATE_INCLUDES dir...] [BUILD_LINK lib...]
#                    [PRIVATE_LINK lib...] [STATIC_LINK lib...] [NO_UNDEFINED]
#                    [OBJECTS_FROM target...] HEADERS header...):
# TARGET (shared, libNAME.so.1) and TARGET_static (libNAME.a) from one set
# of objects. INCLUDES and BUILD_LINK are what the objects and the tree's
# users see (the install gives include/), PRIVATE_INCLUDES what the objects
# alone see; PRIVATE_LINK what the shared
# library links; STATIC_LINK what a program linking the installed archive
# must link too. NO_UNDEFINED: every symbol resolved within the library and
# what it links (not so the board library and the console utilities, which
# call the door that a binding defines). HEADERS: the public headers, in the
# source tree, whose marked names the shared library exports.
# OBJECTS_FROM: the programs' libraries that compile some of the same
# sources. In a build without whole-program optimisation whose objects are
# all position-independent (the sanitizer builds), their objects are the
# library's too rather than compiled a second time: they differ from the
# library's own only by their default visibility, and the version script
# keeps the shared library's exports as they are (none of those sources is
# in a namespace the script exports whole). Elsewhere every source is
# compiled for the library.
function(q7_package_library target)
  cmake_parse_arguments(A "NO_UNDEFINED" "OUTPUT;EXPORT"
                        "SOURCES;INCLUDES;PRIVATE_INCLUDES;BUILD_LINK;PRIVATE_LINK;STATIC_LINK;OBJECTS_FROM;HEADERS" ${ARGN})
  set(own)
  set(theirs)
  if(A_OBJECTS_FROM AND NOT CMAKE_INTERPROCEDURAL_OPTIMIZATION
     AND CMAKE_POSITION_INDEPENDENT_CODE)
    set(taken)
    foreach(t ${A_OBJECTS_FROM})
      q7_sources_of(their_sources ${t})
      set(names)
      foreach(src ${A_SOURCES})
        get_filename_component(src_abs ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        if(src_abs IN_LIST their_sources AND NOT src_abs IN_LIST taken)
          list(APPEND taken ${src_abs})
          get_filename_component(name ${src_abs} NAME)
          string(REPLACE "." "\\." name "${name}")
          list(APPEND names ${name})
        endif()
      endforeach()
      if(names)
        list(JOIN names "|" alternatives)
        list(APPEND theirs "$<FILTER:$<TARGET_OBJECTS:${t}>,INCLUDE,/(${alternatives})\\.o$>")
      endif()
    endforeach()
    foreach(src ${A_SOURCES})
      get_filename_component(src_abs ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      if(NOT src_abs IN_LIST taken)
        list(APPEND own ${src})
      endif()
    endforeach()
  else()
    set(own ${A_SOURCES})
  endif()
  set(objects ${target}_objects)
  if(NOT own)
    # Every object is the programs' libraries': the library's own object
    # library holds a source of nothing.
    set(own ${CMAKE_BINARY_DIR}/package/nothing.cpp)
    file(CONFIGURE OUTPUT ${own} CONTENT "// Nothing: every object comes from elsewhere.\n")
  endif()
  add_library(${objects} OBJECT ${own})
  set_target_properties(${objects} PROPERTIES POSITION_INDEPENDENT_CODE ON
                                              CXX_VISIBILITY_PRESET hidden
                                              VISIBILITY_INLINES_HIDDEN ON
                                              INTERPROCEDURAL_OPTIMIZATION OFF)
  # A library's calls of its own exported functions bind within it: no
  # program replaces them, and the compiler sees through them as before.
  target_compile_options(${objects} PRIVATE -fno-semantic-interposition)
  # g++ 12 at -O3 warns of a memcpy overlap inside std::string's operator+
  # that cannot happen (GCC bug 105329); the whole-program builds of the
  # same sources never see it.
  target_compile_options(${objects} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
  target_include_directories(${objects} PRIVATE ${A_INCLUDES} ${A_PRIVATE_INCLUDES})
  target_link_libraries(${objects} PRIVATE ${A_BUILD_LINK} ${A_PRIVATE_LINK})

  add_library(${target} SHARED $<TARGET_OBJECTS:${objects}> ${theirs})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${A_OUTPUT} EXPORT_NAME ${A_EXPORT}
                                             VERSION ${PROJECT_VERSION}
                                             SOVERSION ${Q7_SOVERSION}
                                             INTERPROCEDURAL_OPTIMIZATION OFF)
  target_link_libraries(${target} PRIVATE ${A_PRIVATE_LINK})
  set(map ${CMAKE_BINARY_DIR}/package/${A_OUTPUT}.map)
  q7_version_script(${map} ${A_HEADERS})
  target_link_options(${target} PRIVATE -Wl,--version-script=${map})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
  foreach(h ${A_HEADERS})
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                                                             ${CMAKE_SOURCE_DIR}/${h})
  endforeach()
  # (Under the sanitizers their runtime is the program's: clang links it
  # into executables only.)
  if(A_NO_UNDEFINED AND NOT Q7_SANITIZE)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()

  q7_installed_rpath(${target})

  add_library(${target}_static STATIC $<TARGET_OBJECTS:${objects}> ${theirs})
  set_target_properties(${target}_static PROPERTIES OUTPUT_NAME ${A_OUTPUT}
                                                    EXPORT_NAME ${A_EXPORT}_static)
  foreach(t ${target} ${target}_static)
    foreach(dir ${A_INCLUDES})
      target_include_directories(${t} PUBLIC $<BUILD_INTERFACE:${dir}>)
    endforeach()
    target_include_directories(${t} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
    foreach(l ${A_BUILD_LINK})
      target_link_libraries(${t} PUBLIC $<BUILD_INTERFACE:${l}>)
    endforeach()
  endforeach()
  foreach(l ${A_STATIC_LINK})
    target_link_libraries(${target}_static INTERFACE $<INSTALL_INTERFACE:${l}>)
  endforeach()
  install(TARGETS ${target} ${target}_static EXPORT q7Targets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  set_property(GLOBAL APPEND PROPERTY Q7_PACKAGE_LIBRARIES ${A_OUTPUT})
endfunction()

# q7_package_install(): the CMake package, the pkg-config files of the
# libraries made, and the section 3 pages with a link page for every other
# name a page's NAME line lists. Called once every library is made.
function(q7_package_install)
  set(cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/q7)
  install(EXPORT q7Targets NAMESPACE q7:: DESTINATION ${cmake_dir})
  configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/package/q7Config.cmake.in
                                ${CMAKE_BINARY_DIR}/package/q7Config.cmake
                                INSTALL_DESTINATION ${cmake_dir})
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/q7ConfigVersion.cmake
                                   VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/package/q7Config.cmake
                ${CMAKE_BINARY_DIR}/package/q7ConfigVersion.cmake DESTINATION ${cmake_dir})

  # pkg-config: the prefix found from where the file lies, so that the
  # installed tree can be moved.
  file(RELATIVE_PATH Q7_PC_PREFIX_FROM_PCDIR
       ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
  string(REGEX REPLACE "/$" "" Q7_PC_PREFIX_FROM_PCDIR "${Q7_PC_PREFIX_FROM_PCDIR}")
  get_property(libs GLOBAL PROPERTY Q7_PACKAGE_LIBRARIES)
  foreach(name ${libs})
    configure_file(${CMAKE_SOURCE_DIR}/cmake/package/${name}.pc.in
                   ${CMAKE_BINARY_DIR}/package/${name}.pc @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/package/${name}.pc
            DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  endforeach()

  file(GLOB pages CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/man/*.3)
  if(NOT Q7_ISA)
    list(FILTER pages EXCLUDE REGEX "/q7isa\\.3$")
  endif()
  set(links_dir ${CMAKE_BINARY_DIR}/man3)
  file(MAKE_DIRECTORY ${links_dir})
  file(GLOB old_links ${links_dir}/*.3)
  set(links)
  foreach(page ${pages})
    get_filename_component(self ${page} NAME_WE)
    file(READ ${page} text)
    # The NAME section's names: the lines between ".SH NAME" and "\-".
    string(REGEX MATCH "\\.SH NAME\n([^\\\\]*)\\\\-" m "${text}")
    string(REGEX REPLACE "[\n ]" "" names "${CMAKE_MATCH_1}")
    string(REPLACE "," ";" names "${names}")
    foreach(name ${names})
      if(NOT name STREQUAL self)
        file(CONFIGURE OUTPUT ${links_dir}/${name}.3 CONTENT ".so man3/${self}.3\n")
        list(APPEND links ${links_dir}/${name}.3)
      endif()
    endforeach()
  endforeach()
  # Links no page names any more.
  foreach(l ${old_links})
    if(NOT l IN_LIST links)
      file(REMOVE ${l})
    endif()
  endforeach()
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${pages})
  install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
  install(DIRECTORY ${links_dir}/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
endfunction()
