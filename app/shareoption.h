#pragma once

#include <QStringList>

// The command line: nothing, or --share[=PORT] to share the lesson with the class at once;
// --help and --version answer and end.
struct CommandLine {
    bool share = false;
    quint16 port = 0; // 0: the usual port, or the next free one after it
    bool help = false;
    bool version = false;
    QString error; // what was wrong with the arguments; empty when nothing was
};

CommandLine ReadCommandLine(const QStringList &arguments);

// What --help prints, and what follows a wrong argument.
QString Usage();

// The program's own arguments as the system gave them, before Qt has taken its own (-platform and
// the like): --help and a wrong argument are answered without a display.
QStringList RawArguments(int argc, char *argv[]);
