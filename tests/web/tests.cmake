# The web page in Debian's Chromium against the native show (its frames' hashes and its audio,
# made once by web_reference_show for all the groups), and the page's server.
add_executable(web_reference_show ${CMAKE_CURRENT_LIST_DIR}/reference_show.cpp)
target_link_libraries(web_reference_show PRIVATE test_support)
find_program(INTRO_NODE node)
find_program(INTRO_PYTHON python3)
if(INTRO_PYTHON)
  add_test(NAME web_serve_test COMMAND ${INTRO_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/serve_test.py
                                       ${PROJECT_SOURCE_DIR}/web/serve.py)
  # About its seconds in the suite, as the longest tests have (tests/long_tests.cmake).
  set_tests_properties(web_serve_test PROPERTIES COST 1.6)
endif()
find_program(INTRO_CHROMIUM NAMES chromium chromium-browser)
# The page's cases run in groups side by side, each with a browser of its own; every case is
# in exactly one group.
set(page_groups
    "start|^(the virtual-clock|y plays|n ends|a page whose)"
    "keys|^(the keys|Up past)"
    "steps|^(paused, the keys|20 seeks back)"
    "seeks_first_half|^paused, seeks to five moments .* first half"
    "seeks_second_half|^(paused, seeks to five moments .* second half|touch on a phone)"
    "controls|^(the bar|a host that serves|opened from a file)")
if(INTRO_WEB AND INTRO_NODE AND INTRO_CHROMIUM)
  set(all_cases "")
  foreach(group ${page_groups})
    string(REGEX REPLACE "^[a-z_]+\\|" "" cases "${group}")
    string(APPEND all_cases "${cases}\n")
  endforeach()
  string(STRIP "${all_cases}" all_cases)
  # The native show they are compared with, made once before the groups start.
  set(page_reference ${CMAKE_BINARY_DIR}/tests/page-reference)
  add_test(NAME web_page_reference
           COMMAND ${CMAKE_COMMAND} -DDIR=${page_reference}
                   -DINTRO=${CMAKE_BINARY_DIR}/tests/alone/bin/intro -DKOLVEN=$<TARGET_FILE:kolven>
                   -DREFERENCE_SHOW=$<TARGET_FILE:web_reference_show>
                   -P ${CMAKE_CURRENT_LIST_DIR}/reference.cmake)
  set_tests_properties(web_page_reference PROPERTIES FIXTURES_SETUP page_reference COST 5)
  add_test(NAME web_page_reference_removed COMMAND ${CMAKE_COMMAND} -E rm -rf ${page_reference})
  set_tests_properties(web_page_reference_removed PROPERTIES FIXTURES_CLEANUP page_reference)
  foreach(group ${page_groups})
    string(REGEX REPLACE "\\|.*" "" name "${group}")
    string(REGEX REPLACE "^[a-z_]+\\|" "" cases "${group}")
    add_test(NAME web_page_${name}_test
             COMMAND ${INTRO_NODE} ${CMAKE_CURRENT_LIST_DIR}/page_test.js ${INTRO_SITE_DIR}
                     ${CMAKE_BINARY_DIR}/tests/alone/bin/intro $<TARGET_FILE:kolven>
                     $<TARGET_FILE:web_reference_show>)
    set_tests_properties(web_page_${name}_test PROPERTIES TIMEOUT 600 COST 4
                         FIXTURES_REQUIRED page_reference
                         ENVIRONMENT "CHROMIUM=${INTRO_CHROMIUM};PAGE_TEST=${cases};PAGE_GROUPS=${all_cases};PAGE_REFERENCE=${page_reference}")
  endforeach()
else()
  add_test(NAME web_page_test COMMAND sh -c
           "echo 'skipped: the web page needs Emscripten, node and chromium (./run.sh installs them)'; exit 77")
  set_tests_properties(web_page_test PROPERTIES SKIP_RETURN_CODE 77)
endif()
