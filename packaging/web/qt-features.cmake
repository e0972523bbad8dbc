# How Qt for WebAssembly is configured: a static, single-threaded build of only what the lesson
# needs (Core, Gui, Widgets, the browser's platform plugin). Read by scripts/build-web with
# `cmake -C`.
include(${CMAKE_CURRENT_LIST_DIR}/../qt-common.cmake)
set(QT_QMAKE_TARGET_MKSPEC wasm-emscripten CACHE STRING "")
set(BUILD_SHARED_LIBS OFF CACHE BOOL "")
# Threads would need the page served with cross-origin isolation headers.
set(FEATURE_thread OFF CACHE BOOL "")
set(FEATURE_system_freetype OFF CACHE BOOL "")
