# Builds every layer probe in one build of the tree (target ALL, which
# depends on each of them), keeping on past each failure, and checks that
# each stopped with the refusal expected and left no program.
#   cmake -DBUILD_DIR=... -DGENERATOR=... -DALL=TARGET
#         -DPROBES=TARGET=REGEX<next>TARGET=REGEX...
#         -DFILES=PROGRAM<next>PROGRAM... -P run_probes.cmake
set(targets "")
set(names "")
set(refusals "")
string(REPLACE "<next>" ";" probes "${PROBES}")
string(REPLACE "<next>" ";" files "${FILES}")
# What an earlier build left says nothing of this one.
file(REMOVE ${files})
foreach(probe IN LISTS probes)
  string(FIND "${probe}" "=" at)
  string(SUBSTRING "${probe}" 0 ${at} target)
  math(EXPR after "${at} + 1")
  string(SUBSTRING "${probe}" ${after} -1 refusal)
  list(APPEND targets ${target})
  list(APPEND refusals "${refusal}")
endforeach()
if(GENERATOR MATCHES "Ninja")
  set(keep_going -k 0)
else()
  set(keep_going -k)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${ALL} --parallel 4
                        -- ${keep_going}
                OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
if(rc EQUAL 0)
  message(FATAL_ERROR "every probe built, none was refused:\n${out}")
endif()
set(failed FALSE)
foreach(target refusal program IN ZIP_LISTS targets refusals files)
  if(EXISTS "${program}")
    message(SEND_ERROR "${target}: built, not refused")
    set(failed TRUE)
  elseif(out MATCHES "${refusal}")
    message(STATUS "${target}: refused as expected")
  else()
    message(SEND_ERROR "${target}: not refused with \"${refusal}\"")
    set(failed TRUE)
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "the build said:\n${out}")
endif()
