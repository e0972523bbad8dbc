#include "shareserver.h"

#include "feed.h"

#include <QDateTime>
#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QtGlobal>

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QHttpHeaders>
#include <QHttpServerWebSocketUpgradeResponse>
#endif

#include <memory>

namespace
{
QString PeerKey(const QHostAddress &address, quint16 port)
{
    return address.toString() + u'#' + QString::number(port);
}

qint64 Now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

struct Guard;
// The open connections, shared by the server and each connection's guard: a socket may outlive
// the server that accepted it (the HTTP server adopts them, and Qt 6.8's deletes them last).
struct Ledger {
    int open = 0;
    QHash<QString, Guard *> guards; // by the peer's address and port
    QList<Guard *> waiting;         // the connections that do not follow yet, the oldest first
};

// Lives as a child of its connection's socket and so ends with it, however the socket ends:
// closed by us, by the client, or taken over by the WebSocket code, which rewires its signals.
struct Guard : QObject {
    Guard(QTcpSocket *socket, QString key, std::shared_ptr<Ledger> ledger)
        : QObject(socket), Key(std::move(key)), Book(std::move(ledger))
    {
        ++Book->open;
        Book->guards.insert(Key, this);
        Book->waiting.append(this);
    }
    ~Guard() override
    {
        if (!Evicted)
            --Book->open;
        if (Book->guards.value(Key) == this)
            Book->guards.remove(Key);
        Book->waiting.removeOne(this);
    }
    QString Key;
    std::shared_ptr<Ledger> Book;
    qint64 Received = 0;
    bool Follower = false;
    bool Evicted = false; // closed to make room, and no longer counted
};

// The Qt versions differ in how a response gets its headers.
void AddHeaders(QHttpServerResponse &response)
{
    const std::pair<QByteArray, QByteArray> headers[] = {
        {QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache")},
        {QByteArrayLiteral("X-Content-Type-Options"), QByteArrayLiteral("nosniff")},
        {QByteArrayLiteral("Referrer-Policy"), QByteArrayLiteral("no-referrer")},
    };
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QHttpHeaders all = response.headers();
    for (const auto &[name, value] : headers)
        all.append(name, value);
    response.setHeaders(std::move(all));
#else
    for (const auto &[name, value] : headers)
        response.setHeader(name, value);
#endif
}

const QString FeedPath = QStringLiteral("/feed");

// A route's handler that answers by itself gets the responder by rvalue in Qt 6.4, by lvalue
// later.
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
using Responder = QHttpServerResponder &;
#else
using Responder = QHttpServerResponder &&;
#endif
} // namespace

// Accepts connections up to a bound and gives each one a deadline and a budget for its request.
// At the bound, the oldest connection that does not follow yet makes room for the newcomer: a
// newcomer may be a pupil, and whoever holds connections open must not keep the class out.
// Followers are never closed for room.
class BoundedTcpServer : public QTcpServer
{
public:
    BoundedTcpServer(const ShareServer::Limits &limits, QObject *parent)
        : QTcpServer(parent), Bounds(limits)
    {
    }

    void markFollower(const QHostAddress &address, quint16 port)
    {
        if (Guard *guard = Book->guards.value(PeerKey(address, port))) {
            guard->Follower = true;
            Book->waiting.removeOne(guard);
        }
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        if (Book->open >= Bounds.connections) {
            if (Book->waiting.isEmpty()) {
                socket->abort();
                socket->deleteLater();
                return;
            }
            Guard *oldest = Book->waiting.takeFirst();
            oldest->Evicted = true;
            --Book->open;
            if (auto *old = qobject_cast<QTcpSocket *>(oldest->parent()))
                old->abort();
        }
        auto *guard = new Guard(socket, PeerKey(socket->peerAddress(), socket->peerPort()), Book);
        // What the socket holds for the parser at once; the parser keeps its own bounds.
        socket->setReadBufferSize(Bounds.requestBytes);
        // Connected before the HTTP server's own slot, so it counts each arrival first.
        connect(socket, &QTcpSocket::readyRead, guard, [socket, guard, this] {
            if (guard->Follower)
                return;
            guard->Received += socket->bytesAvailable();
            if (guard->Received > Bounds.requestBytes)
                socket->abort();
        });
        QTimer::singleShot(Bounds.requestMs, guard, [socket, guard] {
            if (!guard->Follower)
                socket->abort();
        });
        addPendingConnection(socket);
    }

private:
    ShareServer::Limits Bounds;
    std::shared_ptr<Ledger> Book = std::make_shared<Ledger>();
};

ShareServer::ShareServer(const Limits &limits, QObject *parent) : QObject(parent), Bounds(limits) {}

ShareServer::~ShareServer()
{
    // The followers first: closing them tells their pages the teacher has gone.
    for (QWebSocket *follower : std::as_const(Followers)) {
        follower->disconnect(this);
        follower->abort();
        delete follower;
    }
}

void ShareServer::listen(quint16 port, bool tryFurther)
{
    Http = new QHttpServer(this);
    Tcp = new BoundedTcpServer(Bounds, this);
    Tcp->setMaxPendingConnections(Bounds.connections);
    Tcp->setListenBacklogSize(128);
    bool ok = Tcp->listen(QHostAddress::Any, port);
    for (int further = 1; !ok && tryFurther && port && further <= 10; ++further)
        ok = Tcp->listen(QHostAddress::Any, quint16(port + further));
    if (!ok) {
        emit failed(Tcp->errorString());
        return;
    }

    for (auto it = Files.cbegin(); it != Files.cend(); ++it) {
        const File file = it.value();
        Http->route(it.key(), QHttpServerRequest::Method::Get, [file] {
            QHttpServerResponse response(file.type, file.contents);
            AddHeaders(response);
            return response;
        });
    }
    // The feed's path as a route: Qt 6.4 upgrades to a WebSocket only what a route takes, and
    // then the route must write nothing. A plain request for it is not found.
    Http->route(FeedPath, QHttpServerRequest::Method::Get,
                [](const QHttpServerRequest &request, Responder responder) {
                    if (request.value(QByteArrayLiteral("upgrade"))
                            .compare(QByteArrayLiteral("websocket"), Qt::CaseInsensitive) != 0)
                        responder.write(QHttpServerResponder::StatusCode::NotFound);
                });
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // Qt 6.8 upgrades only what a verifier accepts: the feed's path alone.
    Http->addWebSocketUpgradeVerifier(this, [](const QHttpServerRequest &request) {
        return request.url().path() == FeedPath ? QHttpServerWebSocketUpgradeResponse::accept()
                                                : QHttpServerWebSocketUpgradeResponse::deny();
    });
#endif
    connect(Http, &QHttpServer::newWebSocketConnection, this, &ShareServer::TakeFollowers);
    Http->bind(Tcp);

    Pinger = new QTimer(this);
    Pinger->setInterval(Bounds.pingMs);
    connect(Pinger, &QTimer::timeout, this, &ShareServer::Ping);
    Pinger->start();
    emit listening(Tcp->serverPort());
}

void ShareServer::TakeFollowers()
{
    while (Http->hasPendingWebSocketConnections()) {
        QWebSocket *follower = Http->nextPendingWebSocketConnection().release();
        if (!follower)
            break;
        follower->setParent(this);
        connect(follower, &QWebSocket::disconnected, this, [this, follower] { Drop(follower); });
        if (follower->requestUrl().path() != FeedPath) {
            follower->abort();
            continue;
        }
        if (Followers.size() >= Bounds.followers) {
            follower->sendTextMessage(QString::fromUtf8(Feed::Full()));
            follower->close();
            continue;
        }
        Tcp->markFollower(follower->peerAddress(), follower->peerPort());
        // A page sends nothing but answers to pings; anything larger is not a page.
        follower->setMaxAllowedIncomingFrameSize(1024);
        follower->setMaxAllowedIncomingMessageSize(1024);
        connect(follower, &QWebSocket::pong, this,
                [this, follower] { LastHeard[follower] = Now(); });
        connect(follower, &QWebSocket::textMessageReceived, this,
                [this, follower] { LastHeard[follower] = Now(); });
        Followers.append(follower);
        LastHeard[follower] = Now();
        Send(follower, QString::fromUtf8(LessonMessage));
        Send(follower, QString::fromUtf8(Feed::Run(Run, States)));
        emit followersChanged(int(Followers.size()));
    }
}

void ShareServer::Drop(QWebSocket *follower)
{
    LastHeard.remove(follower);
    if (Followers.removeOne(follower))
        emit followersChanged(int(Followers.size()));
    follower->deleteLater();
}

// A follower that does not read what it is sent is let go, rather than kept in memory.
void ShareServer::Send(QWebSocket *follower, const QString &message)
{
    if (follower->bytesToWrite() > Bounds.backlogBytes) {
        follower->abort();
        return;
    }
    follower->sendTextMessage(message);
}

void ShareServer::show(int run, int step, const QByteArray &state)
{
    if (run != Run) {
        Run = run;
        States.clear();
    }
    step = qBound(0, step, int(States.size()));
    States.resize(step);
    States.append(state);
    const QString message = QString::fromUtf8(Feed::Step(Run, step, state));
    const QList<QWebSocket *> followers = Followers; // a slow one may be dropped meanwhile
    for (QWebSocket *follower : followers)
        Send(follower, message);
}

void ShareServer::Ping()
{
    const qint64 now = Now();
    const QList<QWebSocket *> followers = Followers;
    for (QWebSocket *follower : followers) {
        if (now - LastHeard.value(follower, now) > Bounds.silentMs)
            follower->abort();
        else
            follower->ping();
    }
}
