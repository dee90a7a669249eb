# Writes OUT from TEMPLATE with the project's VERSION and the commit of the
# git checkout at SOURCE_DIR (git describe --always --dirty), the commit
# empty when SOURCE_DIR is not the top of a checkout (a source archive,
# even one unpacked inside another checkout) or git is absent. OUT is
# rewritten only when its content changes.
set(COMMIT "")
if(GIT_EXECUTABLE AND EXISTS "${GIT_EXECUTABLE}")
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-parse --show-toplevel
                  OUTPUT_VARIABLE top RESULT_VARIABLE top_result
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(top_result EQUAL 0)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${SOURCE_DIR}" source)
    if(top STREQUAL source)
      execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" describe --always --dirty
                      OUTPUT_VARIABLE described RESULT_VARIABLE described_result
                      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(described_result EQUAL 0)
        set(COMMIT "${described}")
      endif()
    endif()
  endif()
endif()
configure_file("${TEMPLATE}" "${OUT}" @ONLY)
