# The web build beside the native one: Emscripten builds the show once more for the
# browser, with the native build's packers and assets. `cmake --build build` makes it when
# Emscripten is installed; the page lands in build/web/site.
find_program(INTRO_EMCMAKE emcmake)
if(INTRO_EMCMAKE)
  set(web_default ON)
else()
  set(web_default OFF)
endif()
option(INTRO_WEB "Build the web page with Emscripten" ${web_default})
if(INTRO_WEB)
  if(NOT INTRO_EMCMAKE)
    message(FATAL_ERROR "INTRO_WEB needs Emscripten (Debian's emscripten package)")
  endif()
  # The scenes' starts for the page's seek bar, from the show on the virtual clock.
  add_executable(web_scene_table ${PROJECT_SOURCE_DIR}/tools/scene_table/scene_table.cpp)
  target_link_libraries(web_scene_table PRIVATE show_core)
  set(web_scenes_json ${INTRO_GENERATED_DIR}/scenes.json)
  add_custom_command(OUTPUT ${web_scenes_json}
    COMMAND web_scene_table ${PROJECT_SOURCE_DIR}/assets/kolven.mod ${web_scenes_json}
    DEPENDS web_scene_table ${PROJECT_SOURCE_DIR}/assets/kolven.mod
    COMMENT "Listing the scenes' starts for the page")
  add_custom_target(web_scenes ALL DEPENDS ${web_scenes_json})
  include(ExternalProject)
  # Emscripten's tools need Debian's node-acorn; a node that is not Debian's finds it here.
  # The web build's own make cannot share the outer make's jobs through this wrapper: it is
  # told nothing of them and runs as many as the machine has cores (built alone, it would
  # take half as long again).
  set(web_env ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS "NODE_PATH=/usr/share/nodejs")
  cmake_host_system_information(RESULT web_jobs QUERY NUMBER_OF_LOGICAL_CORES)
  ExternalProject_Add(web
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/web
    CONFIGURE_COMMAND ${web_env} ${INTRO_EMCMAKE} ${CMAKE_COMMAND} -S <SOURCE_DIR>
                      -B <BINARY_DIR> -DCMAKE_BUILD_TYPE=Release
                      -DINTRO_HOST_BUILD_DIR=${CMAKE_BINARY_DIR}
                      -DINTRO_XXHASH_HEADER=${XXHASH_INCLUDEDIR}/xxhash.h
    BUILD_COMMAND ${web_env} ${CMAKE_COMMAND} --build <BINARY_DIR> --parallel ${web_jobs}
    INSTALL_COMMAND ""
    BUILD_ALWAYS TRUE
    DEPENDS intro kolven favicon web_scenes)
  set(INTRO_SITE_DIR ${CMAKE_BINARY_DIR}/web/site)
endif()
