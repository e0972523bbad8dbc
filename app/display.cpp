#include "display.h"

#include "platform.h"

QString NoDisplay(const QStringList &rawArguments)
{
    if constexpr (!Platform::MayLackDisplay)
        return QString(); // Windows, macOS and a browser always have their screen
    // A platform chosen by hand (offscreen, vnc, ...) needs no desktop: Qt judges it.
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return QString();
    for (const QString &argument : rawArguments)
        if (argument == QLatin1String("-platform") || argument == QLatin1String("--platform"))
            return QString();
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return QStringLiteral("no display to open the lesson on (neither DISPLAY nor "
                              "WAYLAND_DISPLAY is set): start it from a desktop session");
    return QString();
}
