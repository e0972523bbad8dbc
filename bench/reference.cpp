// The yardstick for start-up: a bare Qt window of the lesson's size with the same kinds and
// numbers of widgets (two tabs, eleven frames, forty labels, two text areas, five buttons) in a
// similar arrangement, and no behaviour at all. With --design-fonts its texts use the lesson's
// faces and pixel sizes, which tells the cost of drawing large bold text apart from the rest.
#include <QApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace
{

bool DesignFonts = false;

// The face the lesson shows for a design face: the face itself where installed, else its stand-in.
QString Face(const char *family)
{
    static const QStringList installed = QFontDatabase::families();
    const QString name = QString::fromLatin1(family);
    if (installed.contains(name))
        return name;
    return name == QLatin1String("Courier New") ? QStringLiteral("Liberation Mono")
                                                : QStringLiteral("Liberation Sans");
}

template <class W> W *Styled(W *widget, const char *family, int pixels, bool bold)
{
    if (DesignFonts) {
        QFont font(Face(family));
        font.setPixelSize(pixels);
        font.setBold(bold);
        widget->setFont(font);
    }
    return widget;
}

QFrame *Panel()
{
    auto *frame = new QFrame;
    frame->setFrameShape(QFrame::Panel);
    frame->setFrameShadow(QFrame::Raised);
    return frame;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    DesignFonts = argc > 1 && QString::fromLocal8Bit(argv[1]) == QLatin1String("--design-fonts");

    QWidget window;
    Styled(&window, "Tahoma", 11, false); // the window font, which every other widget inherits
    window.setFixedSize(852, 541);
    window.setWindowTitle(QStringLiteral("Reference"));
    auto *tabs = new QTabWidget(&window);
    (new QVBoxLayout(&window))->addWidget(tabs);

    auto *demo = new QWidget;
    auto *rows = new QVBoxLayout(demo);
    QFrame *top = Panel();
    (new QVBoxLayout(top))->addWidget(new QLabel(QStringLiteral("task")));
    rows->addWidget(top);

    auto *middle = new QHBoxLayout;
    QFrame *left = Panel();
    auto *columns = new QHBoxLayout(left);
    QFrame *numbers = Panel();
    QFrame *spacer = Panel();
    QFrame *code = Panel();
    auto *numberRows = new QVBoxLayout(numbers);
    auto *codeRows = new QVBoxLayout(code);
    for (int i = 1; i <= 15; ++i) {
        numberRows->addWidget(Styled(new QLabel(QString::number(i)), "Tahoma", 24, true));
        codeRows->addWidget(
            Styled(new QLabel(QStringLiteral("  writeln(%1);").arg(i)), "Tahoma", 24, true));
    }
    columns->addWidget(numbers);
    columns->addWidget(spacer);
    columns->addWidget(code);

    QFrame *right = Panel();
    auto *memory = new QVBoxLayout(right);
    for (const char *heading : {"memory", "N:", "A:", "S:"})
        memory->addWidget(Styled(new QLabel(QString::fromLatin1(heading)), "Tahoma", 24, true));
    auto *cells = new QHBoxLayout;
    for (int i = 0; i < 3; ++i) {
        QFrame *cell = Panel();
        (new QVBoxLayout(cell))
            ->addWidget(Styled(new QLabel(QStringLiteral("?!")), "Tahoma", 40, true));
        cells->addWidget(cell);
    }
    memory->addLayout(cells);
    QFrame *screen = Panel();
    auto *screenRows = new QVBoxLayout(screen);
    screenRows->addWidget(Styled(new QLabel(QStringLiteral("screen")), "Tahoma", 19, false));
    screenRows->addWidget(Styled(new QPlainTextEdit, "Courier New", 27, true));
    memory->addWidget(screen);
    middle->addWidget(left);
    middle->addWidget(right);
    rows->addLayout(middle);

    QFrame *bottom = Panel();
    auto *buttons = new QHBoxLayout(bottom);
    for (const char *caption : {"Start", "Next", "Stop", "Auto", "Pause"})
        buttons->addWidget(new QPushButton(QString::fromLatin1(caption)));
    buttons->addWidget(new QLabel(QStringLiteral("credit")));
    rows->addWidget(bottom);

    tabs->addTab(demo, QStringLiteral("One"));
    auto *text = new QPlainTextEdit(QStringLiteral("program text"));
    tabs->addTab(Styled(text, "Tahoma", 24, false), QStringLiteral("Two"));

    window.show();
    return application.exec();
}
