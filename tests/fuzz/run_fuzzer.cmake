# Runs one fuzzer: a fresh scratch corpus first (where new inputs go), then
# the checked-in seeds, which stay as they are.
#   cmake -DFUZZER=exe -DWORK=dir -DSEEDS=dir -DARTIFACTS=dir/ -DOPTIONS="a;b" -P run_fuzzer.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK} ${ARTIFACTS})
execute_process(COMMAND ${FUZZER} ${OPTIONS} -artifact_prefix=${ARTIFACTS} ${WORK} ${SEEDS}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed (${result}); the input is under ${ARTIFACTS}")
endif()
