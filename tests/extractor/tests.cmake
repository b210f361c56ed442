# The extractor's tests run KOLVEN.MOD as a process.
add_dependencies(extractor_kolven_test kolven)
target_compile_definitions(extractor_kolven_test PRIVATE KOLVEN_PATH="$<TARGET_FILE:kolven>")
