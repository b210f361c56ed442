# The keys' tests drive SDL themselves (the events of the window's keys).
target_link_libraries(sdl_window_keys_test PRIVATE PkgConfig::SDL2)
