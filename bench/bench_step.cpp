// The cost of one step in the loop (DoStep and the repaint of what it changed), and the cadence
// of automatic stepping in a real run. Prints figures; asserts nothing about time.
#include "../tests/window/testform.h"

#include <QElapsedTimer>
#include <algorithm>
#include <vector>

namespace
{

// Keeps the lesson inside its loop: a large n, and back to the loop's head when it runs out.
void StepInTheLoop(TestForm &form)
{
    if (form.NextStep == 40 || form.NextStep == 0) {
        form.x_n = 2147483647;
        form.NextStep = 30;
    }
    form.DoStep();
    QCoreApplication::sendPostedEvents(); // the repaint of the widgets the step changed
}

double Percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::size_t(p * double(values.size() - 1) + 0.5)];
}

} // namespace

class StepBench : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        form = showForm();
        QVERIFY(form);
        PromptDriver driver;
        driver.type(QStringLiteral("2147483647"));
        form->button("bbStart")->click();
        form->next();
        QTest::qWait(50);
    }
    void cleanup() { delete form; }

    void stepInTheLoop()
    {
        QBENCHMARK
        {
            StepInTheLoop(*form);
        }
    }

    void stepDistribution()
    {
        std::vector<double> microseconds;
        QElapsedTimer clock;
        for (int i = 0; i < 2000; ++i) {
            clock.start();
            StepInTheLoop(*form);
            microseconds.push_back(double(clock.nsecsElapsed()) / 1000.0);
        }
        std::printf("STEP median_us %.1f p95_us %.1f max_us %.1f\n", Percentile(microseconds, 0.5),
                    Percentile(microseconds, 0.95), Percentile(microseconds, 1.0));
    }

    void cadence()
    {
        form->button("bbStop")->click();
        PromptDriver driver;
        driver.type(QStringLiteral("2147483647"));
        form->button("bbAuto")->click();

        // Ticks after the prompt: each is stamped once its step is done. A plain event loop, as in
        // the program: the test library's waiting loops sleep in slices and would add their own
        // lag.
        std::vector<qint64> stamps;
        QElapsedTimer clock;
        clock.start();
        QEventLoop loop;
        connect(form->Timer1, &QTimer::timeout, this, [&] {
            if (form->NextStep > 2)
                stamps.push_back(clock.nsecsElapsed());
            if (stamps.size() == 11)
                loop.quit();
        });
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
        QVERIFY(stamps.size() >= 11);
        std::vector<double> intervals;
        for (std::size_t i = 1; i < 11; ++i)
            intervals.push_back(double(stamps[i] - stamps[i - 1]) / 1e6);
        std::printf("CADENCE median_ms %.2f min_ms %.2f max_ms %.2f\n", Percentile(intervals, 0.5),
                    *std::min_element(intervals.begin(), intervals.end()),
                    *std::max_element(intervals.begin(), intervals.end()));
    }

private:
    TestForm *form = nullptr;
};

QTEST_MAIN(StepBench)
#include "bench_step.moc"
