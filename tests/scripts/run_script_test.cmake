# Runs one script test; called by CTest with VORANE, SCRIPT, EXPECTED (a path) and WORKDIR
# (the game folder) set, and DISABLE_SIMD optionally. Checks stdout and the exit status.
set(expected_status 0)
file(STRINGS ${WORKDIR}/${SCRIPT} status_line REGEX "^// exit status: [0-9]+$")
if(status_line)
  string(REGEX REPLACE "^// exit status: " "" expected_status "${status_line}")
endif()
# The VM's clock is the virtual one: it moves only when every script thread waits, so sleeps
# order the threads by their wake times alone, whatever the machine's load.
# DISABLE_SIMD, when given, lowers the SIMD tier as VORANE_DISABLE_SIMD does.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env VORANE_VIRTUAL_CLOCK=1 VORANE_DISABLE_SIMD=${DISABLE_SIMD}
          ${VORANE} --headless --log-stdout --no-save --timeout 60 --script ${SCRIPT} .
  WORKING_DIRECTORY ${WORKDIR}
  OUTPUT_VARIABLE actual
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
file(READ ${EXPECTED} expected)
if(NOT actual STREQUAL expected OR NOT status EQUAL expected_status)
  string(REPLACE "\n" "\n  | " shown_actual "${actual}")
  string(REPLACE "\n" "\n  | " shown_expected "${expected}")
  message(FATAL_ERROR "${SCRIPT}: exit status ${status} (expected ${expected_status})\n"
    "expected stdout:\n  | ${shown_expected}\nactual stdout:\n  | ${shown_actual}\nstderr:\n${errors}")
endif()
message(STATUS "${SCRIPT}: ok (exit status ${status})")
