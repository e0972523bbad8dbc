// The yardstick for start-up: a bare Qt window of the lesson's size with the same kinds and
// numbers of widgets (two tabs, frames, about forty labels, two text areas, five buttons) and no
// behaviour at all.
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.setFixedSize(852, 541);
    window.setWindowTitle(QStringLiteral("Reference"));
    auto *tabs = new QTabWidget(&window);
    (new QVBoxLayout(&window))->addWidget(tabs);

    auto *demo = new QWidget;
    auto *rows = new QVBoxLayout(demo);
    auto *middle = new QHBoxLayout;
    auto *code = new QFrame;
    auto *numbers = new QFrame;
    auto *codeRows = new QVBoxLayout(code);
    auto *numberRows = new QVBoxLayout(numbers);
    for (int i = 1; i <= 15; ++i) {
        codeRows->addWidget(new QLabel(QStringLiteral("line %1").arg(i)));
        numberRows->addWidget(new QLabel(QString::number(i)));
    }
    auto *memory = new QFrame;
    auto *memoryRows = new QVBoxLayout(memory);
    for (int i = 0; i < 8; ++i)
        memoryRows->addWidget(new QLabel(QStringLiteral("label %1").arg(i)));
    memoryRows->addWidget(new QPlainTextEdit);
    middle->addWidget(numbers);
    middle->addWidget(code);
    middle->addWidget(memory);
    rows->addLayout(middle);
    auto *buttons = new QHBoxLayout;
    for (const char *caption : {"Start", "Next", "Stop", "Auto", "Pause"})
        buttons->addWidget(new QPushButton(QString::fromLatin1(caption)));
    rows->addLayout(buttons);
    tabs->addTab(demo, QStringLiteral("One"));
    tabs->addTab(new QPlainTextEdit(QStringLiteral("text")), QStringLiteral("Two"));

    window.show();
    return application.exec();
}
