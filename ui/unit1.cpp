#include "unit1.h"

#include "accessibility.h"
#include "buttonkeys.h"
#include "copykeys.h"
#include "designfonts.h"
#include "glyphs.h"
#include "lessonshare.h"
#include "shareloader.h"
#include "speech.h"
#include "windowzoom.h"

#include <QCloseEvent>
#include <QDialog>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>
#include <QIcon>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QStyle>
#include <QTabBar>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace
{

// The installed application icon. Read as PNG by name: left to guess the format, QImageReader
// loads every image format plugin first (and the SVG library with them), which cost more than
// the rest of the icon's work together.
QIcon ApplicationIcon()
{
    QImageReader reader(QStringLiteral(":/icons/digit-sum-lesson.png"), QByteArrayLiteral("png"));
    reader.setAutoDetectImageFormat(false);
    return QIcon(QPixmap::fromImage(reader.read()));
}

} // namespace

// The window icon is compiled into a static library, whose resources need registering by hand.
static void InitResources()
{
    Q_INIT_RESOURCE(resources);
}

TForm1::TForm1(QWidget *parent) : QWidget(parent)
{
    InitResources();
    InstallLessonAccessibility();
    setupUi(this);
    ApplyDesignFonts(this);
    setObjectName(QStringLiteral("Form1"));
    setWindowIcon(ApplicationIcon());
    bbStart->setIcon(GlyphIcon(Glyph::Play));
    bbNext->setIcon(GlyphIcon(Glyph::Chevron));
    bbStop->setIcon(GlyphIcon(Glyph::Square));
    bbAuto->setIcon(GlyphIcon(Glyph::Clock));
    bbPauseAuto->setIcon(GlyphIcon(Glyph::Bars));
    // A fixed dialog border: a close button, but no minimise or maximise box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    Timer1->setSingleShot(true);
    // A coarse timer may be late by up to 5 %, which a pupil counting seconds would notice.
    Timer1->setTimerType(Qt::PreciseTimer);

    connect(bbStart, &QPushButton::clicked, this, &TForm1::bbStartClick);
    connect(bbNext, &QPushButton::clicked, this, &TForm1::bbNextClick);
    connect(bbStop, &QPushButton::clicked, this, &TForm1::bbStopClick);
    connect(bbAuto, &QPushButton::clicked, this, &TForm1::bbAutoClick);
    connect(bbPauseAuto, &QPushButton::clicked, this, &TForm1::bbPauseAutoClick);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);

    connect(this, &TForm1::PromptAnswered, this, &TForm1::ReadN);

    // Qt 6.8 takes a tap on a tab soon after a tap on the other for a double click, to which a tab
    // bar does not answer by switching: a pupil's quick second tap would be lost.
    connect(PageControl1->tabBar(), &QTabBar::tabBarDoubleClicked, PageControl1, [this](int index) {
        if (index >= 0)
            PageControl1->setCurrentIndex(index);
    });

    Voice = new Speech(this);
    new CopyKeys(this);
    MakeKeys();

    Zoom = new WindowZoom(
        this, PageControl1, Form1Layout,
        [this] {
            if (View)
                View->fitCaptions();
            if (Share)
                Share->setZoom(Zoom->scale());
        },
        [this] { CentreOnScreen(); });

    FormCreate();
    Zoom->load();

    connect(this, &TForm1::LessonChanged, this,
            [this](LessonChange change, const LessonState &state, int step) {
                if (Share)
                    Share->lessonChanged(change, state, step);
            });
}

TForm1::~TForm1() = default;

void TForm1::showEvent(QShowEvent *event)
{
    if (!Centred && screen()) {
        Centred = true;
        Zoom->placeOnScreen();
        // The focus starts on Start again now that it can be seen: a web page's window is made
        // active before its controls are shown, and Qt then passes the focus on to the next one.
        bbStart->setFocus();
    }
    QWidget::showEvent(event);
}

// Centred on the screen; on a screen too small for it, the top left corner stays in sight.
QRect TForm1::CentredOn(const QScreen *screen, QSize size)
{
    const QRect available = screen->availableGeometry();
    QRect place = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, available);
    place.moveTopLeft(
        QPoint(qMax(place.left(), available.left()), qMax(place.top(), available.top())));
    return place;
}

void TForm1::CentreOnScreen()
{
    if (const QScreen *where = screen())
        setGeometry(CentredOn(where, size()));
}

void TForm1::closeEvent(QCloseEvent *event)
{
    Closing = true;
    TimerOff();
    if (Share)
        Share->stop();
    QWidget::closeEvent(event);
}

LessonShare *TForm1::LoadShare(QString *why)
{
    if (Share)
        return Share;
    Share = ShareLoader::Load(this, Program, why);
    // The lesson's keys work from the share's window too: the teacher who clicked into it to drag
    // it or select the address steps on with the same keys, and the followers see the step.
    if (Share) {
        Share->setLessonKeys([this](const QKeySequence &key) { return PressShortcut(key); });
        Share->setZoom(Zoom->scale());
    }
    return Share;
}

void TForm1::StartSharing(quint16 port, bool tryFurther)
{
    QString why;
    if (!LoadShare(&why)) {
        if (!ShareNotInstalled)
            ShareNotInstalled = new ShareNotInstalledWindow(this);
        ShareNotInstalled->showReason(why);
        return;
    }
    Share->start(port, tryFurther, StatesSoFar());
}

void TForm1::ToggleSharing()
{
    if (ShareNotInstalled && ShareNotInstalled->isVisible())
        ShareNotInstalled->close();
    else if (Share && Share->isOn())
        Share->stop();
    else
        StartSharing(LessonShare::DefaultPort, true);
}

void TForm1::FormCreate()
{
    // The code view: one label per program line, its number beside it. Both columns give their
    // labels the font and colours of the design.
    Program = Memo1->toPlainText().split(u'\n');
    ACodeString.resize(Program.size());
    for (qsizetype i = 0; i < Program.size(); ++i) {
        auto *code = new QLabel(Program[i], CodePanel);
        code->setTextFormat(Qt::PlainText);
        // Ignored width: a line wider than the column is cut off instead of widening it.
        code->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        code->setAutoFillBackground(true); // white, or yellow when marked
        CodePanelLayout->addWidget(code);
        ACodeString[i] = code;

        auto *number = new QLabel(QString::number(i + 1), NPanel);
        number->setAlignment(Qt::AlignRight | Qt::AlignTop);
        number->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        NPanelLayout->addWidget(number);
    }
    CodePanelLayout->addStretch();
    NPanelLayout->addStretch();

    // The cells, as their one table names them; a cell the design lacks is a broken build.
    LessonView::Widgets widgets;
    widgets.window = this;
    widgets.code = ACodeString;
    widgets.screen = mOut;
    for (std::size_t i = 0; i < Cells::Count; ++i) {
        const QString panel = QLatin1String(Cells::All[i].panel);
        CellPanels[i] = findChild<QFrame *>(panel);
        widgets.cells[i] = CellPanels[i];
        widgets.captions[i] = findChild<QLabel *>(panel + QStringLiteral("Caption"));
        if (!widgets.cells[i] || !widgets.captions[i])
            qFatal("the design has no cell %s", Cells::All[i].panel);
    }
    View = std::make_unique<LessonView>(widgets, [this] { return Zoom->scale(); });

    ResetCells();

    NextStep = 0;
    EnableButtons(RunMode::Idle);
    bbStart->setFocus();
}

// Every view operation writes the record, then has what changed painted.
void TForm1::Repaint()
{
    View->paint(Shown);
}

void TForm1::HighlightLine(int k)
{
    Shown.markedLine = k >= 1 && k <= ACodeString.size() ? k : 0;
    Repaint();
}

void TForm1::PaintCodeBlock(const LineSet &lines)
{
    Shown.blueLines = lines;
    Repaint();
}

int TForm1::CellIndex(const QFrame *cell) const
{
    const auto found = std::find(CellPanels.cbegin(), CellPanels.cend(), cell);
    return found == CellPanels.cend() ? -1 : int(found - CellPanels.cbegin());
}

void TForm1::SetCellState(QFrame *cell, int state)
{
    const int i = CellIndex(cell);
    if (i < 0 || state < CellRead || state > CellChanged)
        return;
    Shown.cells[std::size_t(i)].state = state;
    Repaint();
}

void TForm1::ShowValue(QFrame *cell, const QString &text, bool changed)
{
    const int i = CellIndex(cell);
    if (i < 0)
        return;
    Shown.cells[std::size_t(i)].shown = text;
    Repaint();
    if (changed)
        MarkChanged(cell);
}

void TForm1::ResetCells()
{
    for (QFrame *cell : CellPanels)
        ShowValue(cell, QLatin1String(Cells::NoValue), false);
    for (QFrame *cell : CellPanels)
        MarkNormal(cell);
}

void TForm1::ClearScreen()
{
    Shown.screen.clear();
    Repaint();
}

void TForm1::AddScreenLine(const QString &text)
{
    Shown.screen.append(text);
    Repaint();
}

void TForm1::SetScreenLine(int k, const QString &text)
{
    if (k < 0 || k >= Shown.screen.size())
        return;
    Shown.screen[k] = text;
    Repaint();
}

void TForm1::AppendToLastScreenLine(const QString &text)
{
    // An empty screen has no last line: the text becomes its first line rather than being lost.
    if (Shown.screen.isEmpty())
        AddScreenLine(text);
    else
        SetScreenLine(ScreenLineCount() - 1, ScreenLine(ScreenLineCount() - 1) + text);
}

void TForm1::Announce(const QString &text)
{
    Voice->say(text);
}

QWidget *TForm1::LastAnnouncement() const
{
    return Voice->lastElement();
}
