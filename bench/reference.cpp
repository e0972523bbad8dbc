// The yardstick for start-up: a bare Qt window of the lesson's size with the same kinds and
// numbers of widgets (two tabs, frames, about forty labels, two text areas, five buttons) and no
// behaviour at all. With --design-fonts its texts use the lesson's faces and pixel sizes, which
// tells the cost of drawing large bold text apart from the cost of the program itself.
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
    const bool designFonts =
        argc > 1 && QString::fromLocal8Bit(argv[1]) == QLatin1String("--design-fonts");
    auto font = [&](QWidget *widget, const char *family, int pixels, bool bold) {
        if (!designFonts)
            return widget;
        QFont f(QString::fromLatin1(family));
        f.setPixelSize(pixels);
        f.setBold(bold);
        widget->setFont(f);
        return widget;
    };
    if (designFonts)
        QFont::insertSubstitutions(QStringLiteral("Tahoma"), {QStringLiteral("Liberation Sans")});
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
        codeRows->addWidget(
            font(new QLabel(QStringLiteral("  writeln(%1);").arg(i)), "Tahoma", 24, true));
        numberRows->addWidget(font(new QLabel(QString::number(i)), "Tahoma", 24, true));
    }
    auto *memory = new QFrame;
    auto *memoryRows = new QVBoxLayout(memory);
    for (int i = 0; i < 8; ++i)
        memoryRows->addWidget(
            font(new QLabel(QStringLiteral("label %1").arg(i)), "Tahoma", i < 3 ? 40 : 19, i < 6));
    memoryRows->addWidget(
        font(new QPlainTextEdit(QStringLiteral("Введите N: 42")), "Courier New", 27, true));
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
