# The tests run intro from a folder of its own, with no KOLVEN.MOD beside it and no
# libexec/intro above it, so that what a test folder holds is all the program finds.
set(intro_alone ${CMAKE_BINARY_DIR}/tests/alone/bin/intro)
add_custom_command(OUTPUT ${intro_alone}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:intro> ${intro_alone}
  DEPENDS intro
  COMMENT "Copying intro for the tests")
add_custom_target(intro_alone DEPENDS ${intro_alone})
add_dependencies(test_support intro_alone kolven)
target_compile_definitions(test_support PUBLIC INTRO_ALONE_PROGRAM="${intro_alone}")
# The window's tests drive SDL themselves (events, the window's own pixels).
target_link_libraries(show_window_display_test PRIVATE PkgConfig::SDL2)
