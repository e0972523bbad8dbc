#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class QHttpServer;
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
        qint64 requestBytes = 16 * 1024;  // what a connection may send before it follows
        int requestMs = 10'000;           // how long it may take to ask for the page or the feed
        qint64 backlogBytes = 512 * 1024; // unsent data a follower may fall behind by
        int pingMs = 10'000;              // how often a follower is asked whether it is there
        int silentMs = 30'000;            // after this long without an answer, it is not
    };

    explicit ShareServer(const Limits &limits, QObject *parent = nullptr);
    ~ShareServer() override;

    // The page's files by path ("/", "/follower.js", ...): their type and contents.
    struct File {
        QByteArray type, contents;
    };
    void setFiles(const QHash<QString, File> &files) { Files = files; }

public slots:
    // On every address, the loopback address included. Port 0 takes any free port; with
    // tryFurther, a port in use is followed by the next few.
    void listen(quint16 port, bool tryFurther);
    void setLesson(const QByteArray &message) { LessonMessage = message; }
    // The state at index step of run: the run's later states are gone, and every follower gets
    // it.
    void show(int run, int step, const QByteArray &state);

signals:
    void listening(quint16 port);
    void failed(const QString &reason);
    void followersChanged(int count);

private:
    void TakeFollowers();
    void Drop(QWebSocket *follower);
    void Send(QWebSocket *follower, const QString &message);
    void Ping();

    Limits Bounds;
    QHash<QString, File> Files;
    QHttpServer *Http = nullptr;
    BoundedTcpServer *Tcp = nullptr;
    QTimer *Pinger = nullptr;
    QList<QWebSocket *> Followers;
    QHash<QWebSocket *, qint64> LastHeard; // ms since the epoch
    QByteArray LessonMessage;
    int Run = 0;
    QList<QByteArray> States; // the run so far
};
