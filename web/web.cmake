# The web build, configured with Emscripten by the native build (native.cmake), which
# passes INTRO_HOST_BUILD_DIR: the packers ran there, and their sources are taken from it.
if(NOT INTRO_HOST_BUILD_DIR)
  message(FATAL_ERROR "the web build is made by the native one: cmake --build build --target web")
endif()

add_compile_options(-fexceptions)
# The scenes' 16-byte vectors (gfx/lanes.h) as WebAssembly's SIMD instructions, which every
# current browser runs, rather than taken apart byte by byte: the terrain flight draws 9 times
# as fast.
add_compile_options(-msimd128)
# Headers of the standard library that Emscripten's libc++ does not have yet.
include_directories(BEFORE SYSTEM ${PROJECT_SOURCE_DIR}/web/compat)
add_link_options(-fexceptions)

# The embedded assets as the native build packed them; KOLVEN's halves are not among them,
# since the page fetches the module as a file of its own.
file(GLOB asset_sources ${INTRO_HOST_BUILD_DIR}/generated/*.cpp)
list(FILTER asset_sources EXCLUDE REGEX "/Module(First|Second)Half\\.cpp$")
add_library(web_assets STATIC ${asset_sources})
target_link_libraries(intro_assets INTERFACE web_assets)

# libxmp, the version of the native build, from Debian's source package; made once and
# kept in the native build folder, so that a new web configuration does not make it again.
set(xmp_prefix ${INTRO_HOST_BUILD_DIR}/libxmp-web)
set(xmp_library ${xmp_prefix}/lib/libxmp.a)
file(MAKE_DIRECTORY ${xmp_prefix}/include)
add_custom_command(OUTPUT ${xmp_library}
  COMMAND ${PROJECT_SOURCE_DIR}/web/libxmp.sh ${INTRO_HOST_BUILD_DIR}/libxmp-web-src
          ${xmp_prefix}
  COMMENT "Building libxmp with Emscripten from Debian's source package")
add_custom_target(xmp_web_build DEPENDS ${xmp_library})
add_library(xmp_web STATIC IMPORTED GLOBAL)
set_target_properties(xmp_web PROPERTIES IMPORTED_LOCATION ${xmp_library}
                                         INTERFACE_INCLUDE_DIRECTORIES ${xmp_prefix}/include
                                         INTERFACE_COMPILE_DEFINITIONS LIBXMP_STATIC)
add_dependencies(xmp_web xmp_web_build)

# xxHash, for the frame hash: compiled from the header of the native build's libxxhash-dev,
# so that both builds hash with the same version.
if(NOT EXISTS "${INTRO_XXHASH_HEADER}")
  message(FATAL_ERROR "the web build needs xxhash.h (INTRO_XXHASH_HEADER) from libxxhash-dev")
endif()
configure_file(${INTRO_XXHASH_HEADER} ${CMAKE_BINARY_DIR}/xxhash/xxhash.h COPYONLY)
# (web/xxhash.cpp compiles its functions).
add_library(xxhash_web INTERFACE)
target_include_directories(xxhash_web SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/xxhash)

# What the page loads, side by side: index.html, intro.js, intro.wasm and KOLVEN.MOD (the
# module that KOLVEN's writer puts into the page's file system).
set(INTRO_SITE_DIR ${CMAKE_BINARY_DIR}/site)
file(MAKE_DIRECTORY ${INTRO_SITE_DIR})

# Makes `target` the page's program.
function(intro_web_page target)
  set(web ${PROJECT_SOURCE_DIR}/web)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${INTRO_SITE_DIR}
                                             SUFFIX ".js")
  target_link_options(${target} PRIVATE
    -sENVIRONMENT=web -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536 -sALLOW_MEMORY_GROWTH
    -sINITIAL_MEMORY=33554432
    # A seek back is a fresh run of the program: the page makes a new instance of the same
    # compiled module for it.
    -sMODULARIZE -sEXPORT_NAME=createIntro --post-js ${web}/instance.js)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${web}/instance.js)
  # Beside each file a static host would compress, its gzip form, which serve.py sends to
  # a browser that takes it (-n: the same bytes from the same file).
  find_program(INTRO_GZIP gzip REQUIRED)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${INTRO_GZIP} -9 -n -k -f ${INTRO_SITE_DIR}/${target}.wasm ${INTRO_SITE_DIR}/${target}.js)
  add_custom_command(
    OUTPUT ${INTRO_SITE_DIR}/index.html ${INTRO_SITE_DIR}/KOLVEN.MOD ${INTRO_SITE_DIR}/favicon.png
           ${INTRO_SITE_DIR}/scenes.json
    COMMAND ${CMAKE_COMMAND} -E copy ${web}/index.html ${INTRO_SITE_DIR}/index.html
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/assets/kolven.mod
            ${INTRO_SITE_DIR}/KOLVEN.MOD
    COMMAND ${CMAKE_COMMAND} -E copy ${INTRO_HOST_BUILD_DIR}/generated/favicon.png
            ${INTRO_SITE_DIR}/favicon.png
    COMMAND ${CMAKE_COMMAND} -E copy ${INTRO_HOST_BUILD_DIR}/generated/scenes.json
            ${INTRO_SITE_DIR}/scenes.json
    COMMAND ${INTRO_GZIP} -9 -n -k -f ${INTRO_SITE_DIR}/index.html ${INTRO_SITE_DIR}/KOLVEN.MOD
    DEPENDS ${web}/index.html ${PROJECT_SOURCE_DIR}/assets/kolven.mod
            ${INTRO_HOST_BUILD_DIR}/generated/favicon.png
            ${INTRO_HOST_BUILD_DIR}/generated/scenes.json)
  add_custom_target(${target}_page ALL
                    DEPENDS ${INTRO_SITE_DIR}/index.html ${INTRO_SITE_DIR}/KOLVEN.MOD
                            ${INTRO_SITE_DIR}/favicon.png ${INTRO_SITE_DIR}/scenes.json)
endfunction()
