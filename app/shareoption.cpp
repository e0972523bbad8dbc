#include "shareoption.h"

CommandLine ReadCommandLine(const QStringList &arguments)
{
    CommandLine line;
    for (const QString &argument : arguments.mid(1)) {
        static const QString Prefix = QStringLiteral("--share=");
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            line.help = true;
        } else if (argument == QLatin1String("--version")) {
            line.version = true;
        } else if (argument == QLatin1String("--share")) {
            line.share = true;
        } else if (argument.startsWith(Prefix)) {
            bool ok = false;
            const uint port = QStringView(argument).mid(Prefix.size()).toUInt(&ok);
            if (!ok || port == 0 || port > 65535) {
                line.error = QStringLiteral("not a port: %1").arg(argument.mid(Prefix.size()));
                return line;
            }
            line.share = true;
            line.port = quint16(port);
        } else {
            line.error = QStringLiteral("unknown argument: %1").arg(argument);
            return line;
        }
    }
    return line;
}

QString Usage()
{
    return QStringLiteral(
        "Usage: digit-sum-lesson [--share[=PORT]]\n"
        "A lesson on loops with a condition: a Pascal program that adds up the digits of N,\n"
        "stepped line by line. Its keys are in its buttons' tooltips and in its manual page.\n"
        "\n"
        "  --share         share the lesson with the class at once, as F4 does\n"
        "                  (on the usual port, or the next free one after it)\n"
        "  --share=PORT    share it on PORT\n"
        "  -h, --help      print this help and end\n"
        "      --version   print the version and end\n");
}

QStringList RawArguments(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}
