#include "unit1.h"

#include "accessibility.h"
#include "copykeys.h"
#include "glyphs.h"
#include "lessonshare.h"
#include "shareloader.h"
#include "speech.h"
#include "ui_inputquery.h"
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

const QColor ReadColour(255, 194, 128);
const QColor ChangedColour(255, 255, 0);
const QColor MarkedLineColour(255, 255, 0);
const QColor LoopBlockText(0, 0, 255);
const QColor OtherCodeText(0, 0, 0);

// The design names Windows faces. Where they are missing, use faces that cover Cyrillic and that
// fit the code column: Liberation Sans bold is narrow enough for the longest line at 24 px, where
// DejaVu Sans (fontconfig's own answer for Tahoma) is not. The stand-in is chosen here rather than
// left to QFont's substitution table: a face missing by name sends each font load through
// fontconfig's slow search for fallbacks first.
QString InstalledFamily(const QString &family)
{
    static const QHash<QString, QStringList> standIns = {
        {QStringLiteral("Tahoma"),
         {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
          QStringLiteral("DejaVu Sans")}},
        {QStringLiteral("Courier New"),
         {QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono")}},
    };
    // Not QFontDatabase::hasFamily(): it runs fontconfig's substitution rules on every call.
    static const QStringList installed = QFontDatabase::families();
    const auto isInstalled = [](const QString &name) {
        // A face sold by two foundries is listed once per foundry, as "Name [Foundry]".
        return std::any_of(installed.cbegin(), installed.cend(), [&name](const QString &entry) {
            return entry.compare(name, Qt::CaseInsensitive) == 0 ||
                   entry.startsWith(name + QStringLiteral(" ["), Qt::CaseInsensitive);
        });
    };
    if (isInstalled(family))
        return family;
    for (const QString &standIn : standIns.value(family)) {
        if (isInstalled(standIn))
            return standIn;
    }
    return family;
}

// Only what changes: a palette change is not free, and a step touches every code line.
void SetColour(QWidget *widget, QPalette::ColorRole role, const QColor &colour)
{
    if (widget->palette().color(role) == colour)
        return;
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

void SetBackground(QWidget *widget, const QColor &colour)
{
    SetColour(widget, QPalette::Window, colour);
}

void SetTextColour(QWidget *widget, const QColor &colour)
{
    SetColour(widget, QPalette::WindowText, colour);
}

// Designer files state fonts in points; the design's sizes are pixel heights, kept beside each
// font as the dynamic property fontPixelSize. Each such font also gets its installed face.
void ApplyDesignFonts(QWidget *root)
{
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    // Innermost first: a widget given its own font is then left alone when its parent's font
    // reaches it, instead of being told of a font change twice.
    for (auto it = widgets.crbegin(); it != widgets.crend(); ++it) {
        QWidget *widget = *it;
        const QVariant pixels = widget->property("fontPixelSize");
        if (!pixels.isValid())
            continue;
        QFont font = widget->font();
        font.setPixelSize(pixels.toInt());
        font.setFamily(InstalledFamily(font.family()));
        widget->setFont(font);
    }
}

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

// A button's key clicks it at once, not as Qt does, 100 ms later (an animated click): a key pressed
// meanwhile, such as a remote's "previous" right after its "next", would act first, on the state
// before the click. The button is shown pressed for that moment afterwards instead.
class TForm1::ButtonKeys : public QObject
{
public:
    explicit ButtonKeys(QObject *parent) : QObject(parent) {}

    // The button keeps its shortcut, which screen readers name; only its click comes sooner.
    void watch(QAbstractButton *button)
    {
        button->installEventFilter(this);
        auto *release = new QTimer(button);
        release->setSingleShot(true);
        release->setInterval(100);
        connect(release, &QTimer::timeout, button, [button] { button->setDown(false); });
        // A press of the button's own (the mouse, Space) owns its pressed look from then on.
        connect(button, &QAbstractButton::pressed, release, &QTimer::stop);
        Releases.insert(button, release);
    }

    bool click(QAbstractButton *button)
    {
        if (!button->isEnabled())
            return false;
        button->click();
        if (QTimer *release = Releases.value(button)) {
            button->setDown(true);
            release->start();
        }
        return true;
    }

private:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Shortcut)
            return false;
        auto *button = qobject_cast<QAbstractButton *>(watched);
        const auto *shortcut = static_cast<QShortcutEvent *>(event);
        // An ambiguous key moves the focus, as Qt does with it.
        if (!button || shortcut->isAmbiguous() || shortcut->key() != button->shortcut())
            return false;
        click(button);
        return true;
    }

    QHash<const QAbstractButton *, QTimer *> Releases;
};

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

    // The buttons' own keys (F7, F8, F9, Ctrl+F2) are in the design. F9 belongs to both Auto and
    // Pause: it is never ambiguous because the mode table never enables the two together, and a
    // disabled button's key does nothing.
    Clicks = new ButtonKeys(this);
    for (QPushButton *button : {bbStart, bbNext, bbStop, bbAuto, bbPauseAuto})
        Clicks->watch(button);
    // A presenter remote's "next" sends PageDown; this second key of Next acts only when Next
    // could be clicked.
    auto *pageDown = new QShortcut(QKeySequence(Qt::Key_PageDown), this);
    connect(pageDown, &QShortcut::activated, this, [this] { Clicks->click(bbNext); });

    // The remote's "previous" sends PageUp; Shift+F8 is Next's key backwards.
    auto *back = new QShortcut(this);
    back->setKeys({QKeySequence(Qt::Key_PageUp), QKeySequence(Qt::SHIFT | Qt::Key_F8)});
    connect(back, &QShortcut::activated, this, &TForm1::StepBack);

    Voice = new Speech(this);
    new CopyKeys(this);

    // F6 says where the lesson is, without stepping.
    auto *where = new QShortcut(QKeySequence(Qt::Key_F6), this);
    connect(where, &QShortcut::activated, this, &TForm1::SayWhereTheLessonIs);

    Zoom = new WindowZoom(
        this, PageControl1, Form1Layout,
        [this] {
            FitCaptions();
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
    // F4 shares the lesson with the class: a key that no desktop or browser takes for itself.
    if (LessonShare::Available) {
        auto *share = new QShortcut(QKeySequence(Qt::Key_F4), this);
        connect(share, &QShortcut::activated, this, &TForm1::ToggleSharing);
        bbNext->setToolTip(bbNext->toolTip() + QStringLiteral("; урок на экранах учеников: F4"));
    }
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
    Share = ShareLoader::Load(this, Memo1->toPlainText().split(u'\n'), why);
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
    const LessonChange where = AskingForN      ? LessonChange::Asking
                               : NextStep == 0 ? LessonChange::Ended
                                               : LessonChange::Step;
    Share->start(port, tryFurther, History.states(), CurrentState(QString()), where);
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
    const QStringList lines = Memo1->toPlainText().split(u'\n');
    ACodeString.resize(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        auto *code = new QLabel(lines[i], CodePanel);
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

    ResetCells();

    NextStep = 0;
    EnableButtons(RunMode::Idle);
    bbStart->setFocus();
}

void TForm1::HighlightLine(int k)
{
    MarkedLine = k >= 1 && k <= ACodeString.size() ? k : 0;
    for (QLabel *line : std::as_const(ACodeString))
        SetBackground(line, Qt::white);
    if (MarkedLine)
        SetBackground(ACodeString[MarkedLine - 1], MarkedLineColour);
}

void TForm1::PaintCodeBlock(const LineSet &lines)
{
    PaintedLines = lines;
    for (int i = 1; i <= ACodeString.size(); ++i)
        SetTextColour(ACodeString[i - 1], lines.contains(i) ? LoopBlockText : OtherCodeText);
}

QLabel *TForm1::CellCaption(QFrame *cell) const
{
    return cell == z_n ? z_nCaption : cell == z_a ? z_aCaption : z_sCaption;
}

void TForm1::SetCellState(QFrame *cell, int state)
{
    if (state >= CellRead && state <= CellChanged)
        CellStates[cell] = state;
    switch (state) {
    case CellRead:
        SetBackground(cell, ReadColour);
        break;
    case CellNormal:
        SetBackground(cell, palette().color(QPalette::ToolTipBase));
        break;
    case CellChanged:
        SetBackground(cell, ChangedColour);
        break;
    default:
        break;
    }
}

void TForm1::ShowValue(QFrame *cell, const QString &text, bool changed)
{
    QLabel *caption = CellCaption(cell);
    caption->setText(text);
    FitCaption(caption);
    if (changed)
        MarkChanged(cell);
}

// The design's 40 px digits hold five characters; a longer value (up to -2147483648) is drawn in
// the largest size of the same face that shows it whole, rather than cut off at both edges.
void TForm1::FitCaption(QLabel *caption)
{
    const double scale = Zoom->scale();
    const int Spare = qRound(3 * scale); // pixels kept free on each side, inside the border
    const int designed = qRound(caption->property("fontPixelSize").toInt() * scale);
    // Its fixed width, which a new zoom sets before the layout gets round to resizing it.
    const int room = caption->maximumWidth() - 2 * caption->frameWidth() - 2 * Spare;
    QFont font = caption->font();
    const auto width = [&](int pixels) {
        font.setPixelSize(pixels);
        return QFontMetrics(font).horizontalAdvance(caption->text());
    };
    int pixels = designed;
    const int wide = width(designed);
    if (wide > room) {
        // Text width grows almost linearly with the size: start from the proportional guess.
        pixels = qMax(1, designed * room / wide);
        while (pixels > 1 && width(pixels) > room)
            --pixels;
    }
    if (caption->font().pixelSize() != pixels) {
        font.setPixelSize(pixels);
        caption->setFont(font);
    }
}

void TForm1::FitCaptions()
{
    for (QFrame *cell : {z_n, z_a, z_s})
        FitCaption(CellCaption(cell));
}

void TForm1::ResetCells()
{
    for (QFrame *cell : {z_a, z_n, z_s})
        ShowValue(cell, QStringLiteral("?!"), false);
    for (QFrame *cell : {z_a, z_n, z_s})
        MarkNormal(cell);
}

void TForm1::ClearScreen()
{
    ScreenLines.clear();
    ShowScreen();
}

void TForm1::AddScreenLine(const QString &text)
{
    ScreenLines.append(text);
    ShowScreen();
}

void TForm1::SetScreenLine(int k, const QString &text)
{
    if (k < 0 || k >= ScreenLines.size())
        return;
    ScreenLines[k] = text;
    ShowScreen();
}

void TForm1::AppendToLastScreenLine(const QString &text)
{
    // An empty screen has no last line: the text becomes its first line rather than being lost.
    if (ScreenLines.isEmpty())
        AddScreenLine(text);
    else
        SetScreenLine(ScreenLineCount() - 1, ScreenLine(ScreenLineCount() - 1) + text);
}

void TForm1::ShowScreen()
{
    mOut->setPlainText(ScreenLines.join(u'\n'));
    // Keep the newest output in sight, as a terminal does.
    mOut->moveCursor(QTextCursor::End);
    mOut->ensureCursorVisible();
}

void TForm1::Announce(const QString &text)
{
    Voice->say(text);
}

QWidget *TForm1::LastAnnouncement() const
{
    return Voice->lastElement();
}

// The prompt is made the first time it is needed (not at start-up, which it would slow), then
// kept hidden and shown for every question. It does not block: a nested event loop is not needed
// for a modal dialog, and cannot run in every environment the lesson runs in.
void TForm1::MakePrompt()
{
    Prompt = new QDialog(this);
    Ui::InputQuery query;
    query.setupUi(Prompt);
    ApplyDesignFonts(Prompt);
    PromptValue = query.Value;
    Prompt->setWindowModality(Qt::ApplicationModal);
    Zoom->addDialog(Prompt);
    connect(Prompt, &QDialog::finished, this, [this](int result) {
        KeysBackToWindow();
        const bool ok = result == QDialog::Accepted;
        emit PromptAnswered(ok, ok ? PromptValue->text() : PromptPassedIn);
    });
    // Keys that reach the prompt after it has closed were meant for the window: see eventFilter.
    for (QWidget *widget : Prompt->findChildren<QWidget *>())
        widget->installEventFilter(this);
    Prompt->installEventFilter(this);
}

void TForm1::InputQuery(const QString &value)
{
    if (!Prompt)
        MakePrompt();
    PromptPassedIn = value;
    PromptValue->setText(value);
    PromptValue->selectAll();
    PromptValue->setFocus();
    Prompt->adjustSize();
    if (const QScreen *where = screen())
        Prompt->setGeometry(CentredOn(where, Prompt->size()));
    Prompt->show();
    // Some window systems (a browser's among them) give a dialog opened again no keyboard focus,
    // or (Qt 6.8 in a browser) give it to a button: the answer is typed into the line edit.
    QTimer::singleShot(0, Prompt, [this] {
        if (Prompt->isVisible() && !Prompt->isActiveWindow())
            Prompt->activateWindow();
        if (!Prompt->isVisible())
            return;
        PromptValue->setFocus();
        // Focus given to a button first has taken the selection away; nothing typed yet.
        if (!PromptValue->isModified())
            PromptValue->selectAll();
    });
}

// A key pressed right after Return or Escape in the prompt may still be on its way to the prompt
// when the prompt closes: the window system had no other window to send it to yet, or a screen
// reader held the keys back for a moment. Such a key reaches the hidden prompt; it was meant for
// the window, where its button's key still applies.
bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    // The same for the window system's word that the prompt is active, come after it closed.
    if (event->type() == QEvent::WindowActivate && Prompt && watched == Prompt &&
        !Prompt->isVisible())
        KeysBackToWindow();
    if (event->type() == QEvent::KeyPress && Prompt && !Prompt->isVisible() &&
        (watched == Prompt || Prompt->isAncestorOf(qobject_cast<QWidget *>(watched)))) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (PressShortcut(QKeySequence(key->keyCombination())))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

// The keys go back to the window once the prompt has closed, without waiting for the window system
// to say so.
void TForm1::KeysBackToWindow()
{
    QTimer::singleShot(0, this, [this] {
        if (!Prompt->isVisible())
            activateWindow();
    });
}

// Does what the key does in the window, if anything, as the window's own shortcut would.
bool TForm1::PressShortcut(const QKeySequence &key)
{
    for (QPushButton *button : {bbStart, bbNext, bbStop, bbAuto, bbPauseAuto}) {
        if (button->isEnabled() && button->shortcut() == key)
            return Clicks->click(button);
    }
    for (QShortcut *shortcut : findChildren<QShortcut *>()) {
        if (shortcut->isEnabled() && shortcut->keys().contains(key)) {
            emit shortcut->activated();
            return true;
        }
    }
    return false;
}
