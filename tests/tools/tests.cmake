# The preview's test plays the show in-process with the preview's own capture.
target_link_libraries(tools_preview_test PRIVATE preview_core)
