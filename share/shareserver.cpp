#include "shareserver.h"

#include "feed.h"
#include "platform.h"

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

#if LESSON_PLATFORM(HTTP_HEADERS)
#include <QHttpHeaders>
#endif
#if LESSON_PLATFORM(UPGRADE_VERIFIER)
#include <QHttpServerWebSocketUpgradeResponse>
#endif

#include <algorithm>
#include <memory>
#include <type_traits>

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
    QHash<QString, int> byAddress;  // open connections from each device's address
    QHash<QString, Guard *> guards; // by the peer's address and port
    QList<Guard *> waiting;         // the connections that do not follow yet, the oldest first
};

// Lives as a child of its connection's socket and so ends with it, however the socket ends:
// closed by us, by the client, or taken over by the WebSocket code, which rewires its signals.
struct Guard : QObject {
    Guard(QTcpSocket *socket, QString key, QString address, std::shared_ptr<Ledger> ledger)
        : QObject(socket), Key(std::move(key)), Address(std::move(address)), Book(std::move(ledger))
    {
        ++Book->open;
        ++Book->byAddress[Address];
        Book->guards.insert(Key, this);
        Book->waiting.append(this);
    }
    ~Guard() override
    {
        countOut();
        if (Book->guards.value(Key) == this)
            Book->guards.remove(Key);
        Book->waiting.removeOne(this);
    }
    // Once only, whether it was closed to make room (its socket lingers until deleted) or ended.
    void countOut()
    {
        if (!Counted)
            return;
        Counted = false;
        --Book->open;
        if (--Book->byAddress[Address] <= 0)
            Book->byAddress.remove(Address);
    }
    QString Key, Address;
    std::shared_ptr<Ledger> Book;
    qint64 Received = 0;
    bool Follower = false;
    bool Counted = true;
};

// The Qt versions differ in how a response gets its headers.
void AddHeaders(QHttpServerResponse &response)
{
    const std::pair<QByteArray, QByteArray> headers[] = {
        {QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache")},
        {QByteArrayLiteral("X-Content-Type-Options"), QByteArrayLiteral("nosniff")},
        {QByteArrayLiteral("Referrer-Policy"), QByteArrayLiteral("no-referrer")},
    };
#if LESSON_PLATFORM(HTTP_HEADERS)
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

// How a route's handler that answers by itself gets the responder.
using Responder = std::conditional_t<Platform::ResponderByLvalue, QHttpServerResponder &,
                                     QHttpServerResponder &&>;
} // namespace

// Accepts connections up to a bound, and from one address up to its share of it, and gives each
// one a deadline and a budget for its request. At a bound, the oldest connection that does not
// follow yet makes room for the newcomer (at an address's share, that address's own): a newcomer
// may be a pupil, and whoever holds connections open must not keep the class out. Followers are
// never closed for room.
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

    // The connection's own socket, under the WebSocket that has taken it over.
    QTcpSocket *socketOf(const QHostAddress &address, quint16 port) const
    {
        Guard *guard = Book->guards.value(PeerKey(address, port));
        return guard ? qobject_cast<QTcpSocket *>(guard->parent()) : nullptr;
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        const QString address = ShareServer::AddressKey(socket->peerAddress());
        if ((Book->byAddress.value(address) >= Bounds.connectionsPerAddress &&
             !MakeRoom(&address)) ||
            (Book->open >= Bounds.connections && !MakeRoom(nullptr))) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        auto *guard =
            new Guard(socket, PeerKey(socket->peerAddress(), socket->peerPort()), address, Book);
        // What the socket holds for the parser at once; the parser keeps its own bounds.
        socket->setReadBufferSize(Bounds.requestBytes);
        // Every write goes out at once (Qt leaves Nagle's algorithm on): a state must not wait
        // behind a segment not yet acknowledged, lost or held by a delayed ACK; and a trailer
        // (below) must leave in a segment of its own.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Connected before the HTTP server's own slot, so it counts each arrival first. A
        // connection that has used its whole budget without a request has nothing left to send.
        connect(socket, &QTcpSocket::readyRead, guard, [socket, guard, this] {
            if (guard->Follower)
                return;
            // Every request starts with its method's capitals; anything else (a TLS hello, for
            // one) would otherwise wait for its deadline unanswered.
            char first = 0;
            if (guard->Received == 0 && socket->peek(&first, 1) == 1 &&
                (first < 'A' || first > 'Z')) {
                socket->abort();
                return;
            }
            guard->Received += socket->bytesAvailable();
            if (guard->Received >= Bounds.requestBytes)
                socket->abort();
        });
        QTimer::singleShot(Bounds.requestMs, guard, [socket, guard] {
            if (!guard->Follower)
                socket->abort();
        });
        addPendingConnection(socket);
    }

private:
    // Closes the oldest waiting connection, from address if given.
    bool MakeRoom(const QString *address)
    {
        for (Guard *guard : std::as_const(Book->waiting)) {
            if (address && guard->Address != *address)
                continue;
            Book->waiting.removeOne(guard);
            guard->countOut();
            if (auto *old = qobject_cast<QTcpSocket *>(guard->parent()))
                old->abort();
            return true;
        }
        return false;
    }

    ShareServer::Limits Bounds;
    std::shared_ptr<Ledger> Book = std::make_shared<Ledger>();
};

QString ShareServer::AddressKey(const QHostAddress &address)
{
    bool ipv4 = false;
    const quint32 four = address.toIPv4Address(&ipv4);
    if (ipv4)
        return QHostAddress(four).toString();
    QHostAddress plain(address);
    plain.setScopeId(QString());
    return plain.toString();
}

ShareServer::ShareServer(const Limits &limits, QObject *parent) : QObject(parent), Bounds(limits) {}

ShareServer::~ShareServer()
{
    // The followers first (and those let go or refused, whose sockets linger until they close):
    // closing them tells their pages the teacher has gone.
    const QList<QWebSocket *> sockets =
        findChildren<QWebSocket *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWebSocket *follower : sockets) {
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
#if LESSON_PLATFORM(UPGRADE_VERIFIER)
    // Qt 6.8 upgrades only what a verifier accepts: the feed's path alone.
    Http->addWebSocketUpgradeVerifier(this, [](const QHttpServerRequest &request) {
        return request.url().path() == FeedPath ? QHttpServerWebSocketUpgradeResponse::accept()
                                                : QHttpServerWebSocketUpgradeResponse::deny();
    });
#endif
    connect(Http, &QHttpServer::newWebSocketConnection, this, &ShareServer::TakeFollowers);
    Http->bind(Tcp);

    Pinged[0] = Pinged[1] = Now();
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
        // Closed meanwhile (to make room, or by its client) before it was taken: its end has
        // been signalled already, and it would hold a place until its silence let it go.
        if (follower->state() != QAbstractSocket::ConnectedState) {
            follower->deleteLater();
            continue;
        }
        connect(follower, &QWebSocket::disconnected, this, [this, follower] { Drop(follower); });
        if (follower->requestUrl().path() != FeedPath) {
            follower->abort();
            continue;
        }
        // Counted from the socket's own peer: nothing the client says decides it.
        const QString address = AddressKey(follower->peerAddress());
        const auto fromThere =
            std::count_if(Hearing.cbegin(), Hearing.cend(),
                          [&](const Heard &heard) { return heard.address == address; });
        if (fromThere >= Bounds.perAddress) {
            Refuse(follower, Feed::Refusal::Device);
            continue;
        }
        if (Followers.size() >= Bounds.followers) {
            Refuse(follower, Feed::Refusal::Class);
            continue;
        }
        Tcp->markFollower(follower->peerAddress(), follower->peerPort());
        // A page sends nothing but answers to pings; anything larger is not a page, whether it
        // comes in one frame or in many.
        follower->setMaxAllowedIncomingFrameSize(quint64(Bounds.messageBytes));
        follower->setMaxAllowedIncomingMessageSize(quint64(Bounds.messageBytes));
        connect(follower, &QWebSocket::pong, this,
                [this, follower] { HeardFrom(follower, 0, true); });
        connect(follower, &QWebSocket::textFrameReceived, this,
                [this, follower](const QString &frame, bool last) {
                    HeardFrom(follower, frame.size(), last);
                });
        connect(follower, &QWebSocket::binaryFrameReceived, this,
                [this, follower](const QByteArray &frame, bool last) {
                    HeardFrom(follower, frame.size(), last);
                });
        Followers.append(follower);
        Hearing.insert(
            follower,
            Heard{address, Now(), 0, Tcp->socketOf(follower->peerAddress(), follower->peerPort())});
        Send(follower, QString::fromUtf8(LessonMessage));
        Send(follower, QString::fromUtf8(SoFar.message()));
        // The upgrade's answer and both messages in one segment, then the trailer.
        follower->flush();
        Trail(follower);
        Counted();
    }
}

// Told why before it counts; its connection ends as any other that does not follow.
void ShareServer::Refuse(QWebSocket *follower, Feed::Refusal why)
{
    follower->sendTextMessage(QString::fromUtf8(Feed::Full(why)));
    follower->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("full"));
}

void ShareServer::HeardFrom(QWebSocket *follower, qint64 frameBytes, bool last)
{
    const auto heard = Hearing.find(follower);
    if (heard == Hearing.end())
        return;
    heard->last = Now();
    heard->messageBytes += frameBytes;
    if (heard->messageBytes > Bounds.messageBytes)
        follower->abort();
    else if (last)
        heard->messageBytes = 0;
}

void ShareServer::Counted()
{
    emit followersChanged(int(Followers.size()));
    const bool full = Followers.size() >= Bounds.followers;
    if (full != Full) {
        Full = full;
        emit classFull(full);
    }
}

void ShareServer::Drop(QWebSocket *follower)
{
    Hearing.remove(follower);
    if (Followers.removeOne(follower))
        Counted();
    follower->deleteLater();
}

// No longer counted from now on, whenever its connection actually ends.
void ShareServer::LetGo(QWebSocket *follower, bool silent)
{
    Hearing.remove(follower);
    Followers.removeOne(follower);
    if (silent)
        follower->abort(); // its link has gone: nothing would reach it
    else
        follower->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("room"));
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

void ShareServer::show(int run, int step, const QByteArray &state, LessonChange change)
{
    step = SoFar.show(run, step, state);
    const QString message = QString::fromUtf8(Feed::Step(SoFar.run, step, state, change));
    const QList<QWebSocket *> followers = Followers; // a slow one may be dropped meanwhile
    // Each state out to every follower first, then each one's trailer.
    for (QWebSocket *follower : followers) {
        Send(follower, message);
        follower->flush();
    }
    for (QWebSocket *follower : followers)
        Trail(follower);
}

// After a message that is out, a segment of its own that carries nothing: a pong no one asked for,
// which a client does not answer. When a message's segment is lost on a lossy link, the
// acknowledgement of this later one lets TCP see the loss and send it again within a round trip,
// instead of after the probe timer a lone segment waits for (twice the round trip, plus 200 ms).
// Written to the connection's own socket, as a whole frame between QWebSocket's whole frames.
void ShareServer::Trail(QWebSocket *follower)
{
    const auto heard = Hearing.constFind(follower);
    if (heard != Hearing.cend() && heard->tcp &&
        follower->state() == QAbstractSocket::ConnectedState)
        heard->tcp->write("\x8a\x00", 2);
}

// The message keeps a page's link busy (it takes a link as lost after a few seconds of nothing),
// the ping frame gets an answer from any WebSocket client.
void ShareServer::Ping()
{
    const qint64 now = Now();
    Pinged[1] = Pinged[0];
    Pinged[0] = now;
    const QString alive = QString::fromUtf8(Feed::Alive());
    const QList<QWebSocket *> followers = Followers;
    bool gone = false;
    for (QWebSocket *follower : followers) {
        const auto heard = Hearing.constFind(follower);
        if (heard == Hearing.cend())
            continue;
        if (now - heard->last > Bounds.silentMs) {
            LetGo(follower, true);
            gone = true;
            continue;
        }
        Send(follower, alive);
        if (follower->state() == QAbstractSocket::ConnectedState)
            follower->ping();
    }
    if (gone)
        Counted();
}

// "Within the last ping interval" is since the ping before the latest: a follower that answers
// every ping has been heard from since then, whenever the teacher asks, even while the answer to
// the latest one is still on its way.
void ShareServer::makeRoom()
{
    QHash<QString, QWebSocket *> newest;
    for (QWebSocket *follower : std::as_const(Followers))
        newest.insert(Hearing.value(follower).address, follower);
    QList<QWebSocket *> leaving;
    for (QWebSocket *follower : std::as_const(Followers)) {
        const Heard heard = Hearing.value(follower);
        if (heard.last < Pinged[1] || newest.value(heard.address) != follower)
            leaving.append(follower);
    }
    for (QWebSocket *follower : std::as_const(leaving))
        LetGo(follower, false);
    if (!leaving.isEmpty())
        Counted();
}

void ShareServer::stop()
{
    if (Pinger)
        Pinger->stop();
    if (Tcp)
        Tcp->close();
    const QString stopped = QString::fromUtf8(Feed::Stopped());
    const QList<QWebSocket *> followers = Followers;
    for (QWebSocket *follower : followers) {
        if (follower->state() != QAbstractSocket::ConnectedState)
            continue;
        // Close writes its frame out at once, so the page hears both before the socket goes.
        follower->sendTextMessage(stopped);
        follower->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("stopped"));
    }
}
