/*
 * Turns an argument list into a CommandLine, checking values as they are met and stopping at the
 * first wrong one with its reason in error. Checks that span several options, and the look at the
 * named files, wait until the whole list has been read, so --password-file may stand before
 * --share-via. The password comes from the first line of its file, after the opened file's kind,
 * owner and mode have been checked where the platform has them.
 */
#include "shareoption.h"

#include "platform.h"
#include "relaytopics.h"

#include <QFile>
#include <QFileInfo>

#if LESSON_PLATFORM(FILE_MODES)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

CommandLine ReadCommandLine(const QStringList &arguments)
{
    CommandLine line;
    QString passwordFile;
    for (const QString &argument : arguments.mid(1)) {
        static const QString Prefix = QStringLiteral("--share=");
        static const QString Via = QStringLiteral("--share-via=");
        static const QString PasswordFile = QStringLiteral("--password-file=");
        static const QString CaFile = QStringLiteral("--ca-file=");
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            // Reading goes on after --help, so a wrong argument later in the list still sets
            // error, which main() answers before the help.
            line.help = true;
        } else if (argument == QLatin1String("--version")) {
            line.version = true;
        } else if (argument == QLatin1String("--share")) {
            line.share = true;
        } else if (argument.startsWith(Prefix)) {
            bool ok = false;
            const uint port = QStringView(argument).mid(Prefix.size()).toUInt(&ok);
            // Port 0 is refused because 0 in line.port stands for the usual port. 65536 must be
            // stopped here too: the cast to quint16 below would turn it into 0.
            if (!ok || port == 0 || port > 65535) {
                line.error = QStringLiteral("not a port: %1").arg(argument.mid(Prefix.size()));
                return line;
            }
            line.share = true;
            line.port = quint16(port);
        } else if (argument.startsWith(Via)) {
            line.shareVia = argument.mid(Via.size());
            QString why;
            const RelayTopics::Broker broker = RelayTopics::ParseBroker(line.shareVia, &why);
            if (!broker.isValid() || broker.user.isEmpty()) {
                line.error =
                    broker.isValid()
                        ? QStringLiteral("no user name in %1 (wss://USER@HOST)").arg(line.shareVia)
                        : why;
                return line;
            }
            // The relay runs on top of the local share, so main() needs share set to open that
            // first. The port stays 0 unless --share=PORT is given as well, before or after.
            line.share = true;
        } else if (argument.startsWith(PasswordFile) && argument.size() > PasswordFile.size()) {
            passwordFile = argument.mid(PasswordFile.size());
        } else if (argument.startsWith(CaFile) && argument.size() > CaFile.size()) {
            line.caFile = argument.mid(CaFile.size());
        } else {
            // A --password-file= or --ca-file= with nothing after the equals sign ends up here
            // too, so below an empty name means that the option was not given.
            line.error = QStringLiteral("unknown argument: %1").arg(argument);
            return line;
        }
    }
    // Both values are used only when main() starts the relay; without --share-via they would be
    // dropped silently.
    if ((!passwordFile.isEmpty() || !line.caFile.isEmpty()) && line.shareVia.isEmpty()) {
        line.error = QStringLiteral("--password-file and --ca-file go with --share-via");
        return line;
    }
    if (!line.caFile.isEmpty() && !QFileInfo(line.caFile).isReadable()) {
        line.error = QStringLiteral("cannot read the CA file %1").arg(line.caFile);
        return line;
    }
    if (!passwordFile.isEmpty())
        line.error = ReadPasswordFile(passwordFile, &line.password);
    return line;
}

QString ReadPasswordFile(const QString &path, QString *password)
{
    QByteArray text;
#if LESSON_PLATFORM(FILE_MODES)
    // Looked at through the very file opened, so that it cannot be swapped between the look and
    // the read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("cannot read the password file %1").arg(path);
    struct stat about {
    };
    // Opening a directory for reading succeeds on Unix, so the kind of file has to be asked for
    // separately.
    if (::fstat(fd, &about) != 0 || !S_ISREG(about.st_mode)) {
        ::close(fd);
        return QStringLiteral("the password file %1 is no regular file").arg(path);
    }
    // The mask 077 covers the rights of group and others: 0600 leaves 0 and passes, 0640 leaves
    // 040 and is refused.
    if (about.st_uid != ::geteuid() || (about.st_mode & 077) != 0) {
        ::close(fd);
        return QStringLiteral("the password file %1 must be yours and readable by you alone "
                              "(chmod 600)")
            .arg(path);
    }
    QFile file;
    // AutoCloseHandle hands the descriptor to file, which closes it when it goes out of scope;
    // only the failed path closes it by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return QStringLiteral("cannot read the password file %1").arg(path);
    }
    text = file.read(4096);
#else
    // Windows keeps a user's files from others by their folder's rights.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read the password file %1").arg(path);
    text = file.read(4096);
#endif
    // The line feed goes first, then a carriage return before it: "abc\r\nrest" becomes "abc".
    // Spaces stay part of the password, and text without a line feed is taken whole, up to the
    // 4096 bytes read.
    const qsizetype end = text.indexOf('\n');
    if (end >= 0)
        text.truncate(end);
    if (text.endsWith('\r'))
        text.chop(1);
    if (text.isEmpty())
        return QStringLiteral("the password file %1 is empty").arg(path);
    *password = QString::fromUtf8(text);
    return {};
}

QString Usage()
{
    return QStringLiteral(
        "Usage: digit-sum-lesson [--share[=PORT]]\n"
        "       digit-sum-lesson --share-via=wss://USER@HOST[:PORT][/PATH] [--password-file=PATH]\n"
        "                        [--ca-file=PATH]\n"
        "A lesson on loops with a condition: a Pascal program that adds up the digits of N,\n"
        "stepped line by line. Its keys are in its buttons' tooltips and in its manual page.\n"
        "\n"
        "  --share         share the lesson with the class at once, as F4 does\n"
        "                  (on the usual port, or the next free one after it)\n"
        "  --share=PORT    share it on PORT\n"
        "  --share-via=wss://USER@HOST[:PORT][/PATH]\n"
        "                  share it through the school's MQTT broker too, as USER\n"
        "                  (port 443 and path / unless given)\n"
        "  --password-file=PATH\n"
        "                  USER's password, the file's first line; the file must be yours\n"
        "                  and readable by you alone (chmod 600); else the keychain's or asked\n"
        "  --ca-file=PATH  the certificate authority the broker's certificate is checked\n"
        "                  against (else the system's)\n"
        "  -h, --help      print this help and end\n"
        "      --version   print the version and end\n");
}

QStringList RawArguments(int argc, char *argv[])
{
    QStringList arguments;
    // The program's name stays in front, because ReadCommandLine skips the first entry.
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}
