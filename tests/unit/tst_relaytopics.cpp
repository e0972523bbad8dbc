// The relay's pure parts: the broker's address, the room, the topics, the pupils' address and the
// order its messages go out in.
#include "relaytopics.h"

#include <QRandomGenerator>
#include <QSet>
#include <QTest>
#include <QUrlQuery>

using namespace RelayTopics;

class RelayTopicsTest : public QObject
{
    Q_OBJECT

private slots:
    void broker_data();
    void broker();
    void users_data();
    void users();
    void rooms();
    void pupilAddress();
    void order();
};

void RelayTopicsTest::broker_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("url"); // empty: refused
    QTest::newRow("host") << "wss://mqtt.school.example"
                          << ""
                          << "wss://mqtt.school.example:443/";
    QTest::newRow("all") << "wss://teacher@127.0.0.1:8884/mqtt"
                         << "teacher"
                         << "wss://127.0.0.1:8884/mqtt";
    QTest::newRow("ipv6") << "wss://t.1@[::1]:9001/"
                          << "t.1"
                          << "wss://[::1]:9001/";
    QTest::newRow("ws") << "ws://teacher@host"
                        << ""
                        << "";
    QTest::newRow("mqtts") << "mqtts://teacher@host"
                           << ""
                           << "";
    QTest::newRow("password") << "wss://teacher:secret@host"
                              << ""
                              << "";
    QTest::newRow("no user") << "wss://@host"
                             << ""
                             << "";
    QTest::newRow("bad user") << "wss://te+acher@host"
                              << ""
                              << "";
    QTest::newRow("port 0") << "wss://host:0"
                            << ""
                            << "";
    QTest::newRow("port high") << "wss://host:65536"
                               << ""
                               << "";
    QTest::newRow("query") << "wss://host/mqtt?x=1"
                           << ""
                           << "";
    QTest::newRow("no host") << "wss://"
                             << ""
                             << "";
}

void RelayTopicsTest::broker()
{
    QFETCH(QString, address);
    QFETCH(QString, user);
    QFETCH(QString, url);
    QString why;
    const Broker parsed = ParseBroker(address, &why);
    QCOMPARE(parsed.isValid(), !url.isEmpty());
    if (url.isEmpty()) {
        QVERIFY(!why.isEmpty());
        return;
    }
    QCOMPARE(parsed.user, user);
    QCOMPARE(parsed.url(), url);
}

void RelayTopicsTest::users_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << "teacher" << true;
    QTest::newRow("marks") << "i.ivanova_2-b" << true;
    QTest::newRow("64") << QString(64, u'a') << true;
    QTest::newRow("65") << QString(65, u'a') << false;
    QTest::newRow("empty") << "" << false;
    for (const char *bad : {"a/b", "a+", "a#", "иванова", "a b"})
        QTest::newRow(bad) << QString::fromUtf8(bad) << false;
}

void RelayTopicsTest::users()
{
    QFETCH(QString, user);
    QFETCH(bool, valid);
    QCOMPARE(ValidUser(user), valid);
}

void RelayTopicsTest::rooms()
{
    // Every room 12 characters of base64url; 72 bits: no two alike in a thousand.
    QSet<QString> seen;
    QSet<QChar> characters;
    for (int i = 0; i < 1000; ++i) {
        const QString room = NewRoom(*QRandomGenerator::system());
        QCOMPARE(room.size(), 12);
        QVERIFY2(ValidRoom(room), qPrintable(room));
        seen.insert(room);
        for (QChar c : room)
            characters.insert(c);
    }
    QCOMPARE(seen.size(), 1000);
    // All of the alphabet in use, the two marks of the URL-safe one among them.
    QVERIFY(characters.size() > 60);
    QVERIFY(characters.contains(u'-') && characters.contains(u'_'));
    // And from the very bits given: a fixed seed, a fixed room.
    QRandomGenerator fixed(7), same(7);
    QCOMPARE(NewRoom(fixed), NewRoom(same));
    QCOMPARE(Base(QStringLiteral("teacher"), QStringLiteral("abcdefghijkl")),
             QStringLiteral("digit-sum-lesson/teacher/abcdefghijkl/"));
}

void RelayTopicsTest::pupilAddress()
{
    const Broker broker = ParseBroker(QStringLiteral("wss://t.i@mqtt.school.example:8443/mqtt"));
    QCOMPARE(DefaultPage(broker.host),
             QStringLiteral("https://mqtt.school.example/digit-sum-lesson/"));
    const QUrl url = PupilAddress(DefaultPage(broker.host), broker, QStringLiteral("Ab-_0123456z"));
    QCOMPARE(url.toString(QUrl::FullyEncoded),
             QStringLiteral("https://mqtt.school.example/digit-sum-lesson/"
                            "?broker=wss%3A%2F%2Fmqtt.school.example%3A8443%2Fmqtt"
                            "&room=t.i%2FAb-_0123456z"));
    // What the page reads back.
    const QUrlQuery query(url);
    QCOMPARE(query.queryItemValue(QStringLiteral("broker"), QUrl::FullyDecoded),
             QStringLiteral("wss://mqtt.school.example:8443/mqtt"));
    QCOMPARE(query.queryItemValue(QStringLiteral("room"), QUrl::FullyDecoded),
             QStringLiteral("t.i/Ab-_0123456z"));
}

void RelayTopicsTest::order()
{
    const QByteArray lesson = "L", run = "R", state = "S";
    QCOMPARE(
        OnConnect(lesson, run),
        (QList<Message>{{"lesson", lesson, true}, {"run", run, true}, {"presence", Here(), true}}));
    QCOMPARE(OnChange(run, state), (QList<Message>{{"run", run, true}, {"state", state, false}}));
    QCOMPARE(OnStop(), (QList<Message>{{"presence", Gone(), true},
                                       {"lesson", {}, true},
                                       {"run", {}, true},
                                       {"presence", {}, true}}));
    QCOMPARE(Will(), (Message{"presence", Gone(), true}));
    QCOMPARE(Here(), QByteArray(R"({"version":1,"type":"here"})"));
    QCOMPARE(Gone(), QByteArray(R"({"version":1,"type":"gone"})"));
}

QTEST_APPLESS_MAIN(RelayTopicsTest)
#include "tst_relaytopics.moc"
