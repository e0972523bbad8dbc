# How Qt for Windows is configured: only what the lesson needs (Core, Gui, Widgets, the Windows
# platform plugin and the Windows styles). Read by scripts/build-windows with `cmake -C`.
# Qt's Windows styles plugin (its Windows 11 style) names the graphics view, its drop-shadow effect
# and the command-link button without asking whether Qt has them; set before qt-common.cmake turns
# them off for the web.
# The classroom share listens on the network: Qt Network stays in for Windows (Qt HTTP Server and Qt
# WebSockets are built on it).
foreach(feature graphicsview graphicseffect commandlinkbutton network)
    set(FEATURE_${feature} ON CACHE BOOL "")
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/../qt-common.cmake)
set(BUILD_SHARED_LIBS ON CACHE BOOL "")
# Qt's sources compiled in batches, one compiler run for many files: half the build steps, and a
# cold build in about 20 minutes on two cores instead of about 50. (Not for the web: there it makes
# the program the pupils download larger.)
set(QT_UNITY_BUILD ON CACHE BOOL "")

foreach(feature
        # OpenGL, and the fonts' Linux machinery
        opengl dynamicgl freetype fontconfig
        # the Debian source drops src/3rdparty/wintab
        tabletevent
        # Direct2D's own platform plugin (the package ships the Windows one), and the .ico image
        # plugin (the program's icon is in the .exe)
        direct2d1_1 ico)
    set(FEATURE_${feature} OFF CACHE BOOL "")
endforeach()
# Qt's Windows font code builds neither without DirectWrite (it names DirectWrite's types
# regardless) nor with DirectWrite but without Direct2D (a class the font database holds is declared
# only with both): Direct2D and DirectWrite stay on.
set(FEATURE_harfbuzz ON CACHE BOOL "")
set(FEATURE_png ON CACHE BOOL "")
