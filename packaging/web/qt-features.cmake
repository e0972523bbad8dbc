# How Qt for WebAssembly is configured: a static, single-threaded Release build of only what the
# lesson needs (Core, Gui, Widgets, the browser's platform plugin). Read by scripts/build-web with
# `cmake -C`.
set(QT_QMAKE_TARGET_MKSPEC wasm-emscripten CACHE STRING "")
set(CMAKE_BUILD_TYPE Release CACHE STRING "")
set(BUILD_SHARED_LIBS OFF CACHE BOOL "")
set(QT_BUILD_EXAMPLES OFF CACHE BOOL "")
set(QT_BUILD_TESTS OFF CACHE BOOL "")
set(QT_BUILD_BENCHMARKS OFF CACHE BOOL "")

foreach(feature
        # threads would need the page served with cross-origin isolation headers
        thread
        # modules the lesson does not use
        network sql testlib dbus concurrent xml printsupport
        # libraries it does not need
        icu jpeg gif)
    set(FEATURE_${feature} OFF CACHE BOOL "")
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/../qt-unused.cmake)

# Bundled copies of the libraries (there are none for the browser here).
foreach(library zlib png harfbuzz pcre2 doubleconversion md4c freetype)
    set(FEATURE_system_${library} OFF CACHE BOOL "")
endforeach()
