#pragma once

#include "lessonshare.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QKeySequence;
class RelayControl;
class ShareServer;
class ShareWindow;

// The lesson shared with the class: while it is on, every change the teacher makes reaches the
// pupils' browsers through the share's server, and a small window of its own shows the address to
// type. Off until the teacher asks for it; the port is open only while it is on.
class ClassroomShare : public QObject, public LessonShare
{
    Q_OBJECT

public:
    // parent is the lesson's window, which the share window is placed beside.
    ClassroomShare(QWidget *lessonWindow, const QStringList &code);
    ~ClassroomShare() override;

    bool isOn() const override { return Server != nullptr; }
    void start(quint16 port, bool tryFurther, const QList<LessonState> &run) override;
    void stop() override;
    void startRelay(const QString &address, const QString &password,
                    const QString &caFile) override;
    RelayControl *relay() const { return Relays; }
    quint16 port() const { return Port; }
    int followers() const { return Followers; }
    // Whether every place in the class is taken.
    bool isClassFull() const { return ClassFull; }
    ShareWindow *window() const { return Window; }
    // The lesson's keys, for its share window to pass on (true: the lesson took the key).
    void setLessonKeys(std::function<bool(const QKeySequence &)> keys) override;
    // The lesson's zoom, which the share window follows.
    void setZoom(double scale) override;

public slots:
    void lessonChanged(LessonChange change, const LessonState &state, int step) override;
    // The teacher's way out of a full class: lets go the followers not heard from within the
    // last ping interval and, from a device holding more than one place, all but its newest.
    void makeRoom();

signals:
    void started(quint16 port);
    void failed(const QString &reason);
    void stopped();
    void followersChanged(int count);
    void classFull(bool full);

private:
    void Publish(int step, const QByteArray &state, LessonChange change);

    QWidget *LessonWindow;
    QStringList Code;
    ShareServer *Server = nullptr;
    ShareWindow *Window = nullptr;
    RelayControl *Relays = nullptr;
    quint16 Port = 0;
    double Zoom = 1.0;
    std::function<bool(const QKeySequence &)> LessonKeys;
    int Followers = 0;
    bool ClassFull = false;
    int Run = 0;
    int Steps = 0; // how many states the run has so far
};
