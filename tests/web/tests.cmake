# The web page in Debian's Chromium: the virtual-clock hash against the native one, the
# page played, answered and ended, and a page without its module data.
add_executable(web_reference_frame ${CMAKE_CURRENT_LIST_DIR}/reference_frame.cpp)
target_link_libraries(web_reference_frame PRIVATE test_support)
find_program(INTRO_NODE node)
find_program(INTRO_PYTHON python3)
if(INTRO_PYTHON)
  add_test(NAME web_serve_test COMMAND ${INTRO_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/serve_test.py
                                       ${PROJECT_SOURCE_DIR}/platform/web/serve.py)
endif()
find_program(INTRO_CHROMIUM NAMES chromium chromium-browser)
if(INTRO_WEB AND INTRO_NODE AND INTRO_CHROMIUM)
  add_test(NAME web_page_test
           COMMAND ${INTRO_NODE} ${CMAKE_CURRENT_LIST_DIR}/page_test.js ${INTRO_SITE_DIR}
                   $<TARGET_FILE:intro> $<TARGET_FILE:kolven> $<TARGET_FILE:web_reference_frame>)
  set_tests_properties(web_page_test PROPERTIES TIMEOUT 600 ENVIRONMENT "CHROMIUM=${INTRO_CHROMIUM}")
else()
  add_test(NAME web_page_test COMMAND sh -c
           "echo 'skipped: the web page needs Emscripten, node and chromium (./run.sh installs them)'; exit 77")
  set_tests_properties(web_page_test PROPERTIES SKIP_RETURN_CODE 77)
endif()
