# The module is read back with libopenmpt, an independent player, besides libxmp (the show's
# own) and a small reader in the tests; the composer test runs the composer.
pkg_check_modules(OPENMPT REQUIRED IMPORTED_TARGET libopenmpt)
target_link_libraries(music_module_test PRIVATE PkgConfig::OPENMPT PkgConfig::XMP)
add_dependencies(music_compose_test compose)
target_compile_definitions(music_compose_test PRIVATE COMPOSE_PATH="$<TARGET_FILE:compose>")
# The show's audio test runs the built intro, which plays KOLVEN.MOD, and reads the row
# timing of the module with libxmp.
target_link_libraries(music_show_audio_test PRIVATE PkgConfig::XMP)
add_dependencies(music_show_audio_test intro kolven)
