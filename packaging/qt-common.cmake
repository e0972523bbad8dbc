# What the Qt builds for Windows and for the web share, included by each platform's
# qt-features.cmake: a Release build without examples or tests, of only what the lesson needs, with
# Qt's bundled copies of the libraries (there are none for those platforms here). A cold build
# finishes sooner and the web page downloads less.
set(CMAKE_BUILD_TYPE Release CACHE STRING "")
set(QT_BUILD_EXAMPLES OFF CACHE BOOL "")
set(QT_BUILD_TESTS OFF CACHE BOOL "")
set(QT_BUILD_BENCHMARKS OFF CACHE BOOL "")

foreach(library zlib png harfbuzz pcre2 doubleconversion md4c)
    set(FEATURE_system_${library} OFF CACHE BOOL "")
endforeach()

# Modules and libraries the lesson does not use.
foreach(feature network sql testlib dbus concurrent xml printsupport icu jpeg gif)
    set(FEATURE_${feature} OFF CACHE BOOL "")
endforeach()

# The lesson's widgets are labels, frames, push buttons, a line edit, plain-text views, a tab widget
# and a dialog with a button box. Some unused ones stay, because Qt 6.4 does not build without
# them: QMainWindow, QToolBar and QFileSystemModel (Widgets), QInputDialog (the Windows Vista style).
foreach(feature
        # widgets and dialogs
        graphicsview graphicseffect calendarwidget datetimeedit colordialog fontdialog filedialog
        fscompleter progressdialog errormessage wizard mdiarea dockwidget toolbox
        lcdnumber dial commandlinkbutton keysequenceedit undoview columnview datawidgetmapper
        splashscreen syntaxhighlighter fontcombobox treewidget tablewidget listwidget statusbar
        sizegrip splitter
        # documents, images and models
        undocommand undostack undogroup textodfwriter textmarkdownreader textmarkdownwriter pdf
        movie)
    set(FEATURE_${feature} OFF CACHE BOOL "")
endforeach()
