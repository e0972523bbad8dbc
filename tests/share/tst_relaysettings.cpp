// The relay's settings and its password: what the teacher sets in the dialog is kept for the next
// start, and the password never reaches a file.
#include "relaysettings.h"
#include "settings.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace
{
// A password no file should ever hold, in any of the forms a careless store would write it.
const QString Secret = QStringLiteral("Pupils-never-see-42");

QStringList FilesHolding(const QString &folder, const QString &text)
{
    const QList<QByteArray> forms = {
        text.toUtf8(), text.toUtf8().toBase64(), text.toUtf8().toHex(),
        QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2)};
    QStringList found;
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        for (const QByteArray &form : forms)
            if (bytes.contains(form))
                found << file.fileName();
    }
    return found;
}
} // namespace

class RelaySettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(Home.isValid());
        // Every file the program or a library might write goes below this test's own folder.
        qputenv("HOME", QFile::encodeName(Home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(Home.filePath(QStringLiteral("config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(Home.filePath(QStringLiteral("data"))));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           Home.filePath(QStringLiteral("config")));
    }
    void init() { LessonSettings::Open().clear(); }

    void keptForTheNextStart();
    void dialogStartsAndKeepsNoPassword();
    void dialogRefuses_data();
    void dialogRefuses();

private:
    // Fills the dialog as a teacher would and presses "Начать показ".
    static void Fill(RelayDialog &dialog, const RelaySettings::Values &values,
                     const QString &password)
    {
        dialog.findChild<QLineEdit *>(QStringLiteral("RelayBroker"))->setText(values.broker);
        dialog.findChild<QLineEdit *>(QStringLiteral("RelayUser"))->setText(values.user);
        dialog.findChild<QLineEdit *>(QStringLiteral("RelayCaFile"))->setText(values.caFile);
        dialog.findChild<QLineEdit *>(QStringLiteral("RelayPage"))->setText(values.page);
        dialog.findChild<QLineEdit *>(QStringLiteral("RelayPassword"))->setText(password);
        for (QAbstractButton *button : dialog.findChild<QDialogButtonBox *>()->buttons())
            if (button->text() == QStringLiteral("Начать показ"))
                button->click();
    }

    QTemporaryDir Home;
};

void RelaySettingsTest::keptForTheNextStart()
{
    const RelaySettings::Values values{
        QStringLiteral("wss://mqtt.school.example:8443/mqtt"), QStringLiteral("i.ivanova"),
        QStringLiteral("/etc/school/ca.pem"), QStringLiteral("https://school.example/lesson/")};
    RelaySettings::Save(values);
    const RelaySettings::Values loaded = RelaySettings::Load();
    QCOMPARE(loaded.broker, values.broker);
    QCOMPARE(loaded.user, values.user);
    QCOMPARE(loaded.caFile, values.caFile);
    QCOMPARE(loaded.page, values.page);
    // Under the program's own settings, in the relay's group.
    QCOMPARE(LessonSettings::Open().value(QStringLiteral("relay/user")).toString(), values.user);
}

void RelaySettingsTest::dialogStartsAndKeepsNoPassword()
{
    RelayDialog dialog(nullptr);
    QSignalSpy started(&dialog, &RelayDialog::startRequested);
    const RelaySettings::Values values{QStringLiteral("wss://mqtt.school.example/"),
                                       QStringLiteral("teacher"), QString(), QString()};
    Fill(dialog, values, Secret);
    QCOMPARE(started.count(), 1);
    QCOMPARE(started.at(0).at(2).toString(), Secret); // handed on for this run
    QCOMPARE(RelaySettings::Load().user, values.user);
    QCOMPARE(RelaySettings::Load().broker, values.broker);
    // The keychain answers asynchronously, or says it has no service: give it its moment.
    QTest::qWait(500);
    LessonSettings::Open().sync();
    QCOMPARE(FilesHolding(Home.path(), Secret), QStringList());
    // The settings were written at all: otherwise the search above proves nothing.
    QVERIFY(!FilesHolding(Home.path(), values.user).isEmpty());
}

void RelaySettingsTest::dialogRefuses_data()
{
    QTest::addColumn<QString>("broker");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::newRow("not wss") << "ws://mqtt.school.example/"
                             << "teacher" << Secret;
    QTest::newRow("a user in the address") << "wss://teacher@mqtt.school.example/"
                                           << "teacher" << Secret;
    QTest::newRow("a wildcard in the user") << "wss://mqtt.school.example/"
                                            << "t#" << Secret;
    QTest::newRow("a level in the user") << "wss://mqtt.school.example/"
                                         << "a/b" << Secret;
    QTest::newRow("no password") << "wss://mqtt.school.example/"
                                 << "teacher"
                                 << "";
}

void RelaySettingsTest::dialogRefuses()
{
    QFETCH(QString, broker);
    QFETCH(QString, user);
    QFETCH(QString, password);
    RelayDialog dialog(nullptr);
    QSignalSpy started(&dialog, &RelayDialog::startRequested);
    Fill(dialog, {broker, user, QString(), QString()}, password);
    QCOMPARE(started.count(), 0);
    QVERIFY(!dialog.findChild<QLabel *>(QStringLiteral("RelayError"))->text().isEmpty());
    QCOMPARE(RelaySettings::Load().broker, QString()); // nothing kept of a refused start
    // The teacher mends it and starts.
    Fill(dialog,
         {QStringLiteral("wss://mqtt.school.example/"), QStringLiteral("teacher"), QString(),
          QString()},
         Secret);
    QCOMPARE(started.count(), 1);
}

QTEST_MAIN(RelaySettingsTest)
#include "tst_relaysettings.moc"
