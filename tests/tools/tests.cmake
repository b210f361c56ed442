# The preview's test plays the show in-process with the preview's own capture.
target_link_libraries(tools_preview_test PRIVATE preview_core)

# The install's test installs the build into its own folder and packages it there.
add_dependencies(tools_install_test intro kolven icons)
target_compile_definitions(tools_install_test PRIVATE INTRO_BINARY_DIR="${CMAKE_BINARY_DIR}")

# The README's test runs intro with the README's options and asks the build for its targets.
target_compile_definitions(tools_readme_test PRIVATE INTRO_BINARY_DIR="${CMAKE_BINARY_DIR}")
