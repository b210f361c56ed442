# The video file's tests read the files back with FFmpeg's libraries.
target_link_libraries(outputs_video_file_test PRIVATE video_file PkgConfig::FFMPEG)
# The window's tests drive SDL themselves (events, the window's own pixels).
target_link_libraries(outputs_frame_sinks_test PRIVATE PkgConfig::SDL2)
