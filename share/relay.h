#pragma once

#include "feed.h"
#include "lessonstate.h"
#include "relaytopics.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class QTimer;
struct RelayLink;

// The lesson relayed through the school's MQTT broker (docs/relay.md): the classroom feed's very
// messages, published to one room's topics for pupils anywhere. The network is Paho's, on its own
// thread; everything it reports comes to this object's thread as a queued call, and nothing here
// waits for the network, except a stopping relay's last second when the program ends.
class Relay : public QObject
{
    Q_OBJECT

public:
    enum class Status {
        Off,
        Connecting,
        Connected,
        BadLogin,       // the broker refused the user name or password
        Unreachable,    // no connection (detail: why); tried again
        BadCertificate, // the server's certificate did not verify
        Unavailable,    // this build has no relay
    };
    Q_ENUM(Status)

    struct Options {
        RelayTopics::Broker broker; // with its user
        QString password;
        QString caFile; // empty: the system's certificates
    };

    // Whether this build can relay at all (the Windows build has no MQTT client).
    static bool Available();

    Relay(const QByteArray &lesson, QObject *parent = nullptr);
    ~Relay() override;

    // A new room each time, with the run shown so far.
    void start(const Options &options);
    // The run another relay was shown, for this one to go on from.
    void takeRun(const Relay &other) { SoFar = other.SoFar; }
    // As the classroom share's server is told each change: the state at index step of the run.
    void show(int run, int step, const QByteArray &state, LessonChange change);
    // Gone, the room's retained messages cleared, and the connection closed, in the background;
    // finished() follows within about a second.
    void stop();
    bool isOn() const { return Status_ != Status::Off && Status_ != Status::Unavailable; }

    Status status() const { return Status_; }
    QString detail() const { return Detail; }
    QString room() const { return Room; }
    RelayTopics::Broker broker() const { return Options_.broker; }

signals:
    void statusChanged(Relay::Status status, const QString &detail);
    // A stopped relay's connection is closed (or given up after a second).
    void finished();

private:
    friend struct RelayLink;
    void Connect();
    void Connected();
    void Failed(int code);
    void Lost();
    void Closed();
    void Publish(const QList<RelayTopics::Message> &messages);
    void SetStatus(Status status, const QString &detail = {});
    void Release();

    QByteArray Lesson;
    Options Options_;
    QString Room;
    Feed::RunSoFar SoFar; // the run so far, published whole for those who join
    Status Status_ = Status::Off;
    QString Detail;
    bool Online = false;
    int RetryMs = 1000;
    QTimer *Retry;
    QTimer *GiveUp;
    RelayLink *Link = nullptr;
};
