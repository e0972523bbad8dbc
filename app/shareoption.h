#pragma once

#include <QStringList>

// The command line: nothing, or --share[=PORT] to share the lesson with the class at once, or
// --share-via=wss://USER@HOST[:PORT][/PATH] (with --password-file and --ca-file) to share it
// through the school's broker too; --help and --version answer and end.
struct CommandLine {
    bool share = false;
    quint16 port = 0; // 0: the usual port, or the next free one after it
    QString shareVia; // the broker's address, with the teacher's user name
    QString password; // read from --password-file, for this run only
    QString caFile;
    bool help = false;
    bool version = false;
    QString error; // what was wrong with the arguments; empty when nothing was
};

CommandLine ReadCommandLine(const QStringList &arguments);

// The password in path: refused (the reason returned) unless the file is the user's own and no
// one else may read it. Its first line, without the line's end.
QString ReadPasswordFile(const QString &path, QString *password);

// What --help prints, and what follows a wrong argument.
QString Usage();

// The program's own arguments as the system gave them, before Qt has taken its own (-platform and
// the like): --help and a wrong argument are answered without a display.
QStringList RawArguments(int argc, char *argv[]);
