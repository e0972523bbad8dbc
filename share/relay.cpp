#include "relay.h"

#include "feed.h"
#include "platform.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QMutex>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <MQTTAsync.h>

#include <atomic>

namespace
{
constexpr int FirstRetryMs = 1000;
constexpr int LastRetryMs = 30000;
// How long a stop may take to say goodbye: the window's close waits no longer.
constexpr int GoodbyeMs = 1000;
} // namespace

// What Paho's thread holds of the relay: calls made there are queued to the relay's thread, or
// dropped once the relay is gone. Freed only after the client is destroyed, so that no callback
// outlives it.
struct RelayLink {
    QMutex Mutex;
    Relay *Owner;
    MQTTAsync Client = nullptr;
    std::atomic<bool> Closed{false};
    // Set by the TLS layer's error report during a connection attempt.
    std::atomic<bool> CertificateFailed{false};
    // What Paho was given, kept for the client's life.
    QByteArray Uri, ClientId, User, Password, CaFile, WillTopic, WillPayload;

    explicit RelayLink(Relay *owner) : Owner(owner) {}

    template <typename Call> void Post(Call call)
    {
        QMutexLocker lock(&Mutex);
        if (Owner)
            QMetaObject::invokeMethod(
                Owner, [owner = Owner, call] { call(owner); }, Qt::QueuedConnection);
    }

    static void OnConnected(void *context, MQTTAsync_successData *)
    {
        static_cast<RelayLink *>(context)->Post([](Relay *relay) { relay->Connected(); });
    }
    static void OnConnectFailed(void *context, MQTTAsync_failureData *response)
    {
        const int code = response ? response->code : MQTTASYNC_FAILURE;
        static_cast<RelayLink *>(context)->Post([code](Relay *relay) { relay->Failed(code); });
    }
    static void OnLost(void *context, char *)
    {
        static_cast<RelayLink *>(context)->Post([](Relay *relay) { relay->Lost(); });
    }
    static int OnMessage(void *, char *topic, int, MQTTAsync_message *message)
    {
        // Nothing is subscribed to; should anything arrive, it is dropped.
        MQTTAsync_freeMessage(&message);
        MQTTAsync_free(topic);
        return 1;
    }
    static void OnDisconnected(void *context, MQTTAsync_successData *)
    {
        auto *link = static_cast<RelayLink *>(context);
        link->Closed = true;
        link->Post([](Relay *relay) { relay->Closed(); });
    }
    static void OnDisconnectFailed(void *context, MQTTAsync_failureData *)
    {
        OnDisconnected(context, nullptr);
    }
    static int OnTlsError(const char *text, size_t length, void *context)
    {
        const QByteArray error(text, qsizetype(length));
        if (error.contains("certificate verify failed") || error.contains("certificate"))
            static_cast<RelayLink *>(context)->CertificateFailed = true;
        return 0;
    }
};

bool Relay::Available()
{
    return true;
}

Relay::Relay(const QByteArray &lesson, QObject *parent) : QObject(parent), Lesson(lesson)
{
    Retry = new QTimer(this);
    Retry->setSingleShot(true);
    connect(Retry, &QTimer::timeout, this, &Relay::Connect);
    GiveUp = new QTimer(this);
    GiveUp->setSingleShot(true);
    GiveUp->setInterval(GoodbyeMs + 200);
    connect(GiveUp, &QTimer::timeout, this, &Relay::Closed);
}

Relay::~Relay()
{
    // The program ending right after a stop: its goodbye gets the rest of its second.
    if (Link && !Link->Closed && GiveUp->isActive()) {
        const QDeadlineTimer deadline(GoodbyeMs);
        while (!Link->Closed && !deadline.hasExpired())
            QThread::msleep(10);
    }
    Release();
}

void Relay::Release()
{
    Retry->stop();
    GiveUp->stop();
    if (!Link)
        return;
    {
        QMutexLocker lock(&Link->Mutex);
        Link->Owner = nullptr;
    }
    MQTTAsync_destroy(&Link->Client);
    delete Link;
    Link = nullptr;
    Online = false;
}

void Relay::start(const Options &options)
{
    if (isOn())
        return;
    Release();
    Options_ = options;
    Room = RelayTopics::NewRoom(*QRandomGenerator::system());
    RetryMs = FirstRetryMs;

    Link = new RelayLink(this);
    const RelayTopics::Broker &broker = Options_.broker;
    const QString base = RelayTopics::Base(broker.user, Room);
    Link->Uri = broker.url().toUtf8();
    Link->ClientId = ("digit-sum-lesson-" + Room).toUtf8();
    Link->User = broker.user.toUtf8();
    Link->Password = Options_.password.toUtf8();
    // The CA file given; else the package's bundle where there is one; else none (the system's).
    QString caFile = Options_.caFile;
    if (caFile.isEmpty() && Platform::CaBundle)
        caFile = QCoreApplication::applicationDirPath() + QStringLiteral("/ca-certificates.crt");
    Link->CaFile = Platform::TlsUtf8Names ? caFile.toUtf8() : QFile::encodeName(caFile);
    const RelayTopics::Message will = RelayTopics::Will();
    Link->WillTopic = (base + will.topic).toUtf8();
    Link->WillPayload = will.payload;

    MQTTAsync_createOptions create = MQTTAsync_createOptions_initializer;
    create.MQTTVersion = MQTTVERSION_3_1_1;
    create.sendWhileDisconnected = 0; // the state is published whole on every connect instead
    if (MQTTAsync_createWithOptions(&Link->Client, Link->Uri.constData(),
                                    Link->ClientId.constData(), MQTTCLIENT_PERSISTENCE_NONE,
                                    nullptr, &create) != MQTTASYNC_SUCCESS) {
        Release();
        SetStatus(Status::Unreachable, broker.url());
        return;
    }
    MQTTAsync_setCallbacks(Link->Client, Link, &RelayLink::OnLost, &RelayLink::OnMessage, nullptr);
    SetStatus(Status::Connecting);
    Connect();
}

void Relay::Connect()
{
    if (!Link || Online)
        return;
    MQTTAsync_connectOptions options = MQTTAsync_connectOptions_initializer_ws;
    options.keepAliveInterval = 20;
    options.cleansession = 1;
    options.connectTimeout = 10;
    options.automaticReconnect = 0; // reconnected here, to say why and to publish the room again
    options.username = Link->User.constData();
    options.password = Link->Password.constData();
    MQTTAsync_willOptions will = MQTTAsync_willOptions_initializer;
    will.topicName = Link->WillTopic.constData();
    will.message = nullptr;
    will.payload.data = Link->WillPayload.constData();
    will.payload.len = int(Link->WillPayload.size());
    will.retained = 1;
    will.qos = 1;
    options.will = &will;
    MQTTAsync_SSLOptions tls = MQTTAsync_SSLOptions_initializer;
    tls.enableServerCertAuth = 1;
    tls.verify = 1; // the host name too
    // The CA file, else the system's store (OpenSSL's default paths).
    tls.trustStore = Link->CaFile.isEmpty() ? nullptr : Link->CaFile.constData();
    tls.ssl_error_cb = &RelayLink::OnTlsError;
    tls.ssl_error_context = Link;
    options.ssl = &tls;
    options.onSuccess = &RelayLink::OnConnected;
    options.onFailure = &RelayLink::OnConnectFailed;
    options.context = Link;
    Link->CertificateFailed = false;
    const int rc = MQTTAsync_connect(Link->Client, &options);
    if (rc != MQTTASYNC_SUCCESS)
        Failed(rc);
}

void Relay::Connected()
{
    if (!Link)
        return;
    Online = true;
    RetryMs = FirstRetryMs;
    SetStatus(Status::Connected);
    Publish(RelayTopics::OnConnect(Lesson, SoFar.message()));
}

void Relay::Failed(int code)
{
    if (!Link)
        return;
    Online = false;
    // MQTT 3.1.1's refusals: 4 bad user name or password, 5 not authorised.
    if (code == 4 || code == 5)
        SetStatus(Status::BadLogin);
    else if (Link->CertificateFailed)
        SetStatus(Status::BadCertificate);
    else
        SetStatus(Status::Unreachable, Options_.broker.url()); // Paho's words are English
    Retry->start(RetryMs);
    RetryMs = qMin(RetryMs * 2, LastRetryMs);
}

void Relay::Lost()
{
    if (!Link)
        return;
    Online = false;
    SetStatus(Status::Unreachable, QStringLiteral("связь прервалась"));
    Retry->start(RetryMs);
    RetryMs = qMin(RetryMs * 2, LastRetryMs);
}

void Relay::show(int run, int step, const QByteArray &state, LessonChange change)
{
    step = SoFar.show(run, step, state);
    if (Online)
        Publish(RelayTopics::OnChange(SoFar.message(), Feed::Step(SoFar.run, step, state, change)));
}

void Relay::Publish(const QList<RelayTopics::Message> &messages)
{
    const QString base = RelayTopics::Base(Options_.broker.user, Room);
    for (const RelayTopics::Message &message : messages) {
        MQTTAsync_message out = MQTTAsync_message_initializer;
        out.payload = const_cast<char *>(message.payload.constData());
        out.payloadlen = int(message.payload.size());
        out.qos = 1;
        out.retained = message.retained ? 1 : 0;
        MQTTAsync_responseOptions response = MQTTAsync_responseOptions_initializer;
        // Paho copies the topic and the payload; a failure is a lost connection, which publishes
        // the room whole again when it comes back.
        MQTTAsync_sendMessage(Link->Client, (base + message.topic).toUtf8().constData(), &out,
                              &response);
    }
}

void Relay::stop()
{
    if (!isOn())
        return;
    Retry->stop();
    SetStatus(Status::Off);
    if (!Link)
        return;
    if (!Online) {
        Release();
        emit finished();
        return;
    }
    Publish(RelayTopics::OnStop());
    MQTTAsync_disconnectOptions options = MQTTAsync_disconnectOptions_initializer;
    options.timeout = GoodbyeMs;
    options.onSuccess = &RelayLink::OnDisconnected;
    options.onFailure = &RelayLink::OnDisconnectFailed;
    options.context = Link;
    Online = false;
    if (MQTTAsync_disconnect(Link->Client, &options) != MQTTASYNC_SUCCESS) {
        Release();
        emit finished();
        return;
    }
    GiveUp->start();
}

void Relay::Closed()
{
    if (!Link || Status_ != Status::Off)
        return;
    Release();
    emit finished();
}

void Relay::SetStatus(Status status, const QString &detail)
{
    if (status == Status_ && detail == Detail)
        return;
    Status_ = status;
    Detail = detail;
    emit statusChanged(status, detail);
}
