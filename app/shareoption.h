#pragma once

#include <QStringList>

// The command line: nothing, or --share[=PORT] to share the lesson with the class at once.
struct CommandLine {
    bool share = false;
    quint16 port = 0; // 0: the usual port, or the next free one after it
    QString error;    // what was wrong with the arguments; empty when nothing was
};

CommandLine ReadCommandLine(const QStringList &arguments);
