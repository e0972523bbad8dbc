// A build without an MQTT client (the Windows build): the relay only says it is not there.
#include "relay.h"

#include <QTimer>

struct RelayLink {
};

bool Relay::Available()
{
    return false;
}

Relay::Relay(const QByteArray &lesson, QObject *parent)
    : QObject(parent), Lesson(lesson), Retry(nullptr), GiveUp(nullptr)
{
}

Relay::~Relay() = default;

void Relay::start(const Options &options)
{
    Options_ = options;
    SetStatus(Status::Unavailable);
}

void Relay::show(int, int, const QByteArray &, LessonChange) {}

void Relay::stop()
{
    SetStatus(Status::Off);
    emit finished();
}

void Relay::SetStatus(Status status, const QString &detail)
{
    Status_ = status;
    Detail = detail;
    emit statusChanged(status, detail);
}

// Never called here.
void Relay::Connect() {}
void Relay::Connected() {}
void Relay::Failed(int) {}
void Relay::Lost() {}
void Relay::Closed() {}
void Relay::Publish(const QList<RelayTopics::Message> &) {}
void Relay::Release() {}
