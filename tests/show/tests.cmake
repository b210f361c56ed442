# The tests run intro from a folder of its own, with no KOLVEN.MOD beside it and no
# libexec/intro above it, so that what a test folder holds is all the program finds; the
# video file's module goes with it.
set(intro_alone ${CMAKE_BINARY_DIR}/tests/alone/bin/intro)
add_custom_command(OUTPUT ${intro_alone}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:intro> ${intro_alone}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:intro_video>
          ${CMAKE_BINARY_DIR}/tests/alone/bin/intro-video.so
  DEPENDS intro intro_video
  COMMENT "Copying intro for the tests")
add_custom_target(intro_alone DEPENDS ${intro_alone})
add_dependencies(test_support intro_alone kolven)
target_compile_definitions(test_support PUBLIC INTRO_ALONE_PROGRAM="${intro_alone}")
target_link_libraries(show_range_test PRIVATE PkgConfig::FFMPEG)
target_link_libraries(show_early_end_test PRIVATE PkgConfig::FFMPEG)
# The window's tests drive SDL themselves (events, the window's own pixels).
target_link_libraries(show_window_display_test PRIVATE PkgConfig::SDL2)
