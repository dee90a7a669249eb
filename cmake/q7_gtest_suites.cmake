# One ctest test per GoogleTest suite of a test program.
#
#   q7_add_gtest_suites(TARGET [LABELS label...] [TIMEOUT seconds])
#
# After each build of TARGET its suites are listed (--gtest_list_tests) and
# a ctest file is written that adds one test per suite, named as the suite
# and running TARGET with --gtest_filter=SUITE.*. Starting the program
# costs more than most of its tests take (some 15 ms, ten times that under
# AddressSanitizer), so a process per suite rather than per test keeps the
# suite fast; a failure still names its test case in the output that
# --output-on-failure shows.
#
# Run as a script (cmake -P) it does the listing: EXE, OUT, LABELS, TIMEOUT.

if(CMAKE_SCRIPT_MODE_FILE)
  execute_process(COMMAND "${EXE}" --gtest_list_tests
                  OUTPUT_VARIABLE listing RESULT_VARIABLE rc TIMEOUT 60)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${rc}):\n${listing}")
  endif()
  # Brackets and semicolons in the cases' comments would bend the list
  # apart; suite names hold neither.
  string(REGEX REPLACE "[][;\\]" "_" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(text "")
  foreach(line IN LISTS lines)
    # Suites start in the first column and end with a dot; their cases
    # are indented. A typed or parameterized suite may carry a comment.
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
      string(APPEND text
             "add_test([=[${suite}]=] [=[${EXE}]=] [=[--gtest_filter=${suite}.*]=])\n"
             "set_tests_properties([=[${suite}]=] PROPERTIES LABELS [=[${LABELS}]=]"
             " TIMEOUT ${TIMEOUT})\n")
    endif()
  endforeach()
  file(WRITE "${OUT}.new" "${text}")
  file(RENAME "${OUT}.new" "${OUT}")
  return()
endif()

set(Q7_GTEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(q7_add_gtest_suites target)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  string(REPLACE ";" "\\;" labels "${ARG_LABELS}")
  set(listed ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  add_custom_command(
    TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:${target}> -DOUT=${listed}
            -DLABELS=${labels} -DTIMEOUT=${ARG_TIMEOUT} -P ${Q7_GTEST_SUITES_SCRIPT}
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
