# Runs the bundled demo headless for a few seconds with screenshots and compares frames with
# the golden images; called by CTest with VORANE, DEMO, SHOTS and GOLDEN (folders) set.
file(REMOVE_RECURSE ${SHOTS})
file(MAKE_DIRECTORY ${SHOTS})
# The demo reads a per-user configuration too: an empty one of the test's own.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env XDG_CONFIG_HOME=${SHOTS}/config
          ${VORANE} --headless --no-save --timeout 8 --screenshot-dir ${SHOTS} ${DEMO}
  RESULT_VARIABLE status
  ERROR_VARIABLE errors)
# The demo runs until its window closes; headless, the timeout ends it.
if(NOT status EQUAL 124)
  message(FATAL_ERROR "demo: exit status ${status} (expected 124)\n${errors}")
endif()
# Pixels are compared, not PNG bytes: another libpng or zlib may pack the same frame otherwise.
# netpbm's pngtopnm is the decoder, independent of ours.
find_program(PNGTOPNM pngtopnm)
if(NOT PNGTOPNM)
  message(FATAL_ERROR "demo: pngtopnm (netpbm) is needed to compare frames")
endif()
foreach(frame 00000 00005)
  foreach(side shot golden)
    if(side STREQUAL "shot")
      set(png ${SHOTS}/frame-${frame}.png)
    else()
      set(png ${GOLDEN}/demo-frame-${frame}.png)
    endif()
    execute_process(COMMAND ${PNGTOPNM} ${png} OUTPUT_FILE ${SHOTS}/${side}-${frame}.pnm RESULT_VARIABLE failed ERROR_QUIET)
    if(failed)
      message(FATAL_ERROR "demo: ${png} cannot be decoded")
    endif()
  endforeach()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E compare_files ${SHOTS}/shot-${frame}.pnm ${SHOTS}/golden-${frame}.pnm
    RESULT_VARIABLE different)
  if(different)
    message(FATAL_ERROR "demo: frame ${frame} differs from ${GOLDEN}/demo-frame-${frame}.png (see ${SHOTS})")
  endif()
endforeach()
message(STATUS "demo: frames match the golden images")
