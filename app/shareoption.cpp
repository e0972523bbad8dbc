#include "shareoption.h"

CommandLine ReadCommandLine(const QStringList &arguments)
{
    CommandLine line;
    for (const QString &argument : arguments.mid(1)) {
        static const QString Prefix = QStringLiteral("--share=");
        if (argument == QLatin1String("--share")) {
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
