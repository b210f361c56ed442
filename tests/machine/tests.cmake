# The module length rule is checked against libxmp and libopenmpt.
pkg_check_modules(OPENMPT REQUIRED IMPORTED_TARGET libopenmpt)
target_link_libraries(machine_module_file_test PRIVATE PkgConfig::OPENMPT)
