#pragma once

#include "feed.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QHostAddress;
class QHttpServer;
class QTcpSocket;
class QTimer;
class QWebSocket;
class BoundedTcpServer;

// Serves the follower page and the lesson's feed to the pupils' browsers, in the window's own
// event loop: every socket is non-blocking and every connection's cost is bounded (what it may
// send, how long it may take, how far behind it may fall), so that no pupil's connection, however
// slow or hostile, holds up the teacher's steps. (Under Wine, a program whose sockets had lived on
// a thread of their own now and then hung at its exit.) Followers are only ever sent to: nothing
// they send is acted on.
class ShareServer : public QObject
{
    Q_OBJECT

public:
    struct Limits {
        int followers = 200;              // pupils following at once
        int connections = 400;            // open connections of any kind, followers included
        int perAddress = 4;               // followers from one device's address
        int connectionsPerAddress = 16;   // open connections of any kind from one address
        qint64 requestBytes = 16 * 1024;  // what a connection may send before it follows
        int requestMs = 10'000;           // how long it may take to ask for the page or the feed
        qint64 backlogBytes = 512 * 1024; // unsent data a follower may fall behind by
        qint64 messageBytes = 1024;       // one message from a follower, however many frames
        int pingMs = 2000;                // how often a follower is asked whether it is there
        int silentMs = 8000;              // after this long without hearing from it, it is not
    };

    explicit ShareServer(const Limits &limits, QObject *parent = nullptr);
    ~ShareServer() override;

    // The page's files by path ("/", "/follower.js", ...): their type and contents.
    struct File {
        QByteArray type, contents;
    };
    void setFiles(const QHash<QString, File> &files) { Files = files; }
    int followers() const { return int(Followers.size()); }
    bool isClassFull() const { return Full; }

    // A device's address as it is counted: an IPv4 address seen through IPv6 is its IPv4 one.
    static QString AddressKey(const QHostAddress &address);

public slots:
    // On every address, the loopback address included. Port 0 takes any free port; with
    // tryFurther, a port in use is followed by the next few.
    void listen(quint16 port, bool tryFurther);
    void setLesson(const QByteArray &message) { LessonMessage = message; }
    // The state at index step of run: the run's later states are gone, and every follower gets
    // it.
    void show(int run, int step, const QByteArray &state, LessonChange change = LessonChange::Step);
    // Lets go the followers not heard from within the last ping interval and, from an address
    // holding more than one follower, all but its newest.
    void makeRoom();
    // A deliberate end: every follower is told, the port closes.
    void stop();

signals:
    void listening(quint16 port);
    void failed(const QString &reason);
    void followersChanged(int count);
    void classFull(bool full);

private:
    struct Heard {
        QString address;
        qint64 last = 0;          // ms since the epoch
        qint64 messageBytes = 0;  // of the message under way
        QPointer<QTcpSocket> tcp; // its connection, under the WebSocket
    };
    void TakeFollowers();
    void Refuse(QWebSocket *follower, Feed::Refusal why);
    void Drop(QWebSocket *follower);
    void LetGo(QWebSocket *follower, bool silent);
    void Counted();
    void Send(QWebSocket *follower, const QString &message);
    void Trail(QWebSocket *follower);
    void Ping();
    void HeardFrom(QWebSocket *follower, qint64 frameBytes, bool last);

    Limits Bounds;
    QHash<QString, File> Files;
    QHttpServer *Http = nullptr;
    BoundedTcpServer *Tcp = nullptr;
    QTimer *Pinger = nullptr;
    QList<QWebSocket *> Followers; // the oldest first
    QHash<QWebSocket *, Heard> Hearing;
    qint64 Pinged[2] = {0, 0}; // the latest ping and the one before it
    bool Full = false;
    QByteArray LessonMessage;
    Feed::RunSoFar SoFar;
};
