#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

class QRandomGenerator;

// The relay through the school's MQTT broker, in pure functions: the broker's address, the room,
// the topics and the order of the messages (docs/relay.md). Qt Core only: the program reads the
// command line with these, and the share module publishes with them.
namespace RelayTopics
{
constexpr quint16 DefaultPort = 443;

// wss://[USER@]HOST[:PORT][/PATH]; host, port and path as Paho is given them.
struct Broker {
    QString user; // empty when the address names none
    QString host;
    quint16 port = DefaultPort;
    QString path = QStringLiteral("/");
    bool isValid() const { return !host.isEmpty(); }
    // The address Paho connects to and the page is given: wss://HOST:PORT/PATH, no user.
    QString url() const;
};
// The broker of an address, or an invalid one and in why the reason (in English, for the command
// line).
Broker ParseBroker(const QString &address, QString *why = nullptr);

// A broker user name the topics can carry: [A-Za-z0-9._-]{1,64}.
bool ValidUser(const QString &user);

// A new room: 72 bits from random, as 12 characters of base64url.
QString NewRoom(QRandomGenerator &random);
bool ValidRoom(const QString &room);

// digit-sum-lesson/<user>/<room>/
QString Base(const QString &user, const QString &room);

// The follower page on the broker's own host, unless the settings name another.
QString DefaultPage(const QString &brokerHost);
// The page's address for pupils: page?broker=<wss-url>&room=<user>/<room>.
QUrl PupilAddress(const QString &page, const Broker &broker, const QString &room);

QByteArray Here();
QByteArray Gone();

// One message to publish: its topic below the room's base, its payload, whether it is retained
// (an empty retained payload clears the topic). All at QoS 1.
struct Message {
    QString topic;
    QByteArray payload;
    bool retained;
    bool operator==(const Message &other) const
    {
        return topic == other.topic && payload == other.payload && retained == other.retained;
    }
};
// On every connect: the lesson, the run so far, then that the teacher is here.
QList<Message> OnConnect(const QByteArray &lesson, const QByteArray &run);
// At every change: the run with the new state last (a late joiner's whole run), then the state.
QList<Message> OnChange(const QByteArray &run, const QByteArray &state);
// A clean stop: gone, then every retained topic of the room cleared.
QList<Message> OnStop();
// The Will, left with the broker at connect: gone, retained.
Message Will();
} // namespace RelayTopics
