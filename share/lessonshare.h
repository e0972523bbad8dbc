#pragma once

#include "lessonstate.h"
#include "platform.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QtGlobal>

#include <functional>

class QKeySequence;
class QWidget;

// The classroom share as the lesson's window sees it. The share itself (its server, feed and
// window, with Qt Network, WebSockets, HTTP Server and the QR code) is a module of its own, loaded
// only when the teacher first shares the lesson: a lesson never shared starts without any of it.
class LessonShare
{
public:
    // Whether this build can share at all (a web page cannot listen on a network).
    static constexpr bool Available = Platform::Listens;
    static constexpr quint16 DefaultPort = 8421;

    virtual ~LessonShare() = default;

    virtual bool isOn() const = 0;
    // port 0: any free port; with tryFurther, a port in use is followed by the next few. run: what
    // a follower who joins now is given, the state shown now last.
    virtual void start(quint16 port, bool tryFurther, const QList<LessonState> &run) = 0;
    virtual void stop() = 0;
    virtual void lessonChanged(LessonChange change, const LessonState &state, int step) = 0;
    // The share on, relayed through the school's broker too (docs/relay.md): address is
    // wss://USER@HOST[:PORT][/PATH]; an empty password is looked for in the keychain, else asked.
    virtual void startRelay(const QString &address, const QString &password,
                            const QString &caFile) = 0;
    // The lesson's keys, for the share's window to pass on (true: the lesson took the key).
    virtual void setLessonKeys(std::function<bool(const QKeySequence &)> keys) = 0;
    // The lesson's zoom, which the share's window follows.
    virtual void setZoom(double scale) = 0;
};

// What the module offers: the share of one lesson window, a child of that window.
class ShareModule
{
public:
    virtual ~ShareModule() = default;
    virtual LessonShare *create(QWidget *lessonWindow, const QStringList &code) = 0;
};

// The number changes whenever LessonShare or ShareModule does: Qt then refuses an older module.
#define ShareModule_iid "org.example.DigitSumLesson.ShareModule/4"
Q_DECLARE_INTERFACE(ShareModule, ShareModule_iid)
