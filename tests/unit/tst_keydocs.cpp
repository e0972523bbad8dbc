// The manuals name every key of the key table: the README's key table and the man page's KEYS by
// their English names, the Windows read-me's "Клавиши" by their Russian ones. No window: the key
// table is plain text. Usage: tst_keydocs README.md digit-sum-lesson.1 README.txt [QtTest options]
#include "keytable.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTest>

#include <vector>

namespace
{

QString ReadmePath, ManPath, WindowsPath;

QString ReadText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QString text = QString::fromUtf8(file.readAll());
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1); // the Windows copy is written with a byte-order mark
    text.remove(u'\r');
    return text;
}

// The lines from the first one that starts is true for, up to the first later one that ends is
// true for: only the part of a manual that lists the keys counts, not a key named in passing.
template <typename Starts, typename Ends>
QString Section(const QString &text, Starts starts, Ends ends)
{
    QStringList section;
    bool in = false;
    for (const QString &line : text.split(u'\n')) {
        if (in && ends(line))
            break;
        if (in)
            section.append(line);
        else if (starts(line))
            in = true;
    }
    return section.join(u'\n');
}

QString ReadmeKeys(const QString &text)
{
    return Section(
        text, [](const QString &line) { return line.startsWith(QLatin1String("## Keys")); },
        [](const QString &line) { return line.startsWith(QLatin1String("## ")); });
}

QString ManKeys(const QString &text)
{
    return Section(
        text, [](const QString &line) { return line.trimmed() == QLatin1String(".SH KEYS"); },
        [](const QString &line) { return line.startsWith(QLatin1String(".SH ")); });
}

QString WindowsKeys(const QString &text)
{
    // A heading stands at the start of its line; the keys below it are indented.
    return Section(
        text, [](const QString &line) { return line.trimmed() == QStringLiteral("Клавиши"); },
        [](const QString &line) { return !line.isEmpty() && !line[0].isSpace(); });
}

// Named as a key of its own: "F2" is not named by "Ctrl+F2", nor "F8" by "Shift+F8".
bool Names(const QString &section, const QString &key)
{
    const QString pattern = QStringLiteral("(?<![\\w+])") + QRegularExpression::escape(key) +
                            (key.back().isLetterOrNumber() ? QStringLiteral("(?!\\w)") : QString());
    return QRegularExpression(pattern).match(section).hasMatch();
}

enum class Name { English, Russian };

// Every name of the table's keys in the one language, once each, with what the key does.
std::vector<std::pair<QString, QString>> Keys(Name language)
{
    std::vector<std::pair<QString, QString>> keys;
    QSet<QString> seen;
    for (const KeyTable::Entry &entry : KeyTable::All)
        for (const KeyTable::Key &key : entry.keys) {
            if (!key.sequence)
                break;
            const char *name = language == Name::English ? key.english : key.russian;
            if (!name || seen.contains(QString::fromUtf8(name)))
                continue;
            seen.insert(QString::fromUtf8(name));
            keys.emplace_back(QString::fromUtf8(name), QString::fromUtf8(entry.words));
        }
    return keys;
}

} // namespace

class KeyDocsTest : public QObject
{
    Q_OBJECT

private slots:
    void everyKeyIsListed_data();
    void everyKeyIsListed();
};

void KeyDocsTest::everyKeyIsListed_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("does");
    const struct {
        QString path;
        QString (*keys)(const QString &);
        Name language;
    } manuals[] = {
        {ReadmePath, ReadmeKeys, Name::English},
        {ManPath, ManKeys, Name::English},
        {WindowsPath, WindowsKeys, Name::Russian},
    };
    for (const auto &manual : manuals) {
        const QString section = manual.keys(ReadText(manual.path));
        for (const auto &[key, does] : Keys(manual.language))
            QTest::newRow(
                qPrintable(QFileInfo(manual.path).fileName() + QStringLiteral(": ") + key))
                << manual.path << section << key << does;
    }
}

void KeyDocsTest::everyKeyIsListed()
{
    QFETCH(QString, file);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, does);
    if (section.trimmed().isEmpty())
        QFAIL(qPrintable(file +
                         QStringLiteral(": no list of keys found (missing, or not readable)")));
    if (!Names(section, key))
        QFAIL(qPrintable(file + QStringLiteral(" does not list the key ") + key +
                         QStringLiteral(" (") + does + QStringLiteral(") of ui/keytable.h")));
}

int main(int argc, char *argv[])
{
    if (argc < 4) {
        qCritical("usage: tst_keydocs README.md digit-sum-lesson.1 README.txt [QtTest options]");
        return 2;
    }
    ReadmePath = QString::fromLocal8Bit(argv[1]);
    ManPath = QString::fromLocal8Bit(argv[2]);
    WindowsPath = QString::fromLocal8Bit(argv[3]);
    // QtTest reads the rest; it takes argv[0] for the program's name.
    argv[3] = argv[0];
    KeyDocsTest test;
    return QTest::qExec(&test, argc - 3, argv + 3);
}

#include "tst_keydocs.moc"
