/*
 * Defines the texts that the relay and the pupils' page must agree on: broker addresses, room
 * names, topics and messages. It does no networking and keeps no state; Relay asks for lists of
 * messages and sends them in the order given, each topic prefixed with Base. An address is parsed
 * once into a Broker, from which the connection's URL and the pupils' link are then built.
 */
#include "relaytopics.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrlQuery>

namespace
{
const QString Presence = QStringLiteral("presence");
} // namespace

QString RelayTopics::Broker::url() const
{
    const QString shownHost = host.contains(u':') ? u'[' + host + u']' : host;
    return QStringLiteral("wss://%1:%2%3").arg(shownHost).arg(port).arg(path);
}

// On failure returns a default Broker and, if why is given, the reason; on success why is left
// untouched.
RelayTopics::Broker RelayTopics::ParseBroker(const QString &address, QString *why)
{
    const auto fail = [why](const QString &reason) {
        if (why)
            *why = reason;
        return Broker{};
    };
    // QUrl would take a user's password, a query or a fragment too: none of them belongs here.
    static const QRegularExpression Form(QStringLiteral(
        R"(^wss://(?:([^@/?#:\[\]]*)@)?(\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9.-]+)(?::([0-9]{1,5}))?(/[A-Za-z0-9._~/-]*)?$)"));
    const QRegularExpressionMatch match = Form.match(address);
    if (!match.hasMatch())
        return fail(QStringLiteral("not a broker address (wss://USER@HOST[:PORT][/PATH]): %1")
                        .arg(address));
    Broker broker;
    broker.user = match.captured(1);
    // The form also lets an empty name before @ through. No other part of it admits an @, so
    // finding one here means just that.
    if (match.capturedLength(1) == 0 && address.contains(u'@'))
        return fail(QStringLiteral("no user name before @: %1").arg(address));
    if (!broker.user.isEmpty() && !ValidUser(broker.user))
        return fail(QStringLiteral("not a broker user name ([A-Za-z0-9._-], up to 64): %1")
                        .arg(broker.user));
    broker.host = match.captured(2);
    if (broker.host.startsWith(u'['))
        broker.host = broker.host.mid(1, broker.host.size() - 2);
    if (match.capturedLength(3)) {
        const uint port = match.captured(3).toUInt();
        // Five digits reach 99999, so the range is checked before narrowing: 70000 would otherwise
        // wrap to 4464.
        if (port == 0 || port > 65535)
            return fail(QStringLiteral("not a port: %1").arg(match.captured(3)));
        broker.port = quint16(port);
    }
    if (match.capturedLength(4))
        broker.path = match.captured(4);
    return broker;
}

// Leaves out /, + and #, so a name stays a single topic level and cannot act as an MQTT wildcard.
bool RelayTopics::ValidUser(const QString &user)
{
    static const QRegularExpression Form(QStringLiteral("^[A-Za-z0-9._-]{1,64}$"));
    return Form.match(user).hasMatch();
}

QString RelayTopics::NewRoom(QRandomGenerator &random)
{
    // 9 bytes are 72 bits, which base64 writes in exactly 12 characters, without padding.
    QByteArray bytes(9, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(random.bounded(256));
    // The URL alphabet writes - and _ in place of + and /, so a room fits in one topic level and
    // passes ValidRoom.
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding));
}

bool RelayTopics::ValidRoom(const QString &room)
{
    static const QRegularExpression Form(QStringLiteral("^[A-Za-z0-9_-]{12}$"));
    return Form.match(room).hasMatch();
}

// Ends with a slash, so a message's topic is simply appended: BASE/ROOM/ followed by run or
// presence.
QString RelayTopics::Base(const QString &user, const QString &room)
{
    return QStringLiteral("digit-sum-lesson/%1/%2/").arg(user, room);
}

QString RelayTopics::DefaultPage(const QString &brokerHost)
{
    const QString shownHost = brokerHost.contains(u':') ? u'[' + brokerHost + u']' : brokerHost;
    return QStringLiteral("https://%1/digit-sum-lesson/").arg(shownHost);
}

QUrl RelayTopics::PupilAddress(const QString &page, const Broker &broker, const QString &room)
{
    QUrl url(page);
    // Every reserved character encoded: the broker's address holds ':' and '/', the room a '/'.
    const auto encoded = [](const QString &value) {
        return QString::fromLatin1(QUrl::toPercentEncoding(value));
    };
    // Both values go in with one arg call. Chained calls would take the %2 of an encoded slash,
    // %2F, in the broker's address for the second place marker.
    url.setQuery(QStringLiteral("broker=%1&room=%2")
                     .arg(encoded(broker.url()), encoded(broker.user + u'/' + room)),
                 QUrl::StrictMode);
    return url;
}

QByteArray RelayTopics::Here()
{
    return QByteArrayLiteral(R"({"version":1,"type":"here"})");
}

QByteArray RelayTopics::Gone()
{
    return QByteArrayLiteral(R"({"version":1,"type":"gone"})");
}

// Presence goes last, after the lesson and the run it announces. All three are retained, so a
// pupil who joins later gets them at once.
QList<RelayTopics::Message> RelayTopics::OnConnect(const QByteArray &lesson, const QByteArray &run)
{
    return {{QStringLiteral("lesson"), lesson, true},
            {QStringLiteral("run"), run, true},
            {Presence, Here(), true}};
}

// The retained run already includes this change for those who join later; the state is for those
// subscribed now and is not retained.
QList<RelayTopics::Message> RelayTopics::OnChange(const QByteArray &run, const QByteArray &state)
{
    return {{QStringLiteral("run"), run, true}, {QStringLiteral("state"), state, false}};
}

// Gone is sent first, for the pupils present. An empty retained message then makes the broker
// forget each topic, presence included; state was never retained and needs no clearing.
QList<RelayTopics::Message> RelayTopics::OnStop()
{
    return {{Presence, Gone(), true},
            {QStringLiteral("lesson"), {}, true},
            {QStringLiteral("run"), {}, true},
            {Presence, {}, true}};
}

// The broker publishes this itself if the connection drops without a goodbye. Being retained, it
// stands until OnConnect replaces it with Here.
RelayTopics::Message RelayTopics::Will()
{
    return {Presence, Gone(), true};
}
