# One ctest test per source file of a GoogleTest program.
#
#   q7_add_gtest_suites(TARGET [LABELS label...] [TIMEOUT seconds]
#                       [SERIAL name...] [GROUPED folder-or-name...])
#
# After each build of TARGET its tests are listed (--gtest_list_tests, as
# JSON, which names each test's source file) and a ctest file is written
# that adds one test per source file, named as the file below tests/
# (programs/terminal_test) and running TARGET with a --gtest_filter of
# that file's suites. Starting the program costs more than most of its
# suites take (some 12 ms, more under AddressSanitizer), so a
# process per file of related suites rather than per test or per suite
# keeps the suite fast; a failure still names its suite and case in the
# output that --output-on-failure shows. The tests named under SERIAL
# (programs/q7sim_sound_test) run with no other test beside them: they
# play through a device in real time, and a host starved by a full ctest -j
# can lose a tone.
#
# The files named under GROUPED (a folder stands for all its files) run in
# one test per folder instead, named by the folder and the files
# (boardlib/error_test+open_test+sb_test): files whose suites take a few
# milliseconds, where the start is most of what the process costs.
#
# Run as a script (cmake -P) it does the listing: EXE, OUT, LABELS, TIMEOUT,
# SERIAL, GROUPED.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_policy(VERSION 3.25)
  set(json "${OUT}.list.json")
  execute_process(COMMAND "${EXE}" --gtest_list_tests "--gtest_output=json:${json}"
                  OUTPUT_VARIABLE listing RESULT_VARIABLE rc TIMEOUT 60)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${rc}):\n${listing}")
  endif()
  # The suites' names (indented by six) and their tests' files (by ten);
  # a suite goes with the file of its first test.
  file(STRINGS "${json}" lines REGEX "^      \"name\": |^          \"file\": ")
  file(REMOVE "${json}")
  set(files "")
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^      \"name\": \"([^\"]+)\"")
      string(REPLACE "\\/" "/" suite "${CMAKE_MATCH_1}")
    elseif(suite AND line MATCHES "\"file\": \"([^\"]*)\"")
      string(REPLACE "\\/" "/" path "${CMAKE_MATCH_1}")
      string(REGEX REPLACE "^.*/tests/" "" name "${path}")
      string(REGEX REPLACE "\\.[^./]*$" "" name "${name}")
      string(MAKE_C_IDENTIFIER "${name}" key)
      if(NOT DEFINED suites_${key})
        list(APPEND files "${name}")
        set(suites_${key} "")
      endif()
      string(APPEND suites_${key} ":${suite}.*")
      set(suite "")
    endif()
  endforeach()
  # Each file's test: its own, or its folder's when GROUPED names either.
  set(tests "")
  foreach(name IN LISTS files)
    string(MAKE_C_IDENTIFIER "${name}" key)
    get_filename_component(folder "${name}" DIRECTORY)
    if(folder AND ("${name}" IN_LIST GROUPED OR "${folder}" IN_LIST GROUPED))
      string(MAKE_C_IDENTIFIER "group/${folder}" test)
      get_filename_component(base "${name}" NAME)
      list(APPEND test_files_${test} "${base}")
      set(test_folder_${test} "${folder}/")
    else()
      set(test "${key}")
      set(test_files_${test} "${name}")
      set(test_folder_${test} "")
    endif()
    if(NOT DEFINED test_filter_${test})
      list(APPEND tests "${test}")
      set(test_filter_${test} "")
      set(test_serial_${test} FALSE)
    endif()
    string(APPEND test_filter_${test} "${suites_${key}}")
    if("${name}" IN_LIST SERIAL)
      set(test_serial_${test} TRUE)
    endif()
  endforeach()
  set(text "")
  foreach(test IN LISTS tests)
    list(SORT test_files_${test})
    list(JOIN test_files_${test} "+" name)
    set(name "${test_folder_${test}}${name}")
    string(SUBSTRING "${test_filter_${test}}" 1 -1 filter)
    string(APPEND text
           "add_test([=[${name}]=] [=[${EXE}]=] [=[--gtest_filter=${filter}]=])\n"
           "set_tests_properties([=[${name}]=] PROPERTIES LABELS [=[${LABELS}]=]"
           " TIMEOUT ${TIMEOUT})\n")
    if(test_serial_${test})
      string(APPEND text "set_tests_properties([=[${name}]=] PROPERTIES RUN_SERIAL TRUE)\n")
    endif()
  endforeach()
  file(WRITE "${OUT}.new" "${text}")
  file(RENAME "${OUT}.new" "${OUT}")
  return()
endif()

set(Q7_GTEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(q7_add_gtest_suites target)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LABELS;SERIAL;GROUPED" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  string(REPLACE ";" "\\;" labels "${ARG_LABELS}")
  string(REPLACE ";" "\\;" serial "${ARG_SERIAL}")
  string(REPLACE ";" "\\;" grouped "${ARG_GROUPED}")
  set(listed ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  add_custom_command(
    TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:${target}> -DOUT=${listed}
            -DLABELS=${labels} -DTIMEOUT=${ARG_TIMEOUT}
            -DSERIAL=${serial} -DGROUPED=${grouped} -P ${Q7_GTEST_SUITES_SCRIPT}
    BYPRODUCTS ${listed}
    VERBATIM)
  file(WRITE ${include_file}
       "if(EXISTS [=[${listed}]=])\n"
       "  include([=[${listed}]=])\n"
       "else()\n"
       "  add_test([=[${target}_NOT_BUILT]=] [=[${target}_NOT_BUILT]=])\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
