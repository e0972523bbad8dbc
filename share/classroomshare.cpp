/*
 * Runs the share of one lesson, sending its states to a server and a relay, and the server's news
 * to a window and to signals. start() builds the server, replays the run so far and only then
 * listens; lessonChanged() gives each later change its place in the run. Both send through
 * Publish(), which keeps Run and Steps in line with what was sent. The server's pointer doubles as
 * the on/off state, while the relay control and the window, once made, serve later shares too.
 */
#include "classroomshare.h"

#include "feed.h"
#include "relaycontrol.h"
#include "shareserver.h"
#include "sharewindow.h"

#include <QFile>
#include <QTcpServer>
#include <QWidget>

namespace
{
// The follower page, compiled in: the server never reads from the disk.
QHash<QString, ShareServer::File> PageFiles()
{
    const auto read = [](const char *name) {
        QFile file(QStringLiteral(":/share/") + QLatin1String(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    return {
        {QStringLiteral("/"), {"text/html; charset=utf-8", read("index.html")}},
        {QStringLiteral("/follower.css"), {"text/css; charset=utf-8", read("follower.css")}},
        {QStringLiteral("/follower.js"), {"text/javascript; charset=utf-8", read("follower.js")}},
        // The broker's client, loaded only by a page that follows through the school's broker.
        {QStringLiteral("/vendor/u8-mqtt.min.js"),
         {"text/javascript; charset=utf-8", read("vendor/u8-mqtt.min.js")}},
    };
}
} // namespace

static void InitShareResources()
{
    // The macro declares a function of its own, so it must be used outside any namespace.
    Q_INIT_RESOURCE(sharepage);
}

ClassroomShare::ClassroomShare(QWidget *lessonWindow, const QStringList &code)
    : QObject(lessonWindow), LessonWindow(lessonWindow), Code(code)
{
    InitShareResources();
    Relays = new RelayControl(Feed::Lesson(Code), this);
}

ClassroomShare::~ClassroomShare()
{
    stop();
}

void ClassroomShare::start(quint16 port, bool tryFurther, const QList<LessonState> &run)
{
    if (isOn())
        return;
    Server = new ShareServer(ShareServer::Limits{}, this);
    Server->setFiles(PageFiles());
    Server->setLesson(Feed::Lesson(Code));
    connect(Server, &ShareServer::listening, this, [this, port](quint16 taken) {
        Port = taken;
        if (Window)
            Window->showListening(taken, port);
        emit started(taken);
    });
    connect(Server, &ShareServer::failed, this, [this, port, tryFurther](const QString &reason) {
        // The last port of the range: 8421 gives 8431, 65530 stops at 65535, and port 0 stays 0,
        // which also skips the probe below.
        const quint16 last = tryFurther && port ? quint16(qMin(port + 10, 65535)) : port;
        // Whether another program holds the port, in the socket's own words rather than the
        // server's English sentence.
        QTcpServer probe;
        const bool inUse = port && !probe.listen(QHostAddress::Any, last) &&
                           probe.serverError() == QAbstractSocket::AddressInUseError;
        const QString text = ShareWindow::FailureText(port, last, inUse, reason);
        if (Window)
            Window->showFailure(text);
        emit failed(text);
    });
    connect(Server, &ShareServer::followersChanged, this, [this](int count) {
        Followers = count;
        if (Window)
            Window->showFollowers(count);
        emit followersChanged(count);
    });
    connect(Server, &ShareServer::classFull, this, [this](bool full) {
        ClassFull = full;
        emit classFull(full);
    });

    // The run so far, as a pupil who joins now sees it.
    ++Run;
    Steps = 0;
    // Publish() raises Steps by one each time, so three states go out as steps 0, 1 and 2.
    for (const LessonState &state : run)
        Publish(Steps, Feed::State(state), LessonChange::Step);

    // Made at the first start and reused after a stop, so its signals are connected once; it takes
    // the keys and zoom stored before it existed.
    if (!Window) {
        Window = new ShareWindow(LessonWindow);
        Window->setLessonKeys(LessonKeys);
        Window->setZoom(Zoom);
        connect(this, &ClassroomShare::classFull, Window, &ShareWindow::showClassFull);
        connect(Window, &ShareWindow::makeRoomRequested, this, &ClassroomShare::makeRoom);
        Relays->setWindow(Window);
        connect(Window, &ShareWindow::relayRequested, Relays, &RelayControl::openDialog);
    }
    Window->showStarting();
    Window->place();
    Window->show();

    // Last, so that the handlers are connected and the lesson and run are in place before a
    // follower can connect.
    Server->listen(port, tryFurther);
}

void ClassroomShare::stop()
{
    if (!isOn())
        return;
    Relays->stop();
    // Every follower is told, then the port closes with the server, and every connection.
    Server->disconnect(this);
    Server->stop();
    delete Server;
    // Cleared before the signals below, so a slot that asks isOn() already gets false.
    Server = nullptr;
    Port = 0;
    Followers = 0;
    if (ClassFull) {
        ClassFull = false;
        emit classFull(false);
    }
    if (Window)
        Window->showStopped();
    emit stopped();
}

void ClassroomShare::startRelay(const QString &address, const QString &password,
                                const QString &caFile)
{
    if (isOn())
        Relays->startFrom(address, password, caFile);
}

void ClassroomShare::setLessonKeys(std::function<bool(const QKeySequence &)> keys)
{
    LessonKeys = std::move(keys);
    if (Window)
        Window->setLessonKeys(LessonKeys);
}

void ClassroomShare::setZoom(double scale)
{
    Zoom = scale;
    if (Window)
        Window->setZoom(scale);
}

void ClassroomShare::lessonChanged(LessonChange change, const LessonState &state, int step)
{
    if (!isOn())
        return;
    // Step 0 reached by stepping opens a new run; its new number makes a follower's RunSoFar drop
    // the old states.
    if (change == LessonChange::Step && step == 0) {
        ++Run;
        Steps = 0;
    }
    // The end is added after the last state rather than replacing it: with steps 0 to 4 sent, it
    // becomes step 5.
    if (change == LessonChange::Ended)
        step = Steps;
    Publish(step, Feed::State(state), change);
}

void ClassroomShare::makeRoom()
{
    if (isOn())
        Server->makeRoom();
}

void ClassroomShare::Publish(int step, const QByteArray &state, LessonChange change)
{
    // A step back shortens the run: going back to step 2 leaves Steps at 3, so the next end would
    // go out as step 3.
    Steps = step + 1;
    Server->show(Run, step, state, change);
    Relays->show(Run, step, state, change);
}
