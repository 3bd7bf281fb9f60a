# Runs one script test; called by CTest with VORANE, SCRIPT, EXPECTED and WORKDIR set.
execute_process(
  COMMAND ${VORANE} --headless --log-stdout --no-save --timeout 60 --script ${SCRIPT} .
  WORKING_DIRECTORY ${WORKDIR}
  OUTPUT_VARIABLE actual
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
file(READ ${WORKDIR}/${EXPECTED} expected)
if(NOT actual STREQUAL expected)
  string(REPLACE "\n" "\n  | " shown_actual "${actual}")
  string(REPLACE "\n" "\n  | " shown_expected "${expected}")
  message(FATAL_ERROR "${SCRIPT}: stdout differs from ${EXPECTED} (exit status ${status})\n"
    "expected:\n  | ${shown_expected}\nactual:\n  | ${shown_actual}\nstderr:\n${errors}")
endif()
message(STATUS "${SCRIPT}: ok (exit status ${status})")
