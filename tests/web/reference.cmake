# Makes the native show's reference for the page's groups, once for all of them, in DIR:
# console.txt (what `intro --yes --hash` prints, run beside KOLVEN.MOD) and what
# web_reference_show writes (frames.bin, audio.raw, audio.txt).
#   cmake -DDIR=... -DINTRO=... -DKOLVEN=... -DREFERENCE_SHOW=... -P reference.cmake
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR}/run)
file(COPY_FILE ${KOLVEN} ${DIR}/run/KOLVEN.MOD)
execute_process(COMMAND ${INTRO} --yes --hash WORKING_DIRECTORY ${DIR}/run INPUT_FILE /dev/null
                OUTPUT_FILE ${DIR}/console.txt RESULT_VARIABLE intro_status)
execute_process(COMMAND ${REFERENCE_SHOW} ${DIR} WORKING_DIRECTORY ${DIR}/run
                RESULT_VARIABLE reference_status)
file(REMOVE_RECURSE ${DIR}/run)
if(NOT intro_status EQUAL 0 OR NOT reference_status EQUAL 0)
  file(REMOVE_RECURSE ${DIR})
  message(FATAL_ERROR "the native show's reference: intro ended with ${intro_status}, "
                      "web_reference_show with ${reference_status}")
endif()
