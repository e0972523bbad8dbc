# The parts of Qt the lesson never uses, left out of the Qt builds for Windows and for the web: a
# cold build finishes sooner and the web page downloads less. Included by the platforms'
# qt-features.cmake. The lesson's widgets are labels, frames, push buttons, a line edit, plain-text
# views, a tab widget and a dialog with a button box. Some stay although the lesson does not use
# them, because Qt 6.4 does not build without them: QMainWindow, QToolBar and QFileSystemModel
# (Widgets), QInputDialog (the Windows Vista style).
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
