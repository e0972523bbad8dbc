// The classroom share: the feed's messages, what followers receive as the teacher steps, and what
// the server refuses. Every connection is to the loopback address.
#include "classroomshare.h"
#include "feed.h"
#include "shareserver.h"
#include "sharewindow.h"
#include "testform.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QWebSocket>
#include <QtPlugin>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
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
        // What the page shows; the server's sign of life every ping interval, counted apart.
        connect(&Socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
            const QJsonObject message = Parse(text.toUtf8());
            if (message.value(QStringLiteral("type")) == QLatin1String("alive"))
                ++Alive;
            else
                Messages << message;
        });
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
    int Alive = 0;
    bool Closed = false;
};

// A follower at the socket's level, from a loopback address of its own choosing (to the server
// each address of 127.0.0.0/8 is another device), that answers pings or does not, and can send
// any frame.
class RawFollower : public QObject
{
public:
    RawFollower(quint16 port, const QString &from, bool answers = true) : Answers(answers)
    {
        connect(&Socket, &QTcpSocket::connected, this, [this] {
            Socket.write(QByteArrayLiteral(
                "GET /feed HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                "Sec-WebSocket-Version: 13\r\n\r\n"));
        });
        connect(&Socket, &QTcpSocket::readyRead, this, &RawFollower::Read);
        connect(&Socket, &QTcpSocket::disconnected, this, [this] { Closed = true; });
        connect(&Socket, &QTcpSocket::errorOccurred, this, [this] { Closed = true; });
        if (!Socket.bind(QHostAddress(from)))
            qWarning("cannot bind %s", qPrintable(from));
        Socket.connectToHost(Loopback, port);
    }
    // A frame as a client sends it, masked.
    static QByteArray Frame(int opcode, const QByteArray &payload, bool last = true)
    {
        QByteArray frame(1, char((last ? 0x80 : 0) | opcode));
        const qsizetype n = payload.size();
        if (n < 126) {
            frame += char(0x80 | n);
        } else {
            frame += char(0x80 | 126);
            frame += char(n >> 8);
            frame += char(n & 0xff);
        }
        const char mask[4] = {'\x12', '\x34', '\x56', '\x78'};
        frame.append(mask, 4);
        for (qsizetype i = 0; i < n; ++i)
            frame += char(payload[i] ^ mask[i % 4]);
        return frame;
    }
    void send(const QByteArray &frames) { Socket.write(frames); }
    // The types of the messages it was sent, "alive" left out.
    QStringList types() const
    {
        QStringList types;
        for (const QJsonObject &message : Messages)
            if (message.value(QStringLiteral("type")) != QLatin1String("alive"))
                types << message.value(QStringLiteral("type")).toString();
        return types;
    }
    // Until the server has followed it (the lesson and the run) or refused it and closed.
    bool settle()
    {
        return QTest::qWaitFor([&] { return types().size() >= 2 || Closed; }, 10000);
    }
    bool following() const { return !Closed && types().size() >= 2 && types()[0] == u"lesson"; }
    QTcpSocket Socket;
    QList<QJsonObject> Messages;
    QStringList Order; // the messages' types and "pong" for each pong frame, as they came
    int Pings = 0;
    int CloseCode = 0; // from the server's close frame
    bool Closed = false;

private:
    void Read()
    {
        Buffer += Socket.readAll();
        if (!Upgraded) {
            const qsizetype end = Buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            Upgraded = Buffer.startsWith("HTTP/1.1 101");
            Buffer.remove(0, end + 4);
            if (!Upgraded) {
                Socket.abort();
                return;
            }
        }
        while (Buffer.size() >= 2) {
            const int opcode = quint8(Buffer[0]) & 0x0f;
            qint64 n = quint8(Buffer[1]) & 0x7f;
            qsizetype head = 2;
            if (n == 126) {
                if (Buffer.size() < 4)
                    return;
                n = quint8(Buffer[2]) << 8 | quint8(Buffer[3]);
                head = 4;
            } else if (n == 127) {
                if (Buffer.size() < 10)
                    return;
                n = 0;
                for (int i = 2; i < 10; ++i)
                    n = n << 8 | quint8(Buffer[i]);
                head = 10;
            }
            if (Buffer.size() < head + n)
                return;
            const QByteArray payload = Buffer.mid(head, n);
            Buffer.remove(0, head + n);
            if (opcode == 10)
                Order << QStringLiteral("pong");
            if (opcode == 9) {
                ++Pings;
                if (Answers)
                    Socket.write(Frame(10, payload));
            } else if (opcode == 8) {
                CloseCode = payload.size() >= 2 ? quint8(payload[0]) << 8 | quint8(payload[1]) : 0;
            } else if (opcode == 1) {
                Messages << Parse(payload);
                Order << Messages.last().value(QStringLiteral("type")).toString();
            }
        }
    }
    QByteArray Buffer;
    bool Upgraded = false;
    bool Answers;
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

// The IPv4 address of the interface that carries the default route with the lowest metric, as
// `ip` reports them; empty without one.
QString DefaultRouteAddress()
{
    const auto run = [](const QStringList &arguments) {
        QProcess ip;
        ip.start(QStringLiteral("ip"), arguments);
        return ip.waitForFinished(5000) ? QString::fromLocal8Bit(ip.readAllStandardOutput())
                                        : QString();
    };
    QString device;
    int lowest = INT_MAX;
    static const QRegularExpression route(QStringLiteral("dev (\\S+)(?:.* metric (\\d+))?"));
    for (const QString &line :
         run({QStringLiteral("-o"), QStringLiteral("-4"), QStringLiteral("route"),
              QStringLiteral("show"), QStringLiteral("default")})
             .split(u'\n', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = route.match(line);
        const int metric = match.captured(2).isEmpty() ? 0 : match.captured(2).toInt();
        if (match.hasMatch() && metric < lowest) {
            lowest = metric;
            device = match.captured(1);
        }
    }
    if (device.isEmpty())
        return {};
    static const QRegularExpression inet(QStringLiteral("inet (\\d+\\.\\d+\\.\\d+\\.\\d+)/"));
    return inet
        .match(run({QStringLiteral("-o"), QStringLiteral("-4"), QStringLiteral("addr"),
                    QStringLiteral("show"), QStringLiteral("dev"), device, QStringLiteral("scope"),
                    QStringLiteral("global")}))
        .captured(1);
}

// Whether this process's own end of the connection between port and peerPort sends at once
// (TCP_NODELAY), or -1 while there is no such end. The server listens on IPv6 and IPv4 at once.
int SendsAtOnce(quint16 port, quint16 peerPort)
{
    const auto portOf = [](const sockaddr_storage &address) {
        if (address.ss_family == AF_INET)
            return ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port);
        if (address.ss_family == AF_INET6)
            return ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port);
        return ushort(0);
    };
    for (int fd = 0; fd < 4096; ++fd) {
        sockaddr_storage local{}, peer{};
        socklen_t size = sizeof local;
        if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &size) != 0 ||
            portOf(local) != port)
            continue;
        size = sizeof peer;
        if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &size) != 0 ||
            portOf(peer) != peerPort)
            continue;
        int on = 0;
        size = sizeof on;
        if (getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &size) != 0)
            return -1;
        return on ? 1 : 0;
    }
    return -1;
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
    void followersSeeEveryChange();
    void joiningMidRun();
    void refusals_data();
    void refusals();
    void bounds();
    void evictionsCountedOnce_data();
    void evictionsCountedOnce();
    void requestBudget_data();
    void requestBudget();
    void randomRequests();
    void followersChangeNothing();
    void messageBound_data();
    void messageBound();
    void followerThatNeverReads_data();
    void followerThatNeverReads();
    void silenceIsLetGo();
    void theServersOwnTimings();
    void sentAtOnce_data();
    void sentAtOnce();
    void eachMessageHasATrailer();
    void oneDeviceCannotTakeTheClass();
    void makeRoom();
    void fullClassTellsTheTeacher();
    void stoppingClosesThePort();
    void shareWindow();
    void keysFromTheShareWindow();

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
    state.running = true;
    const QByteArray json = Feed::State(state);
    const QJsonObject object = Parse(json);
    QCOMPARE(object.value(QStringLiteral("line")).toInt(), 11);
    QCOMPARE(object.value(QStringLiteral("blue")).toArray(), (QJsonArray{8, 9, 10, 11, 12, 13}));
    QCOMPARE(Shown(object), QStringLiteral("line 11; n=4/-1 a=2/-1 s=2/1; [Введите N: 42]"));
    QCOMPARE(object.value(QStringLiteral("said")).toString(), state.said);
    QCOMPARE(object.value(QStringLiteral("running")), QJsonValue(true));
    QCOMPARE(object.value(QStringLiteral("asking")), QJsonValue(false));
    QCOMPARE(object.value(QStringLiteral("automatic")), QJsonValue(false));
    // Each flag is the record's own.
    for (bool LessonState::*flag :
         {&LessonState::running, &LessonState::asking, &LessonState::automatic}) {
        LessonState flagged;
        flagged.*flag = true;
        const QJsonObject flags = Parse(Feed::State(flagged));
        QCOMPARE(int(flags.value(QStringLiteral("running")).toBool()) +
                     int(flags.value(QStringLiteral("asking")).toBool()) +
                     int(flags.value(QStringLiteral("automatic")).toBool()),
                 1);
        QCOMPARE(flags.value(QStringLiteral("running")).toBool(), flag == &LessonState::running);
        QCOMPARE(flags.value(QStringLiteral("asking")).toBool(), flag == &LessonState::asking);
    }

    // Every message names the feed's version and its type.
    const struct {
        QByteArray message;
        const char *type;
    } messages[] = {
        {Feed::Lesson({QStringLiteral("program lab;"), QStringLiteral("end.")}), "lesson"},
        {Feed::Run(3, {json, json}), "run"},
        {Feed::Step(3, 7, json), "state"},
        {Feed::Full(Feed::Refusal::Class), "full"},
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
    QJsonValue eleventh; // the state at step 11, as it was sent when the lesson got there
    for (int step = 2; step <= 12; ++step) { // down to line 14, "Сумма цифр = 6"
        form->next();
        expect(step, "Next");
        QCOMPARE(follower.Messages.last().value(QStringLiteral("change")).toString(), u"step");
        if (step == 11)
            eleventh = follower.Messages.last().value(QStringLiteral("state"));
    }
    QCOMPARE(form->markedLine(), 14);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp);
    expect(11, "back");
    // A step back is told as its kind: the state is the very state of step 11, words and all.
    QCOMPARE(follower.Messages.last().value(QStringLiteral("change")).toString(), u"back");
    QCOMPARE(follower.Messages.last().value(QStringLiteral("state")), eleventh);
    form->next();
    expect(12, "Next again");
    form->next(); // the end
    expect(13, "the end");
    QCOMPARE(follower.latest().value(QStringLiteral("running")), QJsonValue(false));
    QCOMPARE(follower.Messages.last().value(QStringLiteral("run")).toInt(), run);
    form->button(QStringLiteral("bbStart"))->click();
    expect(0, "a new run");
    QVERIFY(follower.Messages.last().value(QStringLiteral("run")).toInt() != run);
    // Pause switches automatic stepping on and off: the same step, its mode told each time.
    for (const bool automatic : {true, false}) {
        const qsizetype before = follower.Messages.size();
        form->button(QStringLiteral("bbPauseAuto"))->click();
        QVERIFY(follower.waitFor(before + 1));
        const QJsonObject mode = follower.Messages[before];
        QCOMPARE(mode.value(QStringLiteral("change")).toString(), u"mode");
        QCOMPARE(mode.value(QStringLiteral("step")).toInt(), 0);
        QCOMPARE(mode[QStringLiteral("state")][QStringLiteral("automatic")], QJsonValue(automatic));
        QCOMPARE(Shown(mode[QStringLiteral("state")].toObject()), Shown(*form));
    }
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
    QTest::addColumn<QByteArray>("status"); // the status line's start, where one is certain
    const QByteArray end = " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    const QByteArray any;
    QTest::newRow("the page") << "GET /" + end << true << any;
    QTest::newRow("its script") << "GET /follower.js" + end << true << any;
    QTest::newRow("with a query") << "GET /?x=1" + end << true << any;
    for (const char *method : {"POST", "PUT", "DELETE", "OPTIONS", "PATCH", "TRACE"})
        QTest::newRow(method) << QByteArray(method) + " /" + end << false << any;
    for (const char *path :
         {"/index.html/", "/etc/passwd", "/../follower.js", "/%2e%2e/follower.js",
          "/follower.js%00", "//etc/passwd", "/share/index.html", "/feed", "*"})
        QTest::newRow(path) << "GET " + QByteArray(path) + end << false
                            << (QByteArray(path) == "/feed" ? QByteArray("HTTP/1.1 404") : any);
    // The feed's path asked for as a page, as a browser's address bar asks for it.
    QTest::newRow("the feed without an upgrade")
        << QByteArray("GET /feed HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << false
        << QByteArray("HTTP/1.1 404");
    QTest::newRow("garbage") << QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n")
                             << false << any;
    QTest::newRow("oversized header")
        << "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + QByteArray(64 * 1024, 'a') + "\r\n\r\n"
        << false << any;
    QTest::newRow("endless headers")
        << "GET / HTTP/1.1\r\n" + QByteArray("X-A: b\r\n").repeated(8000) << false << any;
    QTest::newRow("feed upgrade elsewhere")
        << QByteArray("GET /?feed HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                      "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                      "Sec-WebSocket-Version: 13\r\n\r\n")
        << false << any;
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
    QElapsedTimer timer;
    timer.start();
    const QByteArray reply = Exchange(port, request);
    QCOMPARE(reply.startsWith("HTTP/1.1 200"), served);
    // Answered or closed at once, not left to the deadline for a request.
    QVERIFY2(timer.elapsed() < 2000, qPrintable(QStringLiteral("%1 ms: %2")
                                                    .arg(timer.elapsed())
                                                    .arg(QString::fromLatin1(reply.left(100)))));
    QFETCH(QByteArray, status);
    if (!status.isEmpty())
        QVERIFY2(reply.startsWith(status), reply.left(200).constData());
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
    server.show(1, 0, Feed::State(LessonState{}));
    for (int i = 0; i < 3; ++i) {
        QVERIFY(followers[std::size_t(i)]->waitFor(3));
        QVERIFY(!followers[std::size_t(i)]->Closed);
    }
}

// However long an attack goes on, each connection closed to make room is counted out once: the
// bound, the whole server's or one address's share, still holds after it.
void ShareTest::evictionsCountedOnce_data()
{
    QTest::addColumn<int>("connections");
    QTest::addColumn<int>("perAddress");
    QTest::newRow("the server's bound") << 5 << 1000;
    QTest::newRow("one address's share") << 1000 << 5;
}

void ShareTest::evictionsCountedOnce()
{
    QFETCH(int, connections);
    QFETCH(int, perAddress);
    ShareServer::Limits limits;
    limits.connections = connections;
    limits.connectionsPerAddress = perAddress;
    limits.requestMs = 60'000; // only room closes them here
    ShareServer server(limits);
    const quint16 port = Serve(server);
    QVERIFY(port);
    const int bound = qMin(connections, perAddress);
    const auto open = [&](int count) {
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        for (int i = 0; i < count; ++i) {
            sockets.push_back(std::make_unique<QTcpSocket>());
            sockets.back()->connectToHost(Loopback, port);
            if (!sockets.back()->waitForConnected(3000))
                qWarning("connection %d not made", i);
            QTest::qWait(5); // accepted in this order
        }
        return sockets;
    };
    const auto connected = [](const std::vector<std::unique_ptr<QTcpSocket>> &sockets) {
        return std::count_if(sockets.cbegin(), sockets.cend(), [](const auto &socket) {
            return socket->state() == QAbstractSocket::ConnectedState;
        });
    };
    for (int round = 0; round < 3; ++round) {
        const auto sockets = open(10 * bound);
        QTRY_COMPARE_WITH_TIMEOUT(connected(sockets), bound, 5000);
        // The newest stay.
        for (int i = 0; i < bound; ++i)
            QCOMPARE(sockets[sockets.size() - 1 - std::size_t(i)]->state(),
                     QAbstractSocket::ConnectedState);
    }
    // And once they have all gone, the bound is whole again, not smaller.
    QTest::qWait(300);
    const auto last = open(bound);
    QTest::qWait(300);
    QCOMPARE(connected(last), bound);
}

// A request that has used its whole budget without ending is closed at once, not at its deadline;
// one byte less waits for the rest.
void ShareTest::requestBudget_data()
{
    QTest::addColumn<int>("beyond");
    QTest::addColumn<bool>("closed");
    QTest::newRow("a byte short of the budget") << -1 << false;
    QTest::newRow("exactly the budget") << 0 << true;
    QTest::newRow("a byte over it") << 1 << true;
}

void ShareTest::requestBudget()
{
    QFETCH(int, beyond);
    QFETCH(bool, closed);
    const ShareServer::Limits limits;
    ShareServer server(limits);
    const quint16 port = Serve(server);
    QVERIFY(port);
    QByteArray request("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: ");
    request += QByteArray(limits.requestBytes + beyond - request.size(), 'a'); // never ends
    QTcpSocket socket;
    socket.connectToHost(Loopback, port);
    QVERIFY(socket.waitForConnected(3000));
    for (qsizetype at = 0; at < request.size(); at += 1000) { // in pieces, as a slow line sends
        socket.write(request.mid(at, 1000));
        socket.flush();
        QTest::qWait(10);
    }
    QElapsedTimer timer;
    timer.start();
    if (closed) {
        QVERIFY2(QTest::qWaitFor(
                     [&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 3000),
                 "still open");
        QVERIFY(timer.elapsed() < limits.requestMs / 2);
    } else {
        QTest::qWait(1500);
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
    }
}

// Requests changed at random from the page's own: whatever a connection sends, the server ends it
// by its deadline at the latest, serves the page only to a request for it, and still serves it.
void ShareTest::randomRequests()
{
    ShareServer::Limits limits;
    limits.requestMs = 1000;
    ShareServer server(limits);
    const quint16 port = Serve(server);
    QVERIFY(port);
    // SHARE_SEED=n replays a failure's requests.
    const quint32 seed = qEnvironmentVariableIsSet("SHARE_SEED")
                             ? qEnvironmentVariable("SHARE_SEED").toUInt()
                             : QRandomGenerator::global()->generate();
    qInfo("seed %u (SHARE_SEED=%u replays it)", seed, seed);
    QRandomGenerator random(seed);
    const QByteArray bases[] = {
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n",
        "GET /follower.js HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\n\r\n",
        "GET /feed HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n\r\nhello",
    };
    const auto changed = [&](QByteArray request) {
        for (int n = 1 + random.bounded(4); n > 0 && !request.isEmpty(); --n) {
            const int at = random.bounded(int(request.size()));
            const int length = 1 + random.bounded(qMin(16, int(request.size()) - at));
            switch (random.bounded(5)) {
            case 0:
                request[at] = char(random.bounded(256));
                break;
            case 1:
                for (int i = random.bounded(64); i >= 0; --i)
                    request.insert(at, char(random.bounded(256)));
                break;
            case 2:
                request.remove(at, length);
                break;
            case 3:
                request.insert(at, request.mid(at, length).repeated(1 + random.bounded(200)));
                break;
            default:
                request.truncate(at);
            }
        }
        return request;
    };
    for (int batch = 0; batch < 4; ++batch) {
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        QList<QByteArray> requests, replies;
        for (int i = 0; i < 25; ++i) {
            requests << changed(bases[random.bounded(3)]);
            replies << QByteArray();
            sockets.push_back(std::make_unique<QTcpSocket>());
            QTcpSocket *socket = sockets.back().get();
            connect(socket, &QTcpSocket::readyRead, this,
                    [socket, &replies, i] { replies[i] += socket->readAll(); });
            socket->connectToHost(Loopback, port);
        }
        for (std::size_t i = 0; i < sockets.size(); ++i) {
            QVERIFY(sockets[i]->waitForConnected(3000));
            sockets[i]->write(requests[qsizetype(i)]);
        }
        QVERIFY2(
            QTest::qWaitFor(
                [&] {
                    return std::all_of(sockets.cbegin(), sockets.cend(), [](const auto &s) {
                        return s->state() == QAbstractSocket::UnconnectedState;
                    });
                },
                limits.requestMs + 3000),
            qPrintable(QStringLiteral("seed %1: a connection outlived its deadline").arg(seed)));
        for (qsizetype i = 0; i < requests.size(); ++i) {
            const QByteArray &reply = replies[i];
            QVERIFY2(!reply.startsWith("HTTP/1.1 101"),
                     requests[i].toPercentEncoding().constData());
            if (!reply.startsWith("HTTP/1.1 200"))
                QVERIFY2(!reply.contains("page") && !reply.contains("script"),
                         requests[i].toPercentEncoding().constData());
        }
    }
    QVERIFY(Exchange(port, "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
                .startsWith("HTTP/1.1 200"));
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

// What a follower sends is bounded per message, however it is cut into frames; whole messages
// within the bound, however many, are let be.
void ShareTest::messageBound_data()
{
    QTest::addColumn<QByteArray>("frames");
    QTest::addColumn<bool>("kept");
    const ShareServer::Limits limits;
    // A message of total bytes in frames of size bytes; the last frame ends it or not.
    const auto message = [](int opcode, qint64 total, int size, bool ends) {
        QByteArray frames;
        for (qint64 at = 0; at < total; at += size) {
            const bool last = ends && at + size >= total;
            frames += RawFollower::Frame(
                at ? 0 : opcode, QByteArray(int(qMin<qint64>(size, total - at)), 'x'), last);
        }
        return frames;
    };
    QTest::newRow("within the bound, in small frames")
        << message(1, limits.messageBytes - 64, 64, true) << true;
    QTest::newRow("many whole messages")
        << message(1, limits.messageBytes - 100, 100, true).repeated(40) << true;
    QTest::newRow("over the bound, in small frames")
        << message(1, 4 * limits.messageBytes, 64, true) << false;
    QTest::newRow("binary, over the bound, in small frames")
        << message(2, 4 * limits.messageBytes, 64, true) << false;
    QTest::newRow("small frames that never end") << message(1, 200 * 1024, 100, false) << false;
}

void ShareTest::messageBound()
{
    QFETCH(QByteArray, frames);
    QFETCH(bool, kept);
    ShareServer server(ShareServer::Limits{});
    const quint16 port = Serve(server);
    QVERIFY(port);
    RawFollower sender(port, QStringLiteral("127.0.0.2"));
    RawFollower other(port, QStringLiteral("127.0.0.3"));
    QVERIFY(sender.settle() && other.settle());
    QVERIFY(sender.following() && other.following());
    sender.send(frames);
    if (kept) {
        QTest::qWait(500);
        QVERIFY(!sender.Closed);
        QCOMPARE(server.followers(), 2);
    } else {
        QVERIFY(QTest::qWaitFor([&] { return sender.Closed; }, 5000));
        QTRY_COMPARE_WITH_TIMEOUT(server.followers(), 1, 3000);
    }
    // The others go on following.
    server.show(1, 0, Feed::State(LessonState{}));
    QVERIFY(QTest::qWaitFor([&] { return other.types().size() == 3; }, 5000));
    QCOMPARE(other.types().last(), u"state");
    if (kept)
        QVERIFY(QTest::qWaitFor([&] { return sender.types().size() == 3; }, 5000));
}

// A follower that never reads is dropped once it has fallen behind by the bound; the one that
// reads gets every state.
void ShareTest::followerThatNeverReads_data()
{
    QTest::addColumn<qint64>("backlog"); // 0: the server's own
    QTest::newRow("a bound of its own") << qint64(256 * 1024);
    QTest::newRow("the server's own bound") << qint64(0);
}

void ShareTest::followerThatNeverReads()
{
    QFETCH(qint64, backlog);
    ShareServer::Limits limits;
    if (backlog)
        limits.backlogBytes = backlog;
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
    // It answers all the same, unasked: only falling behind lets it go, not silence.
    QTimer answers;
    connect(&answers, &QTimer::timeout, this, [stalled] {
        const QByteArray pong = RawFollower::Frame(10, "p");
        if (::send(stalled, pong.constData(), size_t(pong.size()), MSG_DONTWAIT | MSG_NOSIGNAL) < 0)
            qDebug("its answer not sent");
    });
    answers.start(300);
    Follower reader(port);
    QVERIFY(reader.waitFor(2));

    LessonState big;
    big.screen = {QString(64 * 1024, u'7')};
    const QByteArray state = Feed::State(big);
    constexpr int Steps = 200; // 13 MB in all: more than the kernel buffers for one connection
    for (int step = 0; step < Steps; ++step) {
        server.show(1, step, state);
        QVERIFY(reader.waitFor(2 + step + 1)); // one step at a time, as a teacher steps
    }
    QVERIFY(QTest::qWaitFor([&] { return count.last().first() == 1; }, 10000));
    QCOMPARE(reader.Messages.last().value(QStringLiteral("step")).toInt(), Steps - 1);
    QVERIFY(!reader.Closed);
}

// A follower that only answers pings, as a browser's page does, follows for as long as it
// answers; one that does not answer is let go after the silence bound, within a ping interval,
// and the count drops with it.
void ShareTest::silenceIsLetGo()
{
    ShareServer::Limits limits;
    limits.pingMs = 250;
    limits.silentMs = 2000;
    ShareServer server(limits);
    const quint16 port = Serve(server);
    QVERIFY(port);
    QSignalSpy count(&server, &ShareServer::followersChanged);
    Follower page(port); // Qt's client answers each ping with a pong and sends nothing else
    RawFollower answering(port, QStringLiteral("127.0.0.2"));
    RawFollower silent(port, QStringLiteral("127.0.0.3"), false);
    QVERIFY(page.waitFor(2) && answering.settle() && silent.settle());
    QVERIFY(answering.following() && silent.following());
    QCOMPARE(server.followers(), 3);
    QElapsedTimer timer;
    timer.start();
    QVERIFY(QTest::qWaitFor([&] { return silent.Closed; }, limits.silentMs + 5 * limits.pingMs));
    QVERIFY2(timer.elapsed() >= limits.silentMs - 500,
             qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(server.followers(), 2);
    QCOMPARE(count.last().first().toInt(), 2);
    // Three times the silence bound, the others still follow, told every interval that the
    // teacher is there.
    QTest::qWait(3 * limits.silentMs);
    QVERIFY(!page.Closed);
    QVERIFY(!answering.Closed);
    QCOMPARE(server.followers(), 2);
    const int intervals = int(timer.elapsed() / limits.pingMs);
    QVERIFY2(page.Alive >= intervals / 2 && answering.Pings >= intervals / 2,
             qPrintable(QStringLiteral("%1 alive, %2 pings in %3 intervals")
                            .arg(page.Alive)
                            .arg(answering.Pings)
                            .arg(intervals)));
    // Each ping comes with its message.
    QVERIFY(qAbs(answering.Messages.size() - answering.types().size() - answering.Pings) <= 1);
    server.show(1, 0, Feed::State(LessonState{}));
    QVERIFY(page.waitFor(3));
    QVERIFY(QTest::qWaitFor([&] { return answering.types().size() == 3; }, 5000));
}

// With the server's own bounds, as a page needs them: a page takes its link as lost after 6 s
// without a message, so it is told often enough, well within that; a pupil whose link has gone
// leaves the teacher's count within seconds, but a short quiet spell does not.
void ShareTest::theServersOwnTimings()
{
    ShareServer server(ShareServer::Limits{});
    const quint16 port = Serve(server);
    QVERIFY(port);
    Follower page(port);
    RawFollower gone(port, QStringLiteral("127.0.0.2"), false);
    QVERIFY(page.waitFor(2) && gone.settle());
    QVERIFY(gone.following());
    QElapsedTimer timer;
    timer.start();
    QList<qint64> told{0};
    connect(&page.Socket, &QWebSocket::textMessageReceived, this, [&](const QString &text) {
        if (text.contains(QLatin1String("\"alive\"")))
            told << timer.elapsed();
    });
    QVERIFY(QTest::qWaitFor([&] { return gone.Closed; }, 15000));
    const qint64 letGo = timer.elapsed();
    QVERIFY2(letGo >= 6000 && letGo <= 12000, qPrintable(QString::number(letGo)));
    QCOMPARE(server.followers(), 1);
    told << timer.elapsed();
    qint64 longest = 0;
    for (qsizetype i = 1; i < told.size(); ++i)
        longest = qMax(longest, told[i] - told[i - 1]);
    QVERIFY2(longest <= 3000, qPrintable(QStringLiteral("%1 ms without a message").arg(longest)));
    QVERIFY(!page.Closed);
}

// Each address is a device: it holds a few places at most, and a few connections, counted from
// the socket's peer, so that one device cannot keep the class out; a pupil over a bound is told
// which.
void ShareTest::sentAtOnce_data()
{
    QTest::addColumn<bool>("follows");
    QTest::newRow("the page's connection, kept alive after its reply") << false;
    QTest::newRow("a follower's") << true;
}

// Nagle's algorithm would hold a small state back behind a segment not yet acknowledged (one
// lost, or one whose ACK the pupil's device delays), and merge a trailer into its message.
void ShareTest::sentAtOnce()
{
    QFETCH(bool, follows);
    ShareServer server(ShareServer::Limits{});
    const quint16 port = Serve(server);
    QVERIFY(port);
    RawFollower follower(port, QStringLiteral("127.0.0.2"));
    QTcpSocket page;
    quint16 from = 0;
    if (follows) {
        QVERIFY(follower.settle() && follower.following());
        from = follower.Socket.localPort();
    } else {
        page.connectToHost(Loopback, port);
        QVERIFY(page.waitForConnected(3000));
        page.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QByteArray reply;
        QVERIFY(QTest::qWaitFor(
            [&] {
                reply += page.readAll();
                return reply.endsWith("page");
            },
            5000));
        QCOMPARE(page.state(), QAbstractSocket::ConnectedState);
        from = page.localPort();
    }
    QCOMPARE(SendsAtOnce(port, from), 1);
}

// After each message a pong of its own (which asks no answer), so that a lost message's segment
// is followed by one whose acknowledgement shows TCP the loss: on joining, after the lesson and
// its run; then after each state.
void ShareTest::eachMessageHasATrailer()
{
    ShareServer server(ShareServer::Limits{});
    const quint16 port = Serve(server);
    QVERIFY(port);
    RawFollower follower(port, QStringLiteral("127.0.0.2"));
    QVERIFY(follower.settle() && follower.following());
    for (int step = 0; step < 3; ++step)
        server.show(1, step, Feed::State(LessonState{}));
    const auto order = [&] {
        QStringList order = follower.Order;
        order.removeAll(QStringLiteral("alive"));
        return order;
    };
    const QStringList expected{
        QStringLiteral("lesson"), QStringLiteral("run"),   QStringLiteral("pong"),
        QStringLiteral("state"),  QStringLiteral("pong"),  QStringLiteral("state"),
        QStringLiteral("pong"),   QStringLiteral("state"), QStringLiteral("pong")};
    QVERIFY2(QTest::qWaitFor([&] { return order().size() >= expected.size(); }, 5000),
             qPrintable(order().join(u' ')));
    QTest::qWait(100);
    QCOMPARE(order(), expected);
    QVERIFY(!follower.Closed);
}

void ShareTest::oneDeviceCannotTakeTheClass()
{
    ShareServer::Limits limits;
    limits.followers = 6;
    limits.connectionsPerAddress = 8;
    ShareServer server(limits);
    const quint16 port = Serve(server);
    QVERIFY(port);
    QSignalSpy full(&server, &ShareServer::classFull);
    std::vector<std::unique_ptr<RawFollower>> one;
    for (int i = 0; i < 3 * limits.perAddress; ++i) {
        one.push_back(std::make_unique<RawFollower>(port, QStringLiteral("127.0.0.1")));
        QVERIFY(one.back()->settle());
    }
    for (std::size_t i = 0; i < one.size(); ++i) {
        RawFollower &f = *one[i];
        if (int(i) < limits.perAddress) {
            QVERIFY(f.following());
            continue;
        }
        QVERIFY(QTest::qWaitFor([&] { return f.Closed; }, 5000));
        QCOMPARE(f.types(), QStringList{QStringLiteral("full")});
        QCOMPARE(f.Messages.first().value(QStringLiteral("why")).toString(), u"device");
        QVERIFY(f.CloseCode != 1000); // 1000 is the teacher's own stop
    }
    QCOMPARE(server.followers(), limits.perAddress);
    QVERIFY(full.isEmpty());

    // Nor can it hold the connections: of its idle ones, only what is left of its share stays.
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < 20; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        QVERIFY(idle.back()->bind(QHostAddress(QStringLiteral("127.0.0.1"))));
        idle.back()->connectToHost(Loopback, port);
        QVERIFY(idle.back()->waitForConnected(3000));
    }
    const auto open = [&] {
        return std::count_if(idle.cbegin(), idle.cend(), [](const auto &socket) {
            return socket->state() == QAbstractSocket::ConnectedState;
        });
    };
    QTRY_COMPARE_WITH_TIMEOUT(open(), limits.connectionsPerAddress - limits.perAddress, 5000);
    for (int i = 0; i < limits.perAddress; ++i)
        QVERIFY(!one[std::size_t(i)]->Closed);

    // Another device joins, and fills the class.
    RawFollower second(port, QStringLiteral("127.0.0.2")), third(port, QStringLiteral("127.0.0.2"));
    QVERIFY(second.settle() && third.settle());
    QVERIFY(second.following() && third.following());
    QCOMPARE(server.followers(), limits.followers);
    QCOMPARE(full.count(), 1);
    QCOMPARE(full.first().first().toBool(), true);
    QVERIFY(server.isClassFull());
    // A pupil of a third device is told that the class is full.
    RawFollower late(port, QStringLiteral("127.0.0.3"));
    QVERIFY(late.settle());
    QVERIFY(QTest::qWaitFor([&] { return late.Closed; }, 5000));
    QCOMPARE(late.types(), QStringList{QStringLiteral("full")});
    QCOMPARE(late.Messages.first().value(QStringLiteral("why")).toString(), u"class");
    QCOMPARE(server.followers(), limits.followers);
    // An address seen through IPv6 is the same device.
    QCOMPARE(ShareServer::AddressKey(QHostAddress(QStringLiteral("::ffff:127.0.0.2"))),
             ShareServer::AddressKey(QHostAddress(QStringLiteral("127.0.0.2"))));
    QVERIFY(ShareServer::AddressKey(QHostAddress(QStringLiteral("::1"))) !=
            ShareServer::AddressKey(QHostAddress(QStringLiteral("127.0.0.1"))));
}

// The teacher's way out of a full class: the followers not heard from lately go, and from a
// device holding several places all but its newest; then the pupil who was refused joins.
void ShareTest::makeRoom()
{
    ShareServer::Limits limits;
    limits.followers = 6;
    limits.pingMs = 200;
    limits.silentMs = 60'000; // only room lets them go here
    ShareServer server(limits);
    const quint16 port = Serve(server);
    QVERIFY(port);
    QSignalSpy full(&server, &ShareServer::classFull);
    QSignalSpy count(&server, &ShareServer::followersChanged);
    const struct {
        const char *address;
        bool answers, stays;
    } who[] = {
        {"127.0.0.2", true, false},  {"127.0.0.3", true, false}, {"127.0.0.2", true, false},
        {"127.0.0.4", false, false}, {"127.0.0.2", true, true},  {"127.0.0.3", true, true},
    };
    std::vector<std::unique_ptr<RawFollower>> followers;
    for (const auto &one : who) {
        followers.push_back(
            std::make_unique<RawFollower>(port, QLatin1String(one.address), one.answers));
        QVERIFY(followers.back()->settle());
        QVERIFY(followers.back()->following());
    }
    QCOMPARE(full.count(), 1);
    RawFollower refused(port, QStringLiteral("127.0.0.5"));
    QVERIFY(refused.settle());
    QCOMPARE(refused.types(), QStringList{QStringLiteral("full")});
    QTest::qWait(4 * limits.pingMs);
    QVERIFY(!followers[3]->Closed); // silent, but not for long enough to be let go by itself
    server.makeRoom();
    QCOMPARE(server.followers(), 2);
    QCOMPARE(count.last().first().toInt(), 2);
    QCOMPARE(full.count(), 2);
    QCOMPARE(full.last().first().toBool(), false);
    QVERIFY(!server.isClassFull());
    for (std::size_t i = 0; i < followers.size(); ++i) {
        RawFollower &f = *followers[i];
        if (who[i].stays) {
            QVERIFY2(!f.Closed, who[i].address);
        } else {
            QVERIFY2(QTest::qWaitFor([&] { return f.Closed; }, 5000), who[i].address);
            QVERIFY(f.CloseCode != 1000);
        }
    }
    RawFollower again(port, QStringLiteral("127.0.0.5"));
    QVERIFY(again.settle());
    QVERIFY(again.following());
    QCOMPARE(server.followers(), 3);
    server.show(1, 0, Feed::State(LessonState{}));
    for (RawFollower *f : {followers[4].get(), followers[5].get(), &again})
        QVERIFY(QTest::qWaitFor([&] { return f->types().size() == 3; }, 5000));
}

// With the class's own bounds: the teacher's share says the class is full once every place is
// taken, the next pupil is told so, and making room lets that pupil in.
void ShareTest::fullClassTellsTheTeacher()
{
    std::unique_ptr<TestForm> form(showForm());
    QVERIFY(form && form->activate());
    const quint16 port = Share(*form);
    QVERIFY(port);
    QSignalSpy full(SharedBy(*form), &ClassroomShare::classFull);
    const ShareServer::Limits limits;
    const int devices = limits.followers / limits.perAddress;
    std::vector<std::unique_ptr<RawFollower>> pupils;
    for (int device = 0; device < devices; ++device) {
        for (int i = 0; i < limits.perAddress; ++i)
            pupils.push_back(
                std::make_unique<RawFollower>(port, QStringLiteral("127.0.1.%1").arg(device + 1)));
        for (int i = 0; i < limits.perAddress; ++i)
            QVERIFY(pupils[pupils.size() - 1 - std::size_t(i)]->settle());
    }
    for (const auto &pupil : pupils)
        QVERIFY(pupil->following());
    QCOMPARE(SharedBy(*form)->followers(), limits.followers);
    QCOMPARE(full.count(), 1);
    QCOMPARE(full.first().first().toBool(), true);
    QVERIFY(SharedBy(*form)->isClassFull());
    RawFollower refused(port, QStringLiteral("127.0.2.1"));
    QVERIFY(refused.settle());
    QCOMPARE(refused.types(), QStringList{QStringLiteral("full")});
    QCOMPARE(refused.Messages.first().value(QStringLiteral("why")).toString(), u"class");

    SharedBy(*form)->makeRoom();
    QCOMPARE(SharedBy(*form)->followers(), devices);
    QCOMPARE(full.count(), 2);
    QCOMPARE(full.last().first().toBool(), false);
    RawFollower again(port, QStringLiteral("127.0.2.1"));
    QVERIFY(again.settle());
    QVERIFY(again.following());
    QCOMPARE(SharedBy(*form)->followers(), devices + 1);
    form->button(QStringLiteral("bbStart"))->click();
    QVERIFY(QTest::qWaitFor([&] { return again.types().size() == 3; }, 5000));
    QVERIFY(QTest::qWaitFor([&] { return pupils.back()->types().size() == 3; }, 5000));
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
    // Told that the teacher stopped, not that the link was lost.
    QCOMPARE(follower.Messages.last().value(QStringLiteral("type")).toString(), u"stopped");
    QCOMPARE(follower.Socket.closeCode(), QWebSocketProtocol::CloseCodeNormal);
    QCOMPARE(follower.Socket.closeReason(), QStringLiteral("stopped"));
    QTcpSocket socket;
    socket.connectToHost(Loopback, port);
    QVERIFY(!socket.waitForConnected(1000));
    // F4 in the lesson's window starts it again, on the usual port or one after it.
    form->ToggleSharing();
    QVERIFY(SharedBy(*form)->isOn());
    QVERIFY(QTest::qWaitFor([&] { return SharedBy(*form)->port() != 0; }, 5000));
    QVERIFY(SharedBy(*form)->port() >= ClassroomShare::DefaultPort);
    // Closing the lesson stops it as deliberately.
    Follower last(SharedBy(*form)->port());
    QVERIFY(last.waitFor(2));
    form->close();
    QVERIFY(!SharedBy(*form)->isOn());
    QVERIFY(QTest::qWaitFor([&] { return last.Closed; }, 5000));
    QCOMPARE(last.Messages.last().value(QStringLiteral("type")).toString(), u"stopped");
    QCOMPARE(last.Socket.closeCode(), QWebSocketProtocol::CloseCodeNormal);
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
    // What the system's own tool (iproute2, through netlink) says of the default route, not what
    // the program read from /proc.
    const QString expected = DefaultRouteAddress();
    if (!expected.isEmpty())
        QCOMPARE(address, QStringLiteral("http://%1:%2/").arg(expected).arg(port));
    QCOMPARE(window->qrUrl(), address);
    // Where there is no room beside the lesson, the strip: the QR code is a click away.
    if (window->isCompact())
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("ShareQrButton")),
                          Qt::LeftButton);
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

// After a click into the share's window (to drag it, to select the address) the lesson's keys
// still step the lesson, and the followers see each step.
void ShareTest::keysFromTheShareWindow()
{
    std::unique_ptr<TestForm> form(showForm());
    QVERIFY(form && form->activate());
    const quint16 port = Share(*form);
    QVERIFY(port);
    ShareWindow *window = SharedBy(*form)->window();
    Follower follower(port);
    QVERIFY(follower.waitFor(2));
    const auto intoTheShareWindow = [&] {
        auto *address = window->findChild<QLabel *>(QStringLiteral("ShareAddress"));
        QTest::mouseClick(address, Qt::LeftButton);
        window->activateWindow();
        return QTest::qWaitFor([&] { return QApplication::activeWindow() == window; });
    };
    // A key as the keyboard sends it to the active window: to its focus widget, if any.
    const auto press = [&](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget *target = QApplication::focusWidget();
        if (!target || target->window() != window)
            target = window;
        QTest::keyClick(target, Qt::Key(key), modifiers);
    };
    const auto followerAt = [&](int step, const char *what) {
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return follower.Messages.last().value(QStringLiteral("step")).toInt() ==
                                    step &&
                                Shown(follower.latest()) == Shown(*form);
                     },
                     5000),
                 qPrintable(QStringLiteral("%1: follower at step %2 (%3), window %4")
                                .arg(QLatin1String(what))
                                .arg(follower.Messages.last().value(QStringLiteral("step")).toInt())
                                .arg(Shown(follower.latest()), Shown(*form))));
    };

    QVERIFY(intoTheShareWindow());
    press(Qt::Key_F7);
    QCOMPARE(form->markedLine(), 5);
    followerAt(0, "F7");
    PromptDriver prompt;
    prompt.type(QStringLiteral("42"));
    press(Qt::Key_PageDown);
    QVERIFY(form->answered());
    QCOMPARE(form->markedLine(), 6);
    followerAt(1, "PageDown to the prompt");
    QVERIFY(intoTheShareWindow());
    press(Qt::Key_PageDown);
    QCOMPARE(form->markedLine(), 7);
    followerAt(2, "PageDown");
    press(Qt::Key_F8, Qt::ShiftModifier);
    QCOMPARE(form->markedLine(), 6);
    followerAt(1, "Shift+F8");
    press(Qt::Key_F8);
    followerAt(2, "F8");
    press(Qt::Key_F9);
    QVERIFY(form->Auto);
    followerAt(3, "F9: a step by itself");
    press(Qt::Key_F9);
    QVERIFY(!form->Auto);
    QCOMPARE(QApplication::activeWindow(), window);
    press(Qt::Key_F2, Qt::ControlModifier);
    QCOMPARE(form->NextStep, 0);
    // And F4 from the share's window stops the share.
    press(Qt::Key_F4);
    QVERIFY(!SharedBy(*form)->isOn());
}

QTEST_MAIN(ShareTest)
#include "tst_share.moc"
