# How Qt for Windows is configured: only what the lesson needs (Core, Gui, Widgets, the Windows
# platform plugin and the Windows Vista style). Read by scripts/build-windows with `cmake -C`.
include(${CMAKE_CURRENT_LIST_DIR}/../qt-common.cmake)
set(BUILD_SHARED_LIBS ON CACHE BOOL "")

foreach(feature
        # OpenGL, and the fonts' Linux machinery
        opengl dynamicgl freetype fontconfig
        # the Debian source drops src/3rdparty/wintab
        tabletevent
        # without Direct2D, Qt 6.4 would still enable DirectWrite 3 and then fail to link
        direct2d directwrite3)
    set(FEATURE_${feature} OFF CACHE BOOL "")
endforeach()
set(FEATURE_harfbuzz ON CACHE BOOL "")
set(FEATURE_png ON CACHE BOOL "")
