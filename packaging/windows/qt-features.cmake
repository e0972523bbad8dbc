# How Qt for Windows is configured: only what the lesson needs (Core, Gui, Widgets, the Windows
# platform plugin and the Windows Vista style). Read by scripts/build-windows with `cmake -C`.
set(CMAKE_BUILD_TYPE Release CACHE STRING "")
set(BUILD_SHARED_LIBS ON CACHE BOOL "")
set(QT_BUILD_EXAMPLES OFF CACHE BOOL "")
set(QT_BUILD_TESTS OFF CACHE BOOL "")
set(QT_BUILD_BENCHMARKS OFF CACHE BOOL "")

foreach(feature
        # modules the lesson does not use
        network sql testlib dbus concurrent xml printsupport opengl dynamicgl
        # libraries it does not need
        icu freetype fontconfig jpeg gif
        # the Debian source drops src/3rdparty/wintab
        tabletevent
        # without Direct2D, Qt 6.4 would still enable DirectWrite 3 and then fail to link
        direct2d directwrite3)
    set(FEATURE_${feature} OFF CACHE BOOL "")
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/../qt-unused.cmake)

# Bundled copies instead of system libraries (there are none for Windows here).
foreach(library zlib png harfbuzz pcre2 doubleconversion md4c)
    set(FEATURE_system_${library} OFF CACHE BOOL "")
endforeach()
set(FEATURE_harfbuzz ON CACHE BOOL "")
set(FEATURE_png ON CACHE BOOL "")
