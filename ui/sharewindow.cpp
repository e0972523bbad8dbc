#include "sharewindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <qrcodegen.hpp>

namespace
{
// How often the computer's addresses are looked at again: a pupil waits no longer than this for
// the address of a Wi-Fi that has just come up.
constexpr int WatchMs = 2000;

void SetDesignPixels(QWidget *widget, int pixels, bool bold)
{
    QFont font = widget->font();
    font.setPixelSize(pixels);
    font.setBold(bold);
    widget->setFont(font);
    widget->setProperty("designPixels", pixels);
}

QLabel *MakeLabel(QWidget *parent, const QString &name, int pixels, bool bold)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    SetDesignPixels(label, pixels, bold);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

QPushButton *MakeButton(QWidget *parent, const QString &name, int pixels)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(name);
    SetDesignPixels(button, pixels, false);
    // A click leaves the keyboard where it was: Space or Return is then no press of this button.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QMargins Margins(const QWidget *window)
{
    // The platform's word now: a widget's own frameGeometry() keeps the frame it was told of at its
    // last move, which may come before the window manager has drawn the frame.
    const QWindow *handle = window->windowHandle();
    return handle && handle->isVisible() ? handle->frameMargins() : QMargins();
}

QRect FrameOf(const QWidget *window)
{
    return window->geometry().marginsAdded(Margins(window));
}

// The lesson's parts that the strip must never cover, the most important first: its cells and its
// screen, then the code and the buttons.
const char *const MustSee[] = {"z_n", "z_a", "z_s", "Panel5"};
const char *const RatherSee[] = {"Panel8", "bbStart", "bbNext", "bbStop", "bbAuto", "bbPauseAuto"};
} // namespace

ShareWindow::ShareWindow(QWidget *lessonWindow)
    : QWidget(lessonWindow, Qt::Window), Lesson(lessonWindow), Source(JoinAddress::Current)
{
    setObjectName(QStringLiteral("ShareWindow"));
    if (QScreen *wall = lessonWindow->screen())
        setScreen(wall);
    setWindowTitle(QStringLiteral("Урок для класса"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The teacher's next key is for the lesson: showing this window leaves the keyboard there.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Read from the back row: large dark text on white.
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::white);
    colours.setColor(QPalette::WindowText, Qt::black);
    setPalette(colours);

    Heading = MakeLabel(this, QStringLiteral("ShareHeading"), 28, false);
    Address = MakeLabel(this, QStringLiteral("ShareAddress"), 40, true);
    Address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Address->setWordWrap(false); // an address broken over two lines is misread
    Note = MakeLabel(this, QStringLiteral("ShareNote"), 22, true);
    Note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Qr = MakeLabel(this, QStringLiteral("ShareQr"), 16, false);
    Qr->setAccessibleName(QStringLiteral("QR-код адреса урока"));

    // The computer's other addresses, for a class on another of its networks: a click puts that
    // one in the QR code.
    Others = new QWidget(this);
    Others->setObjectName(QStringLiteral("ShareOthers"));
    auto *othersLayout = new QVBoxLayout(Others);
    othersLayout->setContentsMargins(0, 0, 0, 0);
    othersLayout->addWidget(MakeLabel(Others, QStringLiteral("ShareOthersHeading"), 18, false));

    Count = MakeLabel(this, QStringLiteral("ShareFollowers"), 32, false);

    Full = new QWidget(this);
    Full->setObjectName(QStringLiteral("ShareClassFull"));
    auto *fullLayout = new QVBoxLayout(Full);
    fullLayout->setContentsMargins(0, 0, 0, 0);
    FullText = MakeLabel(Full, QStringLiteral("ShareClassFullText"), 22, true);
    FullText->setText(QStringLiteral("Класс заполнен: новые ученики не могут подключиться."));
    MakeRoom = MakeButton(Full, QStringLiteral("ShareMakeRoom"), 20);
    MakeRoom->setText(QStringLiteral("Освободить места (отключить неактивных)"));
    connect(MakeRoom, &QPushButton::clicked, this, &ShareWindow::makeRoomRequested);
    fullLayout->addWidget(FullText);
    fullLayout->addWidget(MakeRoom);
    Full->hide();

    QrButton = MakeButton(this, QStringLiteral("ShareQrButton"), 18);
    connect(QrButton, &QPushButton::clicked, this, [this] {
        // The large QR code on request, over the lesson if need be; back to the strip after.
        QrAsked = Compact;
        setCompact(!Compact);
        place();
    });
    Hint = MakeLabel(this, QStringLiteral("ShareHint"), 18, false);
    RelayStatus = MakeLabel(this, QStringLiteral("ShareRelayStatus"), 24, true);
    RelayStatus->hide();
    RelayButton = MakeButton(this, QStringLiteral("ShareRelayButton"), 18);
    RelayButton->setText(QStringLiteral("Показ через сервер…"));
    connect(RelayButton, &QPushButton::clicked, this, &ShareWindow::relayRequested);

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(16);
    for (QWidget *widget : {static_cast<QWidget *>(Heading), static_cast<QWidget *>(Address),
                            static_cast<QWidget *>(Note), static_cast<QWidget *>(Qr), Others,
                            static_cast<QWidget *>(RelayStatus), static_cast<QWidget *>(Count),
                            Full, static_cast<QWidget *>(QrButton),
                            static_cast<QWidget *>(RelayButton), static_cast<QWidget *>(Hint)})
        layout->addWidget(widget);
    layout->setAlignment(QrButton, Qt::AlignHCenter);
    layout->setAlignment(RelayButton, Qt::AlignHCenter);

    Watch = new QTimer(this);
    Watch->setInterval(WatchMs);
    connect(Watch, &QTimer::timeout, this, &ShareWindow::refreshAddresses);

    // A window manager tells a new window its frame only once it has mapped it: until then the
    // place is reckoned with the lesson's frame, and once the window knows its own it is placed
    // again, so that the frame never reaches past the screen's edge.
    FrameWait = new QTimer(this);
    FrameWait->setInterval(50);
    connect(FrameWait, &QTimer::timeout, this, [this] {
        const bool known = !OwnMargins().isNull();
        if (known || ++FrameChecks >= 60) {
            FrameWait->stop();
            if (known && isVisible())
                place();
        }
    });

    // The lesson's keys reach the lesson from every part of this window.
    installEventFilter(this);
    for (QWidget *child : findChildren<QWidget *>())
        child->installEventFilter(this);
    setCompact(false);
}

void ShareWindow::setAddressSource(std::function<QList<JoinAddress::Offer>(quint16)> source)
{
    Source = std::move(source);
    if (Listening)
        refreshAddresses();
}

void ShareWindow::showStarting()
{
    Listening = false;
    Watch->stop();
    Heading->setText(QStringLiteral("Урок открывается для класса…"));
    Address->clear();
    Note->clear();
    Note->hide();
    Qr->clear();
    Offers.clear();
    Url.clear();
    ShowOffers();
    Count->clear();
    Failed = false;
    UpdateHint();
}

void ShareWindow::showStopped()
{
    showRelayOff();
    Listening = false;
    Watch->stop();
    hide();
}

void ShareWindow::UpdateHint()
{
    Hint->setText(Failed    ? QString()
                  : Compact ? QStringLiteral("Показ идёт · F4 — прекратить")
                            : QStringLiteral("Прекратить показ: F4"));
    Hint->setVisible(!Failed);
}

void ShareWindow::showListening(quint16 port, quint16 asked)
{
    Port = port;
    Asked = asked;
    Listening = true;
    Offers = Source(port);
    Url = Offers.isEmpty() ? QString() : Offers.first().url;
    ShowOffers();
    showFollowers(0);
    Failed = false;
    UpdateHint();
    Watch->start();
    place();
}

void ShareWindow::showFailure(const QString &text)
{
    Listening = false;
    Watch->stop();
    Offers.clear();
    Url.clear();
    Heading->setText(QStringLiteral("Не удалось открыть урок для класса"));
    Address->clear();
    Qr->clear();
    Qr->hide();
    Others->hide();
    Count->clear();
    Note->setText(text);
    Note->show();
    // Nothing to stop: the share never started.
    Failed = true;
    setCompact(false);
    place();
}

QString ShareWindow::FailureText(quint16 first, quint16 last, bool inUse, const QString &reason)
{
    const QString ports = first == last ? QStringLiteral("Порт %1").arg(first)
                                        : QStringLiteral("Порты %1–%2").arg(first).arg(last);
    if (inUse) {
        return (first == last ? QStringLiteral("%1 занят другой программой.")
                              : QStringLiteral("%1 заняты другой программой."))
                   .arg(ports) +
               QStringLiteral(" Закройте её или запустите урок с --share=ПОРТ.");
    }
    return QStringLiteral("%1: не удалось открыть (%2). Запустите урок с --share=ПОРТ, указав "
                          "другой порт, или спросите администратора сети.")
        .arg(ports, reason);
}

void ShareWindow::showFollowers(int count)
{
    Count->setText(Compact ? QStringLiteral("Следят: %1").arg(count)
                           : QStringLiteral("Следят за уроком: %1").arg(count));
    Count->setProperty("followers", count);
}

void ShareWindow::showRelay(const QString &url, const QString &status, bool connected)
{
    Relaying = true;
    RelayUrl = url;
    RelayStatus->setText(status);
    RelayStatus->setAccessibleName(status);
    RelayStatus->setProperty("connected", connected);
    RelayStatus->show();
    ShowOffers();
    // The long address makes the window wider: beside the lesson again, or the strip.
    if (isVisible())
        place();
}

void ShareWindow::showRelayOff()
{
    if (!Relaying)
        return;
    Relaying = false;
    RelayUrl.clear();
    RelayStatus->clear();
    RelayStatus->hide();
    Url = Offers.isEmpty() ? QString() : Offers.first().url;
    ShowOffers();
    if (isVisible())
        place();
}

void ShareWindow::showClassFull(bool full)
{
    Full->setVisible(full);
    adjustSize();
    // A taller strip must still leave the cells and the screen in sight.
    if (Compact)
        place();
    else
        KeepOnScreen();
}

void ShareWindow::refreshAddresses()
{
    if (!Listening)
        return;
    const QList<JoinAddress::Offer> now = Source(Port);
    if (now == Offers)
        return;
    Offers = now;
    const bool kept = std::any_of(Offers.cbegin(), Offers.cend(),
                                  [this](const JoinAddress::Offer &o) { return o.url == Url; });
    if (!kept)
        Url = Offers.isEmpty() ? QString() : Offers.first().url;
    ShowOffers();
    KeepOnScreen();
}

void ShareWindow::chooseUrl(const QString &url)
{
    Url = url;
    ShowOffers();
    KeepOnScreen();
}

void ShareWindow::ShowOffers()
{
    for (QPushButton *old : Others->findChildren<QPushButton *>())
        delete old;
    RelayButton->setVisible(Listening && !Compact);
    if (Relaying) {
        // The broker's room instead of the classroom's address: the pupils open the page, or scan
        // the code, wherever they are.
        Others->hide();
        Heading->setText(QStringLiteral("Ученики открывают в браузере (или по QR-коду):"));
        Url = RelayUrl;
        // The address is long: in the note's smaller print, the QR code being what pupils use.
        Address->clear();
        Address->hide();
        Note->setText(RelayUrl);
        Note->setVisible(!Compact && !RelayUrl.isEmpty());
        Qr->setVisible(!Compact && !Url.isEmpty());
        QrButton->setVisible(!Url.isEmpty() || !Compact);
        Resize(TextScale, QrScale);
        return;
    }
    Address->show();
    if (!Listening) {
        Others->hide();
        return;
    }
    if (Offers.isEmpty()) {
        Heading->setText(QStringLiteral("Подключите компьютер к сети класса (Wi-Fi или кабель)"));
        Address->setText(QStringLiteral("Нет сети: ученики не смогут подключиться"));
        Address->setWordWrap(true);
    } else {
        Heading->setText(QStringLiteral("Откройте в браузере:"));
        Address->setText(Url);
        Address->setWordWrap(false);
    }
    if (Asked && Port != Asked) {
        Note->setText(QStringLiteral("Порт %1 занят другой программой: урок открыт на порту %2. "
                                     "Адрес теперь другой:")
                          .arg(Asked)
                          .arg(Port));
        Note->show();
    } else {
        Note->clear();
        Note->hide();
    }
    auto *heading = Others->findChild<QLabel *>(QStringLiteral("ShareOthersHeading"));
    heading->setText(QStringLiteral("Другие сети компьютера (нажмите, чтобы показать QR-код):"));
    for (const JoinAddress::Offer &offer : std::as_const(Offers)) {
        if (offer.url == Url)
            continue;
        QPushButton *other = MakeButton(Others, QStringLiteral("ShareOther"), 20);
        other->setText(offer.url);
        other->installEventFilter(this);
        connect(other, &QPushButton::clicked, this, [this, url = offer.url] { chooseUrl(url); });
        Others->layout()->addWidget(other);
    }
    Others->setVisible(!Compact && Offers.size() > 1);
    Qr->setVisible(!Compact && !Url.isEmpty());
    QrButton->setVisible(!Url.isEmpty() || !Compact);
    Resize(TextScale, QrScale);
}

void ShareWindow::setZoom(double scale)
{
    if (qFuzzyCompare(scale, Zoom))
        return;
    Zoom = scale;
    Resize(TextScale, QrScale);
    if (isVisible())
        place();
}

void ShareWindow::setCompact(bool compact)
{
    Compact = compact;
    Heading->setVisible(!Compact);
    UpdateHint();
    QrButton->setText(Compact ? QStringLiteral("Показать QR-код") : QStringLiteral("Уменьшить"));
    showFollowers(Count->property("followers").toInt());
    ShowOffers();
}

void ShareWindow::closeEvent(QCloseEvent *event)
{
    // The teacher closing it (the window manager's close, a system event) is not stopping: the
    // share goes on, and the strip says so (F4 stops it). A close from the program itself is the
    // program ending (Qt asks every window when it quits, and a refusal would cancel the quit).
    if (Listening && event->spontaneous()) {
        event->ignore();
        if (Compact) {
            // The strip is what says the share goes on: out of the way, but still in the task bar.
            showMinimized();
        } else {
            QrAsked = false;
            setCompact(true);
            place();
        }
        return;
    }
    QWidget::closeEvent(event);
}

bool ShareWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && LessonKeys) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Copying the selected address stays this window's.
        if (!key->matches(QKeySequence::Copy) && LessonKeys(QKeySequence(key->keyCombination())))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ShareWindow::place()
{
    QScreen *screen = Lesson->screen();
    if (!screen)
        return;
    // The lesson's own screen, the wall the class looks at, even where the computer has another
    // (the teacher's laptop).
    // (Told before the window is made: a window moved to another X screen is made again.)
    if (this->screen() != screen && !testAttribute(Qt::WA_WState_Created))
        setScreen(screen);
    const QRect available = screen->availableGeometry();
    const QRect lesson = FrameOf(Lesson);
    if (!Compact) {
        // The largest print and QR code that let the window stand beside the lesson. Below these
        // sizes the back row could not read the address, nor a phone the code, across the room.
        const struct {
            double text;
            int qr;
        } sizes[] = {{1.0, 8}, {1.0, 6}, {0.8, 6}, {0.8, 5}, {0.65, 5}, {0.65, 4}};
        for (const auto &[text, qr] : sizes) {
            Resize(text, qr);
            if (FitsBeside(available, lesson))
                return;
        }
        if (Listening && !Url.isEmpty() && QrAsked) {
            // Asked for by the teacher: the large QR code over the lesson, in the screen's corner.
            Resize(0.8, 6);
            KeepOnScreen();
            return;
        }
        if (Listening) {
            // No room beside it: the strip.
            Compact = true;
            setCompact(true);
        } else {
            Resize(0.8, 6);
            QRect where(QPoint(), FrameSize());
            where.moveCenter(available.center());
            move(where.topLeft());
            KeepOnScreen();
            return;
        }
    }
    Resize(0.5, QrScale);
    if (FitsBeside(available, lesson) || OverUnused(available))
        return;
    move(available.right() + 1 - FrameSize().width(),
         available.bottom() + 1 - FrameSize().height());
}

void ShareWindow::Resize(double text, int qr)
{
    TextScale = text;
    QrScale = qr;
    const double scale = text * Zoom;
    for (QWidget *widget : findChildren<QWidget *>()) {
        const QVariant pixels = widget->property("designPixels");
        if (!pixels.isValid())
            continue;
        QFont font = widget->font();
        font.setPixelSize(qMax(8, qRound(pixels.toInt() * scale)));
        widget->setFont(font);
    }
    if (Url.isEmpty() || Compact)
        Qr->clear();
    else
        Qr->setPixmap(QPixmap::fromImage(QrImage(Url, qMax(2, qRound(qr * Zoom)))));
    const int side = qRound(32 * scale), edge = qRound(24 * scale);
    layout()->setContentsMargins(side, edge, side, edge);
    layout()->setSpacing(qRound(16 * scale));
    layout()->activate();
    adjustSize();
}

// The window manager's frame: this window's own once it has one, else the lesson's, which the same
// window manager drew (before it is first shown a window knows no frame of its own).

QMargins ShareWindow::OwnMargins() const
{
    return isVisible() ? Margins(this) : QMargins();
}

QMargins ShareWindow::FrameMargins() const
{
    const QMargins own = OwnMargins();
    return own.isNull() ? Margins(Lesson) : own;
}

void ShareWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (OwnMargins().isNull()) {
        FrameChecks = 0;
        FrameWait->start();
    }
}

QSize ShareWindow::FrameSize() const
{
    return size().grownBy(FrameMargins());
}

// Right of the lesson, left of it, below or above it: the first side with room.
bool ShareWindow::FitsBeside(const QRect &available, const QRect &lesson)
{
    const QSize frame = FrameSize();
    const int top = qBound(available.top(), lesson.top(), available.bottom() + 1 - frame.height());
    const int left = qBound(available.left(), lesson.left(), available.right() + 1 - frame.width());
    if (available.right() - lesson.right() >= frame.width() && frame.height() <= available.height())
        move(lesson.right() + 1, top);
    else if (lesson.left() - available.left() >= frame.width() &&
             frame.height() <= available.height())
        move(lesson.left() - frame.width(), top);
    else if (available.bottom() - lesson.bottom() >= frame.height() &&
             frame.width() <= available.width())
        move(left, lesson.bottom() + 1);
    else if (lesson.top() - available.top() >= frame.height() && frame.width() <= available.width())
        move(left, lesson.top() - frame.height());
    else
        return false;
    return true;
}

// Over the lesson where it covers neither the cells nor the screen (nor, if it can, the code and
// the buttons): the screen's corners and the middles of its edges, the top right first.
bool ShareWindow::OverUnused(const QRect &available)
{
    const QSize frame = FrameSize();
    const auto rects = [this](const auto &names) {
        QList<QRect> found;
        for (const char *name : names) {
            if (const auto *widget = Lesson->findChild<QWidget *>(QLatin1String(name));
                widget && widget->isVisible())
                found.append(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()));
        }
        return found;
    };
    const QList<QRect> must = rects(MustSee), rather = must + rects(RatherSee);
    const int left = available.left(), right = available.right() + 1 - frame.width();
    const int top = available.top(), bottom = available.bottom() + 1 - frame.height();
    const int middleX = (left + right) / 2, middleY = (top + bottom) / 2;
    const QPoint places[] = {{right, top},   {left, top},       {middleX, top},   {right, bottom},
                             {left, bottom}, {middleX, bottom}, {right, middleY}, {left, middleY}};
    for (const QList<QRect> &avoid : {rather, must}) {
        for (const QPoint &place : places) {
            const QRect where(place, frame);
            if (std::none_of(avoid.cbegin(), avoid.cend(),
                             [&where](const QRect &r) { return r.intersects(where); })) {
                move(place);
                return true;
            }
        }
    }
    return false;
}

// Its frame inside the screen, wherever it stood.
void ShareWindow::KeepOnScreen()
{
    const QScreen *screen = Lesson->screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QSize frame = FrameSize();
    const QPoint at = FrameOf(this).topLeft();
    move(qBound(available.left(), at.x(), available.right() + 1 - frame.width()),
         qBound(available.top(), at.y(), available.bottom() + 1 - frame.height()));
}

QImage ShareWindow::QrImage(const QString &text, int scale)
{
    if (text.isEmpty())
        return {};
    try {
        const qrcodegen::QrCode code = qrcodegen::QrCode::encodeText(
            text.toUtf8().constData(), qrcodegen::QrCode::Ecc::MEDIUM);
        constexpr int Quiet = 4;
        const int modules = code.getSize() + 2 * Quiet;
        QImage image(modules * scale, modules * scale, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        for (int y = 0; y < code.getSize(); ++y)
            for (int x = 0; x < code.getSize(); ++x)
                if (code.getModule(x, y))
                    painter.fillRect((x + Quiet) * scale, (y + Quiet) * scale, scale, scale,
                                     Qt::black);
        return image;
    } catch (const qrcodegen::data_too_long &) {
        return {};
    }
}
