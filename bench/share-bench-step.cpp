// The teacher's step (DoStep and the repaint of what it changed) with the lesson not shared and
// shared with 40 followers, in alternating rounds, and the time from DoStep to the last follower's
// receipt of that state. The followers are WebSocket clients of this process on a thread of their
// own, on the loopback address. Prints figures; asserts nothing about time.
#include "../tests/window/testform.h"
#include "classroomshare.h"
#include "feed.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QThread>
#include <QWebSocket>
#include <QtPlugin>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

// The share's module linked in, as the loader finds it before any file.
Q_IMPORT_PLUGIN(ClassroomSharePlugin)

namespace
{

qint64 NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void StepInTheLoop(TestForm &form)
{
    if (form.NextStep == 40 || form.NextStep == 0) {
        form.x_n = 2147483647;
        form.NextStep = 30;
    }
    form.DoStep();
    QCoreApplication::sendPostedEvents();
}

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::size_t(p * double(values.size() - 1) + 0.5)];
}

// Pupils' pages on a thread of their own: each stamps the arrival of every state message. Each
// connects from a loopback address of its own, as pupils' devices do (the server takes only a few
// followers from one device's address), so each is a socket that speaks the feed's side of
// WebSocket itself: it asks for the feed, answers pings and reads the server's unmasked frames.
class Pupils : public QObject
{
public:
    void open(quint16 port, int count)
    {
        for (int i = 0; i < count; ++i) {
            auto *socket = new QTcpSocket(this);
            auto *buffer = new QByteArray;
            connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
            connect(socket, &QTcpSocket::connected, socket, [socket] {
                socket->write(QByteArrayLiteral(
                    "GET /feed HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                    "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                    "Sec-WebSocket-Version: 13\r\n\r\n"));
            });
            connect(socket, &QTcpSocket::readyRead, socket,
                    [this, socket, buffer] { Read(socket, *buffer); });
            socket->bind(
                QHostAddress(QStringLiteral("127.0.%1.%2").arg(1 + i / 250).arg(2 + i % 250)));
            socket->connectToHost(QHostAddress::LocalHost, port);
        }
    }
    void close() { qDeleteAll(findChildren<QTcpSocket *>()); }
    std::vector<qint64> take()
    {
        std::lock_guard<std::mutex> lock(Mutex);
        std::vector<qint64> all;
        all.swap(Arrivals);
        return all;
    }
    std::atomic<int> Connected{0};

private:
    void Read(QTcpSocket *socket, QByteArray &buffer)
    {
        const qint64 now = NowNs();
        const bool upgrading = !socket->property("upgraded").toBool();
        buffer += socket->readAll();
        if (upgrading) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            buffer.remove(0, end + 4);
            socket->setProperty("upgraded", true);
            ++Connected;
        }
        while (buffer.size() >= 2) {
            const int opcode = quint8(buffer[0]) & 0x0f;
            qint64 n = quint8(buffer[1]) & 0x7f;
            qsizetype head = 2;
            if (n == 126) {
                if (buffer.size() < 4)
                    return;
                n = quint8(buffer[2]) << 8 | quint8(buffer[3]);
                head = 4;
            } else if (n == 127) {
                if (buffer.size() < 10)
                    return;
                n = 0;
                for (int i = 2; i < 10; ++i)
                    n = n << 8 | quint8(buffer[i]);
                head = 10;
            }
            if (buffer.size() < head + n)
                return;
            const QByteArray payload = buffer.mid(head, n);
            buffer.remove(0, head + n);
            if (opcode == 9) { // a pong, masked (with a mask of zeros), as a client must
                QByteArray pong(1, char(0x8a));
                pong += char(0x80 | payload.size());
                pong += QByteArray(4, '\0') + payload;
                socket->write(pong);
            } else if (opcode == 1 && payload.contains("\"type\":\"state\"")) {
                std::lock_guard<std::mutex> lock(Mutex);
                Arrivals.push_back(now);
            }
        }
    }
    std::mutex Mutex;
    std::vector<qint64> Arrivals;
};

} // namespace

class ShareStepBench : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        form = showForm();
        QVERIFY(form);
        thread.start();
        pupils.moveToThread(&thread);
    }
    void cleanupTestCase()
    {
        QMetaObject::invokeMethod(
            &pupils, [this] { pupils.close(); }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
        delete form;
    }

    void stepSharedAndNot()
    {
        const int followers = qEnvironmentVariableIntValue("FOLLOWERS") > 0
                                  ? qEnvironmentVariableIntValue("FOLLOWERS")
                                  : 40;
        std::vector<double> plain, alone, shared, ratios, latencies;
        for (int round = 0; round < 15; ++round) {
            // A fresh run each round: sharing starts with the run so far, which would grow.
            NewRun();
            const double off = Median(300);
            NewRun();
            plain.push_back(off);

            form->StartSharing(0);
            auto *share = dynamic_cast<ClassroomShare *>(form->Share);
            QVERIFY(share);
            QVERIFY(QTest::qWaitFor([&] { return share->port() != 0; }, 5000));
            const quint16 port = share->port();
            // Shared with nobody yet: what the share costs the step by itself.
            alone.push_back(Median(300));
            NewRun();
            QVERIFY(share->isOn());
            pupils.Connected = 0;
            QMetaObject::invokeMethod(&pupils,
                                      [this, port, followers] { pupils.open(port, followers); });
            QVERIFY(QTest::qWaitFor([&] { return share->followers() == followers; }, 20000));
            QTest::qWait(200);
            pupils.take();

            const double on = Median(300);
            shared.push_back(on);
            ratios.push_back(on / off);

            // Spaced steps: from DoStep to the last of the followers' receipts.
            QTest::qWait(300);
            pupils.take();
            for (int i = 0; i < 5; ++i) {
                const qint64 before = NowNs();
                StepInTheLoop(*form);
                const bool all = QTest::qWaitFor(
                    [&] {
                        std::vector<qint64> got = pupils.take();
                        for (qint64 at : got)
                            latencies.push_back(double(at - before) / 1e6);
                        Pending += int(got.size());
                        return Pending >= followers;
                    },
                    5000);
                Missed += all ? 0 : followers - Pending;
                Pending = 0;
            }

            QMetaObject::invokeMethod(
                &pupils, [this] { pupils.close(); }, Qt::BlockingQueuedConnection);
            share->stop();
            QTest::qWait(100);
        }
        std::printf("STEP_OFF median_us %.1f\n", Percentile(plain, 0.5));
        std::printf("STEP_ALONE median_us %.1f\n", Percentile(alone, 0.5));
        std::printf("STEP_ON followers %d median_us %.1f\n", followers, Percentile(shared, 0.5));
        std::printf("STEP_RATIO median %.3f min %.3f max %.3f rounds %zu\n",
                    Percentile(ratios, 0.5), *std::min_element(ratios.begin(), ratios.end()),
                    *std::max_element(ratios.begin(), ratios.end()), ratios.size());
        std::printf("DOSTEP_TO_FOLLOWER followers %d deliveries %zu p50_ms %.2f p99_ms %.2f "
                    "max_ms %.2f missed %d\n",
                    followers, latencies.size(), Percentile(latencies, 0.5),
                    Percentile(latencies, 0.99), Percentile(latencies, 1.0), Missed);
    }

    // What the share adds to each step on the teacher's thread, whatever the followers: the state
    // as the feed's JSON.
    void feedState()
    {
        LessonState state;
        state.markedLine = 11;
        state.blueLines = {8, 9, 10, 11, 12, 13};
        state.cells = {{{QStringLiteral("2147483647"), -1},
                        {QStringLiteral("7"), -1},
                        {QStringLiteral("46"), 1}}};
        state.screen = {QStringLiteral("Введите N: 2147483647")};
        state.said = QStringLiteral("Строка 11: s := s + a. s = 46");
        std::vector<double> microseconds;
        QElapsedTimer clock;
        qsizetype size = 0;
        for (int i = 0; i < 2000; ++i) {
            clock.start();
            size += Feed::State(state).size();
            microseconds.push_back(double(clock.nsecsElapsed()) / 1000.0);
        }
        std::printf("FEED_STATE median_us %.1f bytes %lld\n", Percentile(microseconds, 0.5),
                    static_cast<long long>(size / 2000));
    }

private:
    void NewRun()
    {
        if (form->button("bbStop")->isEnabled())
            form->button("bbStop")->click();
        PromptDriver driver;
        driver.type(QStringLiteral("2147483647"));
        form->button("bbStart")->click();
        form->next();
        QTest::qWait(50);
    }

    // The median of count steps, in microseconds.
    double Median(int count)
    {
        std::vector<double> microseconds;
        QElapsedTimer clock;
        for (int i = 0; i < count; ++i) {
            clock.start();
            StepInTheLoop(*form);
            microseconds.push_back(double(clock.nsecsElapsed()) / 1000.0);
        }
        return Percentile(microseconds, 0.5);
    }

    TestForm *form = nullptr;
    QThread thread;
    Pupils pupils;
    int Pending = 0;
    int Missed = 0;
};

QTEST_MAIN(ShareStepBench)
#include "share-bench-step.moc"
