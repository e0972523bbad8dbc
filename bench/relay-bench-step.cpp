// The teacher's side of the relay, for bench/relay-bench.py (which makes the brokers and the
// network namespace): the step (DoStep and its repaint) not shared and relayed through a broker,
// in alternating rounds; and the window's event loop while the broker is unreachable, as the
// longest gap of a 1 ms timer. Prints figures; asserts nothing about time.
// RELAY_ADDRESS (wss://USER@HOST:PORT/), RELAY_PASSWORD, RELAY_CA: the broker for the step;
// RELAY_UNREACHABLE: addresses of brokers that never answer, separated by spaces.
#include "../tests/window/testform.h"
#include "classroomshare.h"
#include "relaycontrol.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QtPlugin>
#include <algorithm>
#include <vector>

Q_IMPORT_PLUGIN(ClassroomSharePlugin)

namespace
{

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

} // namespace

class RelayStepBench : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        form = showForm();
        QVERIFY(form);
    }
    void cleanupTestCase() { delete form; }

    void stepRelayedAndNot()
    {
        const QString address = qEnvironmentVariable("RELAY_ADDRESS");
        if (address.isEmpty())
            QSKIP("no RELAY_ADDRESS");
        std::vector<double> plain, relayed, ratios;
        int published = 0;
        for (int round = 0; round < 15; ++round) {
            NewRun();
            const double off = Median(100);
            plain.push_back(off);

            ClassroomShare *share = StartRelay(address);
            QVERIFY(share);
            QVERIFY2(
                QTest::qWaitFor(
                    [&] { return share->relay()->relay()->status() == Relay::Status::Connected; },
                    20000),
                qPrintable(share->relay()->relay()->detail()));
            // A fresh run with the relay on: the run it republishes before each state is a
            // lesson's run, not every step of the rounds before.
            NewRun();
            const double on = Median(100);
            relayed.push_back(on);
            ratios.push_back(on / off);
            published += 100;
            StopShare(share);
        }
        std::printf("STEP_OFF median_us %.1f\n", Percentile(plain, 0.5));
        std::printf("STEP_RELAY median_us %.1f published %d\n", Percentile(relayed, 0.5),
                    published);
        std::printf("STEP_RELAY_RATIO median %.3f min %.3f max %.3f rounds %zu\n",
                    Percentile(ratios, 0.5), *std::min_element(ratios.begin(), ratios.end()),
                    *std::max_element(ratios.begin(), ratios.end()), ratios.size());
    }

    // The relay trying a broker that never answers, 10 s, while the lesson steps every 200 ms:
    // the longest time the window's thread did not come back to its event loop.
    void loopWhileUnreachable()
    {
        const QStringList addresses =
            qEnvironmentVariable("RELAY_UNREACHABLE").split(' ', Qt::SkipEmptyParts);
        if (addresses.isEmpty())
            QSKIP("no RELAY_UNREACHABLE");
        for (const QString &address : addresses) {
            NewRun();
            ClassroomShare *share = StartRelay(address);
            QVERIFY(share);
            int attempts = 0;
            QStringList said;
            connect(share->relay()->relay(), &Relay::statusChanged, this,
                    [&](Relay::Status status, const QString &detail) {
                        ++attempts;
                        Q_UNUSED(status);
                        if (!detail.isEmpty() && !said.contains(detail))
                            said << detail;
                    });
            QElapsedTimer clock;
            qint64 last = 0, longest = 0, ticks = 0;
            QTimer tick;
            tick.setTimerType(Qt::PreciseTimer);
            tick.setInterval(1);
            connect(&tick, &QTimer::timeout, this, [&] {
                const qint64 now = clock.nsecsElapsed();
                longest = std::max(longest, now - last);
                last = now;
                ++ticks;
            });
            QTimer step;
            step.setInterval(200);
            connect(&step, &QTimer::timeout, this, [this] { StepInTheLoop(*form); });
            clock.start();
            tick.start();
            step.start();
            // An event loop of its own: QTest::qWait sleeps between its turns.
            QEventLoop loop;
            QTimer::singleShot(10000, &loop, &QEventLoop::quit);
            loop.exec();
            tick.stop();
            step.stop();
            const bool connected = share->relay()->relay()->status() == Relay::Status::Connected;
            std::printf("LOOP_UNREACHABLE %s longest_gap_ms %.2f ticks %lld changes %d "
                        "connected %d said \"%s\"\n",
                        qPrintable(address), double(longest) / 1e6, ticks, attempts, int(connected),
                        qPrintable(said.join(" | ")));
            QElapsedTimer stopping;
            stopping.start();
            StopShare(share);
            std::printf("STOP_UNREACHABLE %s ms %lld\n", qPrintable(address), stopping.elapsed());
        }
    }

private:
    ClassroomShare *StartRelay(const QString &address)
    {
        form->StartSharing(0);
        auto *share = dynamic_cast<ClassroomShare *>(form->Share);
        if (!share)
            return nullptr;
        share->startRelay(address, qEnvironmentVariable("RELAY_PASSWORD"),
                          qEnvironmentVariable("RELAY_CA"));
        return share;
    }

    void StopShare(ClassroomShare *share)
    {
        Relay *relay = share->relay()->relay();
        bool done = false;
        connect(relay, &Relay::finished, this, [&] { done = true; });
        share->stop();
        if (!QTest::qWaitFor([&] { return done; }, 3000))
            qWarning("the relay did not finish within 3 s of its stop");
        QTest::qWait(50);
    }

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

    // The median of count steps, in microseconds, each after the event loop has had its turn:
    // the relay's publishing is queued work, as in the program.
    double Median(int count)
    {
        std::vector<double> microseconds;
        QElapsedTimer clock;
        for (int i = 0; i < count; ++i) {
            clock.start();
            StepInTheLoop(*form);
            microseconds.push_back(double(clock.nsecsElapsed()) / 1000.0);
            QCoreApplication::processEvents();
        }
        return Percentile(microseconds, 0.5);
    }

    TestForm *form = nullptr;
};

QTEST_MAIN(RelayStepBench)
#include "relay-bench-step.moc"
