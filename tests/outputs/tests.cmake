# The video file's tests read the files back with FFmpeg's libraries.
target_link_libraries(outputs_video_file_test PRIVATE video_file PkgConfig::FFMPEG)
