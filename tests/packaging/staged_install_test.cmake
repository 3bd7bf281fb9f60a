# Installs the build into a staging prefix and uses what was installed as a player and an
# author would: `vorane-tool new` makes a game, `vorane` runs it headless and shows a frame.
# Called by CTest with BUILD (the build folder) and STAGE (a scratch folder) set.
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE})

function(run_checked what)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what}: exit status ${status}\n${out}\n${err}")
  endif()
endfunction()

run_checked("install" ${CMAKE_COMMAND} --install ${BUILD} --prefix ${STAGE})

foreach(installed
    bin/vorane bin/vorane-tool
    share/man/man1/vorane.1.gz share/man/man1/vorane-tool.1.gz share/doc/vorane/README.md
    share/vorane/sdk/vorane.h share/vorane/demo/demo.cfg share/vorane/demo/demo/main.c
    share/vorane/demo/demo/vorane.h
    share/applications/vorane.desktop share/applications/vorane-demo.desktop
    share/icons/hicolor/scalable/apps/vorane.svg)
  if(NOT EXISTS ${STAGE}/${installed} OR IS_SYMLINK ${STAGE}/${installed})
    message(FATAL_ERROR "${installed} is not installed as a file")
  endif()
endforeach()
# The menu's entry runs the installed program on the installed demo.
file(READ ${STAGE}/share/applications/vorane-demo.desktop entry)
string(FIND "${entry}" "\nExec=\"${STAGE}/bin/vorane\" \"${STAGE}/share/vorane/demo\"\n" at)
if(at LESS 0)
  message(FATAL_ERROR "vorane-demo.desktop does not run the installed demo:\n${entry}")
endif()
run_checked("the installed demo compiles" ${STAGE}/bin/vorane-tool compile ${STAGE}/share/vorane/demo/demo/main.c)

# The game's wait for a key passes at once on the virtual clock.
run_checked("vorane-tool new" ${STAGE}/bin/vorane-tool new games/hello)
run_checked("vorane games/hello"
  ${CMAKE_COMMAND} -E env VORANE_VIRTUAL_CLOCK=1
  ${STAGE}/bin/vorane --headless --no-save --timeout 10 --screenshot-dir ${STAGE}/shots games/hello)
if(NOT EXISTS ${STAGE}/shots/frame-00000.png)
  message(FATAL_ERROR "the new game showed no frame")
endif()
file(REMOVE_RECURSE ${STAGE})
