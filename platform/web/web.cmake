# The browser build (configured through emcmake): the core and the web platform layer become
# kopa.js + kopa.wasm, with index.html beside them; the sound engine of the audio worklet
# becomes kopa_worklet.wasm + kopa_worklet.js. Debian's emscripten links at -O1 and above
# only with NODE_PATH=/usr/share/nodejs in the environment (scripts/web.sh sets it).
# WebAssembly's 128-bit vectors for the renderer's lanes (every browser of the last years has
# them): lane by lane the same IEEE arithmetic, a third of the time of the scalar build.
add_compile_options(-O2 -Wall -Wextra -ffp-contract=off -msimd128)

# The core's own lists without the desktop-only piece, the PNG writer of the tools.
set(web_core_srcs ${KOPA_IO_SOURCES} ${KOPA_SONG_SOURCES} ${KOPA_AUDIO_SOURCES}
                  ${KOPA_GFX_SOURCES} ${KOPA_EDIT_SOURCES} ${KOPA_APP_SOURCES})
list(REMOVE_ITEM web_core_srcs gfx/png_writer.cpp)
add_library(kopa_core STATIC ${web_core_srcs})
target_include_directories(kopa_core PUBLIC ${CMAKE_SOURCE_DIR})

set(web_dir ${CMAKE_SOURCE_DIR}/platform/web)
add_executable(kopa
  platform/web/web_main.cpp platform/web/web_display.cpp platform/web/web_audio.cpp platform/web/web_keys.cpp
  platform/key_codes.cpp)
target_link_libraries(kopa PRIVATE kopa_core)
# The page's own files are copied after the link: a change to them relinks.
set_target_properties(kopa PROPERTIES SUFFIX ".js" LINK_DEPENDS
  "${web_dir}/kopa_glue.js;${web_dir}/kopa_page.js;${web_dir}/index.html;${web_dir}/kopa_sw.js.in;${web_dir}/kopa_worklet.js;${web_dir}/manifest.webmanifest;${web_dir}/kopa_icon.svg")
target_link_options(kopa PRIVATE
  -O2
  -sENVIRONMENT=web
  -sALLOW_MEMORY_GROWTH=1
  -sEXPORTED_RUNTIME_METHODS=[ccall,UTF8ToString]
  -lidbfs.js
  --pre-js ${web_dir}/kopa_glue.js)

# The player and synthesizer alone, for the audio worklet: a module with no runtime (the
# worklet has no fetch, no threads, no file system), instantiated from bytes the page hands
# over; what the C library would import is answered by kopa_worklet.js.
add_executable(kopa_worklet platform/web/web_worklet.cpp)
target_link_libraries(kopa_worklet PRIVATE kopa_core)
set_target_properties(kopa_worklet PROPERTIES SUFFIX ".wasm")
target_link_options(kopa_worklet PRIVATE -O2 -sSTANDALONE_WASM --no-entry -sALLOW_MEMORY_GROWTH=1)
# The service worker's version covers the worklet's files too.
add_dependencies(kopa kopa_worklet)

add_custom_command(TARGET kopa POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${web_dir}/index.html ${web_dir}/kopa_page.js
          ${web_dir}/kopa_worklet.js
          ${web_dir}/manifest.webmanifest ${web_dir}/kopa_icon.svg ${CMAKE_BINARY_DIR}
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${web_dir}/kopa_sw.js.in -DOUT=${CMAKE_BINARY_DIR}/kopa_sw.js
          -DDIR=${CMAKE_BINARY_DIR} -P ${web_dir}/web_version.cmake)

# Benchmarks of the core as the page runs it, in node: the desktop's benchmark sources on a
# stand-in for the part of Google Benchmark they use. Built on demand:
#   cmake --build build-web --target app_pass_bench && node build-web/app_pass_bench.js
foreach(name app_pass_bench screen_bench)
  add_executable(${name} EXCLUDE_FROM_ALL bench/${name}.cpp platform/scripted_display.cpp
                 platform/key_codes.cpp)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/bench/wasm)
  target_link_libraries(${name} PRIVATE kopa_core)
  set_target_properties(${name} PROPERTIES SUFFIX ".js")
  target_link_options(${name} PRIVATE -O2 -sENVIRONMENT=node -sALLOW_MEMORY_GROWTH=1
                      -sWASM_ASYNC_COMPILATION=0)
endforeach()
