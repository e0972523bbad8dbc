// The classroom share: the feed's messages, what followers receive as the teacher steps, and what
// the server refuses. Every connection is to the loopback address.
#include "../app/shareoption.h"
#include "classroomshare.h"
#include "feed.h"
#include "shareserver.h"
#include "sharewindow.h"
#include "testform.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QWebSocket>
#include <QtPlugin>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// The share's module linked in, as the loader finds it before any file.
Q_IMPORT_PLUGIN(ClassroomSharePlugin)

namespace
{
const QHostAddress Loopback(QHostAddress::LocalHost);

// The window's share, once it has been loaded.
ClassroomShare *SharedBy(const TestForm &form)
{
    return dynamic_cast<ClassroomShare *>(form.Share);
}

QJsonObject Parse(const QByteArray &message)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(message, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        qWarning("not a JSON object: %s", message.constData());
    return document.object();
}

// A pupil's page, as far as the feed goes: every message it was sent, in order.
class Follower : public QObject
{
public:
    explicit Follower(quint16 port, const QString &path = QStringLiteral("/feed"))
    {
        connect(&Socket, &QWebSocket::textMessageReceived, this,
                [this](const QString &text) { Messages << Parse(text.toUtf8()); });
        connect(&Socket, &QWebSocket::disconnected, this, [this] { Closed = true; });
        Socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(port).arg(path)));
    }
    bool waitFor(qsizetype count)
    {
        return QTest::qWaitFor([&] { return Messages.size() >= count; }, 10000);
    }
    // The latest state it was sent, from a run message or a state message.
    QJsonObject latest() const
    {
        for (auto it = Messages.crbegin(); it != Messages.crend(); ++it) {
            if (it->value(QStringLiteral("type")) == QLatin1String("state"))
                return it->value(QStringLiteral("state")).toObject();
            if (it->value(QStringLiteral("type")) == QLatin1String("run"))
                return it->value(QStringLiteral("states")).toArray().last().toObject();
        }
        return {};
    }
    QWebSocket Socket;
    QList<QJsonObject> Messages;
    bool Closed = false;
};

// What a follower shows of a state, in the words of lessonView: the marked line, the cells and the
// screen.
QString Shown(const QJsonObject &state)
{
    QStringList cells;
    for (const QJsonValue &cell : state.value(QStringLiteral("cells")).toArray())
        cells << cell[QStringLiteral("name")].toString() + u'=' +
                     cell[QStringLiteral("shown")].toString() + u'/' +
                     QString::number(cell[QStringLiteral("state")].toInt());
    QStringList screen;
    for (const QJsonValue &line : state.value(QStringLiteral("screen")).toArray())
        screen << line.toString();
    return QStringLiteral("line %1; %2; [%3]")
        .arg(state.value(QStringLiteral("line")).toInt())
        .arg(cells.join(u' '), screen.join(QStringLiteral(" | ")));
}

// The same of the teacher's window, as it is now.
QString Shown(const TestForm &form)
{
    const auto cell = [&](const char *name) {
        const QString cellName = QStringLiteral("z_") + QLatin1String(name);
        const QColor colour = form.background(cellName);
        const int state = colour == Colour::Yellow ? 1 : colour == Colour::Orange ? -1 : 0;
        return QLatin1String(name) + u'=' + form.caption(cellName) + u'/' + QString::number(state);
    };
    return QStringLiteral("line %1; %2 %3 %4; [%5]")
        .arg(form.markedLine())
        .arg(cell("n"), cell("a"), cell("s"), form.screenLines().join(QStringLiteral(" | ")));
}

// A raw request and what came back: one whole response, or whatever came before the server closed
// the connection or time ran out.
QByteArray Exchange(quint16 port, const QByteArray &request, int waitMs = 3000)
{
    QTcpSocket socket;
    socket.connectToHost(Loopback, port);
    if (!socket.waitForConnected(3000))
        return "not connected";
    socket.write(request);
    QByteArray reply;
    QElapsedTimer timer;
    timer.start();
    const auto whole = [&reply] {
        const qsizetype end = reply.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        static const QRegularExpression length(QStringLiteral("(?i)content-length: *(\\d+)"));
        const QRegularExpressionMatch match = length.match(QString::fromLatin1(reply.left(end)));
        return reply.size() >= end + 4 + (match.hasMatch() ? match.captured(1).toLongLong() : 0);
    };
    while (timer.elapsed() < waitMs && socket.state() == QAbstractSocket::ConnectedState &&
           !whole()) {
        socket.waitForReadyRead(50);
        reply += socket.readAll();
        QCoreApplication::processEvents();
    }
    return reply + socket.readAll();
}
} // namespace

class ShareTest : public QObject
{
    Q_OBJECT

private slots:
    void feedMessages();
    void loadedOnlyWhenShared();
    void commandLine_data();
    void commandLine();
    void followersSeeEveryChange();
    void joiningMidRun();
    void refusals_data();
    void refusals();
    void bounds();
    void followersChangeNothing();
    void followerThatNeverReads();
    void stoppingClosesThePort();
    void shareWindow();

private:
    // A server on its own, as the share runs it, on any free port of the loopback address.
    quint16 Serve(ShareServer &server)
    {
        server.setFiles({{QStringLiteral("/"), {"text/html", "<!DOCTYPE html>page"}},
                         {QStringLiteral("/follower.js"), {"text/javascript", "script"}}});
        server.setLesson(Feed::Lesson({QStringLiteral("program lab;")}));
        QSignalSpy listening(&server, &ShareServer::listening);
        server.listen(0, false);
        return listening.isEmpty() ? 0 : listening.first().first().value<quint16>();
    }
    quint16 Share(TestForm &form)
    {
        form.StartSharing(0);
        ClassroomShare *share = SharedBy(form);
        return share && QTest::qWaitFor([&] { return share->port() != 0; }, 5000) ? share->port()
                                                                                  : 0;
    }
};

// The window makes no share until the teacher asks for one; F4 then makes it once and shares,
// and F4 again stops it, the share kept for the next time.
void ShareTest::loadedOnlyWhenShared()
{
    std::unique_ptr<TestForm> form(showForm());
    QVERIFY(form && form->activate());
    QVERIFY(!form->Share);
    form->button(QStringLiteral("bbStart"))->click();
    QVERIFY(!form->Share);
    QTest::keyClick(form.get(), Qt::Key_F4);
    ClassroomShare *share = SharedBy(*form);
    QVERIFY(share);
    QVERIFY(share->isOn());
    QVERIFY(share->window() && share->window()->isVisible());
    QVERIFY(!form->ShareNotInstalled);
    QTest::keyClick(form.get(), Qt::Key_F4);
    QVERIFY(!share->isOn());
    QTest::keyClick(form.get(), Qt::Key_F4);
    QCOMPARE(SharedBy(*form), share);
    QVERIFY(share->isOn());
}

void ShareTest::feedMessages()
{
    LessonState state;
    state.markedLine = 11;
    state.blueLines = {8, 9, 10, 11, 12, 13};
    state.cells = {
        {{QStringLiteral("4"), -1}, {QStringLiteral("2"), -1}, {QStringLiteral("2"), 1}}};
    state.screen = {QStringLiteral("Введите N: 42")};
    state.said = QStringLiteral("Строка 11: s := s + a. s = 2");
    const QByteArray json = Feed::State(state, true, false);
    const QJsonObject object = Parse(json);
    QCOMPARE(object.value(QStringLiteral("line")).toInt(), 11);
    QCOMPARE(object.value(QStringLiteral("blue")).toArray(), (QJsonArray{8, 9, 10, 11, 12, 13}));
    QCOMPARE(Shown(object), QStringLiteral("line 11; n=4/-1 a=2/-1 s=2/1; [Введите N: 42]"));
    QCOMPARE(object.value(QStringLiteral("said")).toString(), state.said);
    QCOMPARE(object.value(QStringLiteral("running")), QJsonValue(true));
    QCOMPARE(object.value(QStringLiteral("asking")), QJsonValue(false));
    QCOMPARE(Parse(Feed::State(LessonState{}, false, true)).value(QStringLiteral("asking")),
             QJsonValue(true));

    // Every message names the feed's version and its type.
    const struct {
        QByteArray message;
        const char *type;
    } messages[] = {
        {Feed::Lesson({QStringLiteral("program lab;"), QStringLiteral("end.")}), "lesson"},
        {Feed::Run(3, {json, json}), "run"},
        {Feed::Step(3, 7, json), "state"},
        {Feed::Full(), "full"},
    };
    for (const auto &[message, type] : messages) {
        const QJsonObject parsed = Parse(message);
        QCOMPARE(parsed.value(QStringLiteral("version")).toInt(), Feed::Version);
        QCOMPARE(parsed.value(QStringLiteral("type")).toString(), QLatin1String(type));
    }
    QCOMPARE(Parse(messages[0].message).value(QStringLiteral("code")).toArray().size(), 2);
    const QJsonObject run = Parse(messages[1].message);
    QCOMPARE(run.value(QStringLiteral("run")).toInt(), 3);
    QCOMPARE(run.value(QStringLiteral("states")).toArray().size(), 2);
    QCOMPARE(run.value(QStringLiteral("states")).toArray().at(1).toObject(), object);
    const QJsonObject step = Parse(messages[2].message);
    QCOMPARE(step.value(QStringLiteral("step")).toInt(), 7);
    QCOMPARE(step.value(QStringLiteral("state")).toObject(), object);
}

void ShareTest::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("share");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("error");
    QTest::newRow("nothing") << QStringList{} << false << 0 << false;
    QTest::newRow("share") << QStringList{QStringLiteral("--share")} << true << 0 << false;
    QTest::newRow("port") << QStringList{QStringLiteral("--share=8080")} << true << 8080 << false;
    QTest::newRow("highest") << QStringList{QStringLiteral("--share=65535")} << true << 65535
                             << false;
    for (const char *bad : {"--share=0", "--share=65536", "--share=", "--share=80a", "--share=-1",
                            "--shared", "share", "-s"})
        QTest::newRow(bad) << QStringList{QLatin1String(bad)} << false << 0 << true;
}

void ShareTest::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, share);
    QFETCH(int, port);
    QFETCH(bool, error);
    const CommandLine line =
        ReadCommandLine(QStringList{QStringLiteral("digit-sum-lesson")} + arguments);
    QCOMPARE(!line.error.isEmpty(), error);
    if (!error) {
        QCOMPARE(line.share, share);
        QCOMPARE(int(line.port), port);
    }
}

// Each change the teacher makes reaches a follower as the state the window shows, at the index
// of its step: a whole run with N = 42, a step back and the end.
void ShareTest::followersSeeEveryChange()
{
    std::unique_ptr<TestForm> form(showForm());
    QVERIFY(form && form->activate());
    const quint16 port = Share(*form);
    QVERIFY(port);
    Follower follower(port);
    QVERIFY(follower.waitFor(2));
    QCOMPARE(follower.Messages[0].value(QStringLiteral("type")).toString(), u"lesson");
    QCOMPARE(follower.Messages[0].value(QStringLiteral("code")).toArray().size(), 15);
    QCOMPARE(follower.Messages[1].value(QStringLiteral("type")).toString(), u"run");
    QCOMPARE(Shown(follower.latest()), Shown(*form));
    QCOMPARE(follower.latest().value(QStringLiteral("running")), QJsonValue(false));

    PromptDriver prompt;
    prompt.type(QStringLiteral("42"));
    // Each action, then the step index the follower must be sent with it.
    const auto expect = [&](int step, const char *what) {
        const qsizetype before = follower.Messages.size();
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return follower.Messages.size() > before &&
                                Shown(follower.latest()) == Shown(*form);
                     },
                     5000),
                 qPrintable(QStringLiteral("%1: follower %2, window %3")
                                .arg(QLatin1String(what), Shown(follower.latest()), Shown(*form))));
        QCOMPARE(follower.Messages.last().value(QStringLiteral("step")).toInt(), step);
        QCOMPARE(follower.Messages.last().value(QStringLiteral("version")).toInt(), 1);
    };
    const qsizetype beforeStart = follower.Messages.size();
    form->button(QStringLiteral("bbStart"))->click();
    expect(0, "Start");
    const int run = follower.Messages.last().value(QStringLiteral("run")).toInt();
    form->next(); // the prompt opens, then 42
    QVERIFY(follower.waitFor(beforeStart + 3));
    const QJsonObject asking = follower.Messages[beforeStart + 1];
    QCOMPARE(asking.value(QStringLiteral("step")).toInt(), 1);
    QCOMPARE(asking[QStringLiteral("state")][QStringLiteral("asking")], QJsonValue(true));
    QCOMPARE(asking[QStringLiteral("state")][QStringLiteral("line")].toInt(), 6);
    QCOMPARE(Shown(follower.latest()), Shown(*form));
    QCOMPARE(follower.latest().value(QStringLiteral("said")).toString(),
             QStringLiteral("Строка 6: readln(n). n = 42"));
    QCOMPARE(follower.Messages.last().value(QStringLiteral("step")).toInt(), 1);
    for (int step = 2; step <= 12; ++step) { // down to line 14, "Сумма цифр = 6"
        form->next();
        expect(step, "Next");
    }
    QCOMPARE(form->markedLine(), 14);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp);
    expect(11, "back");
    QVERIFY(follower.latest().value(QStringLiteral("said")).toString().startsWith(u"Назад. "));
    form->next();
    expect(12, "Next again");
    form->next(); // the end
    expect(13, "the end");
    QCOMPARE(follower.latest().value(QStringLiteral("running")), QJsonValue(false));
    QCOMPARE(follower.Messages.last().value(QStringLiteral("run")).toInt(), run);
    form->button(QStringLiteral("bbStart"))->click();
    expect(0, "a new run");
    QVERIFY(follower.Messages.last().value(QStringLiteral("run")).toInt() != run);
}

// A pupil who opens the page in the middle of a run gets the run so far at once.
void ShareTest::joiningMidRun()
{
    std::unique_ptr<TestForm> form(showForm());
    QVERIFY(form && form->activate());
    PromptDriver prompt;
    prompt.type(QStringLiteral("907"));
    form->button(QStringLiteral("bbStart"))->click();
    for (int i = 0; i < 5; ++i)
        form->next();
    const quint16 port = Share(*form); // sharing starts only now
    QVERIFY(port);
    Follower follower(port);
    QVERIFY(follower.waitFor(2));
    const QJsonArray states = follower.Messages[1].value(QStringLiteral("states")).toArray();
    QCOMPARE(states.size(), 6);
    QCOMPARE(Shown(states.last().toObject()), Shown(*form));
    QCOMPARE(Shown(states.first().toObject()),
             QStringLiteral("line 5; n=?!/0 a=?!/0 s=?!/0; [Введите N: ]"));
    // Going back from the latest state, for the follower's own look back, shows the one before.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp);
    QVERIFY(follower.waitFor(3));
    QCOMPARE(Shown(follower.latest()), Shown(states.at(4).toObject()));
}

void ShareTest::refusals_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("served");
    const QByteArray end = " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    QTest::newRow("the page") << "GET /" + end << true;
    QTest::newRow("its script") << "GET /follower.js" + end << true;
    QTest::newRow("with a query") << "GET /?x=1" + end << true;
    for (const char *method : {"POST", "PUT", "DELETE", "OPTIONS", "PATCH", "TRACE"})
        QTest::newRow(method) << QByteArray(method) + " /" + end << false;
    for (const char *path :
         {"/index.html/", "/etc/passwd", "/../follower.js", "/%2e%2e/follower.js",
          "/follower.js%00", "//etc/passwd", "/share/index.html", "/feed", "*"})
        QTest::newRow(path) << "GET " + QByteArray(path) + end << false;
    QTest::newRow("garbage") << QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n")
                             << false;
    QTest::newRow("oversized header")
        << "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + QByteArray(64 * 1024, 'a') + "\r\n\r\n"
        << false;
    QTest::newRow("endless headers")
        << "GET / HTTP/1.1\r\n" + QByteArray("X-A: b\r\n").repeated(8000) << false;
    QTest::newRow("feed upgrade elsewhere")
        << QByteArray("GET /?feed HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                      "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                      "Sec-WebSocket-Version: 13\r\n\r\n")
        << false;
}

// Only the page's own files, by GET, and the feed; nothing else is answered with any of them, and
// nothing a client sends takes the server down.
void ShareTest::refusals()
{
    QFETCH(QByteArray, request);
    QFETCH(bool, served);
    ShareServer server(ShareServer::Limits{});
    const quint16 port = Serve(server);
    QVERIFY(port);
    const QByteArray reply = Exchange(port, request);
    QCOMPARE(reply.startsWith("HTTP/1.1 200"), served);
    if (!served) {
        QVERIFY2(!reply.contains("page") && !reply.contains("script") &&
                     !reply.startsWith("HTTP/1.1 101"),
                 reply.left(200).constData());
    }
    // And the server still answers.
    QVERIFY(Exchange(port, "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
                .startsWith("HTTP/1.1 200"));
}

// The number of followers and of connections is bounded: at the bound the oldest connection that
// does not follow makes room, and a follower over its bound is told why.
void ShareTest::bounds()
{
    ShareServer::Limits limits;
    limits.followers = 3;
    limits.connections = 5;
    limits.requestMs = 1000;
    ShareServer server(limits);
    const quint16 port = Serve(server);
    QVERIFY(port);
    std::vector<std::unique_ptr<Follower>> followers;
    for (int i = 0; i < 4; ++i) {
        followers.push_back(std::make_unique<Follower>(port));
        QVERIFY(followers.back()->waitFor(i < 3 ? 2 : 1));
    }
    QCOMPARE(followers.back()->Messages.first().value(QStringLiteral("type")).toString(), u"full");
    QVERIFY(QTest::qWaitFor([&] { return followers.back()->Closed; }, 5000));
    followers.pop_back();

    // Three followers and two idle connections fill the bound. The next pushes out the oldest
    // idle one, and a pupil's request for the page is served although the bound was full.
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < 3; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(Loopback, port);
        QVERIFY(idle.back()->waitForConnected(3000));
        QTest::qWait(50); // accepted in this order
    }
    QVERIFY(QTest::qWaitFor([&] { return idle[0]->state() == QAbstractSocket::UnconnectedState; },
                            3000));
    QCOMPARE(idle[1]->state(), QAbstractSocket::ConnectedState);
    QCOMPARE(idle[2]->state(), QAbstractSocket::ConnectedState);
    QVERIFY(Exchange(port, "GET / HTTP/1.1\r\nHost: x\r\n\r\n").startsWith("HTTP/1.1 200"));
    QVERIFY(QTest::qWaitFor([&] { return idle[1]->state() == QAbstractSocket::UnconnectedState; },
                            3000));
    // An idle connection that never asks for anything is closed after its time.
    QVERIFY(QTest::qWaitFor([&] { return idle[2]->state() == QAbstractSocket::UnconnectedState; },
                            5000));
    // Followers stay.
    server.show(1, 0, Feed::State(LessonState{}, true, false));
    for (int i = 0; i < 3; ++i) {
        QVERIFY(followers[std::size_t(i)]->waitFor(3));
        QVERIFY(!followers[std::size_t(i)]->Closed);
    }
}

// Nothing a follower sends changes the teacher's lesson; one that sends more than a page would is
// let go, and the others go on following.
void ShareTest::followersChangeNothing()
{
    std::unique_ptr<TestForm> form(showForm());
    QVERIFY(form && form->activate());
    const quint16 port = Share(*form);
    QVERIFY(port);
    Follower quiet(port), noisy(port);
    QVERIFY(quiet.waitFor(2) && noisy.waitFor(2));
    const QString before = lessonView(*form);
    for (const char *text : {"{\"version\":1,\"type\":\"state\",\"run\":1,\"step\":0}", "F7",
                             "bbStartClick", "{\"key\":\"F9\"}"})
        noisy.Socket.sendTextMessage(QLatin1String(text));
    noisy.Socket.sendBinaryMessage(QByteArray(100, '\x76'));
    QTest::qWait(300);
    QCOMPARE(lessonView(*form), before);
    QVERIFY(!noisy.Closed);
    noisy.Socket.sendTextMessage(QString(4096, u'x'));
    QVERIFY(QTest::qWaitFor([&] { return noisy.Closed; }, 5000));
    QCOMPARE(lessonView(*form), before);
    form->button(QStringLiteral("bbStart"))->click();
    QVERIFY(quiet.waitFor(3));
    QCOMPARE(Shown(quiet.latest()), Shown(*form));
}

// A follower that never reads is dropped once it has fallen behind by the bound; the one that
// reads gets every state.
void ShareTest::followerThatNeverReads()
{
    ShareServer::Limits limits;
    limits.backlogBytes = 256 * 1024;
    ShareServer server(limits);
    const quint16 port = Serve(server);
    QVERIFY(port);
    QSignalSpy count(&server, &ShareServer::followersChanged);
    // A plain socket with a small receive buffer, set before it connects (after, the kernel has
    // already offered a large window), that asks for the feed and then never reads.
    const int stalled = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(stalled >= 0);
    const auto closeStalled = qScopeGuard([stalled] { ::close(stalled); });
    const int small = 4096;
    QCOMPARE(::setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::connect(stalled, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    const QByteArray handshake(
        "GET /feed HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
        "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
        "Sec-WebSocket-Version: 13\r\n\r\n");
    QCOMPARE(::write(stalled, handshake.constData(), size_t(handshake.size())),
             ssize_t(handshake.size()));
    QVERIFY(QTest::qWaitFor([&] { return !count.isEmpty() && count.last().first() == 1; }, 5000));
    Follower reader(port);
    QVERIFY(reader.waitFor(2));

    LessonState big;
    big.screen = {QString(64 * 1024, u'7')};
    const QByteArray state = Feed::State(big, true, false);
    constexpr int Steps = 200; // 13 MB in all: more than the kernel buffers for one connection
    for (int step = 0; step < Steps; ++step) {
        server.show(1, step, state);
        QVERIFY(reader.waitFor(2 + step + 1)); // one step at a time, as a teacher steps
    }
    QVERIFY(QTest::qWaitFor([&] { return count.last().first() == 1; }, 10000));
    QCOMPARE(reader.Messages.last().value(QStringLiteral("step")).toInt(), Steps - 1);
    QVERIFY(!reader.Closed);
}

void ShareTest::stoppingClosesThePort()
{
    std::unique_ptr<TestForm> form(showForm());
    QVERIFY(form && form->activate());
    const quint16 port = Share(*form);
    QVERIFY(port);
    QVERIFY(SharedBy(*form)->window()->isVisible());
    Follower follower(port);
    QVERIFY(follower.waitFor(2));
    QTest::keyClick(SharedBy(*form)->window(), Qt::Key_F4); // F4 in the share's window stops it too
    QVERIFY(!SharedBy(*form)->isOn());
    QVERIFY(!SharedBy(*form)->window()->isVisible());
    QVERIFY(QTest::qWaitFor([&] { return follower.Closed; }, 5000));
    QTcpSocket socket;
    socket.connectToHost(Loopback, port);
    QVERIFY(!socket.waitForConnected(1000));
    // F4 in the lesson's window starts it again, on the usual port or one after it.
    form->ToggleSharing();
    QVERIFY(SharedBy(*form)->isOn());
    QVERIFY(QTest::qWaitFor([&] { return SharedBy(*form)->port() != 0; }, 5000));
    QVERIFY(SharedBy(*form)->port() >= ClassroomShare::DefaultPort);
    form->close();
    QVERIFY(!SharedBy(*form)->isOn());
}

// The address in print and as a QR code, the count, and the window in sight on the lesson's screen.
void ShareTest::shareWindow()
{
    std::unique_ptr<TestForm> form(showForm());
    QVERIFY(form && form->activate());
    const quint16 port = Share(*form);
    QVERIFY(port);
    ShareWindow *window = SharedBy(*form)->window();
    const QString address = window->findChild<QLabel *>(QStringLiteral("ShareAddress"))->text();
    QVERIFY2(address.startsWith(u"http://") && address.contains(QStringLiteral(":%1/").arg(port)),
             qPrintable(address));
    QCOMPARE(address.split(u'\n'), ShareWindow::Addresses(port));
    const auto *qr = window->findChild<QLabel *>(QStringLiteral("ShareQr"));
    QVERIFY(!qr->pixmap().isNull());
    QVERIFY(form->screen()->availableGeometry().contains(window->frameGeometry()));
    const QLabel *count = window->findChild<QLabel *>(QStringLiteral("ShareFollowers"));
    QCOMPARE(count->text(), QStringLiteral("Следят за уроком: 0"));
    {
        Follower follower(port);
        QVERIFY(QTest::qWaitFor([&] { return count->text().endsWith(u"1"); }, 5000));
    }
    QVERIFY(QTest::qWaitFor([&] { return count->text().endsWith(u"0"); }, 5000));

    // A QR code: square, black modules on white inside a white quiet zone of four modules.
    const QImage image = ShareWindow::QrImage(QStringLiteral("http://192.168.100.200:8421/"), 3);
    QVERIFY(!image.isNull());
    QCOMPARE(image.width(), image.height());
    const int modules = image.width() / 3;
    QVERIFY(modules >= 21 + 8 && (modules - 8 - 21) % 4 == 0);
    QCOMPARE(image.pixelColor(0, 0), QColor(Qt::white));
    QCOMPARE(image.pixelColor(4 * 3, 4 * 3), QColor(Qt::black)); // a finder pattern's corner
    QVERIFY(image != ShareWindow::QrImage(QStringLiteral("http://192.168.100.201:8421/"), 3));
    QVERIFY(ShareWindow::QrImage(QString(8000, u'x'), 3).isNull());
}

QTEST_MAIN(ShareTest)
#include "tst_share.moc"
