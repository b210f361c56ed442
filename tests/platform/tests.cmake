# The video file's tests read the files back with FFmpeg's libraries.
target_link_libraries(platform_video_file_test PRIVATE PkgConfig::FFMPEG)
# The module length rule is checked against libxmp and libopenmpt.
pkg_check_modules(OPENMPT REQUIRED IMPORTED_TARGET libopenmpt)
target_link_libraries(platform_module_file_test PRIVATE PkgConfig::OPENMPT)
