#include "classroomshare.h"

#include "feed.h"
#include "shareserver.h"
#include "sharewindow.h"

#include <QFile>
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
    };
}
} // namespace

static void InitShareResources()
{
    Q_INIT_RESOURCE(sharepage);
}

ClassroomShare::ClassroomShare(QWidget *lessonWindow, const QStringList &code)
    : QObject(lessonWindow), LessonWindow(lessonWindow), Code(code)
{
    InitShareResources();
}

ClassroomShare::~ClassroomShare()
{
    stop();
}

void ClassroomShare::start(quint16 port, bool tryFurther, const QList<LessonState> &run,
                           const LessonState &current, LessonChange currentChange)
{
    if (isOn())
        return;
    Server = new ShareServer(ShareServer::Limits{}, this);
    Server->setFiles(PageFiles());
    Server->setLesson(Feed::Lesson(Code));
    connect(Server, &ShareServer::listening, this, [this](quint16 port) {
        Port = port;
        if (Window)
            Window->showListening(port);
        emit started(port);
    });
    connect(Server, &ShareServer::failed, this, [this](const QString &reason) {
        if (Window)
            Window->showFailure(reason);
        emit failed(reason);
    });
    connect(Server, &ShareServer::followersChanged, this, [this](int count) {
        Followers = count;
        if (Window)
            Window->showFollowers(count);
        emit followersChanged(count);
    });

    // The run so far, as a pupil who joins now sees it.
    ++Run;
    Steps = 0;
    for (const LessonState &state : run)
        Publish(Steps, Feed::State(state, state.nextStep != 0, false));
    if (currentChange == LessonChange::Asking || currentChange == LessonChange::Ended ||
        run.isEmpty())
        Publish(Steps,
                Feed::State(current, current.nextStep != 0 && currentChange != LessonChange::Ended,
                            currentChange == LessonChange::Asking));

    if (!Window) {
        Window = new ShareWindow(LessonWindow);
        connect(Window, &ShareWindow::closed, this, &ClassroomShare::stop);
    }
    Window->showStarting();
    Window->place();
    Window->show();

    Server->listen(port, tryFurther);
}

void ClassroomShare::stop()
{
    if (!isOn())
        return;
    // The port closes with it, and every follower's connection.
    delete Server;
    Server = nullptr;
    Port = 0;
    Followers = 0;
    if (Window)
        Window->hide();
    emit stopped();
}

void ClassroomShare::lessonChanged(LessonChange change, const LessonState &state, int step)
{
    if (!isOn())
        return;
    if (change == LessonChange::Step && step == 0) {
        ++Run;
        Steps = 0;
    }
    if (change == LessonChange::Ended)
        step = Steps;
    const bool running = state.nextStep != 0 && change != LessonChange::Ended;
    Publish(step, Feed::State(state, running, change == LessonChange::Asking));
}

void ClassroomShare::Publish(int step, const QByteArray &state)
{
    Steps = step + 1;
    Server->show(Run, step, state);
}
