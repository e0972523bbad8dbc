#include "sharewindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHostAddress>
#include <QImage>
#include <QLabel>
#include <QNetworkInterface>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include <qrcodegen.hpp>

namespace
{
QLabel *MakeLabel(QWidget *parent, const QString &name, int pixels, bool bold)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    QFont font = label->font();
    font.setPixelSize(pixels);
    font.setBold(bold);
    label->setFont(font);
    label->setProperty("designPixels", pixels);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}
} // namespace

ShareWindow::ShareWindow(QWidget *lessonWindow)
    : QWidget(lessonWindow, Qt::Window), Lesson(lessonWindow)
{
    setObjectName(QStringLiteral("ShareWindow"));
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
    Qr = MakeLabel(this, QStringLiteral("ShareQr"), 16, false);
    Qr->setAccessibleName(QStringLiteral("QR-код адреса урока"));
    Count = MakeLabel(this, QStringLiteral("ShareFollowers"), 32, false);
    Hint = MakeLabel(this, QStringLiteral("ShareHint"), 18, false);
    Hint->setText(QStringLiteral("Прекратить показ: F4 или закрыть это окно"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 24, 32, 24);
    layout->setSpacing(16);
    for (QLabel *label : {Heading, Address, Qr, Count, Hint})
        layout->addWidget(label);

    auto *stop = new QShortcut(QKeySequence(Qt::Key_F4), this);
    connect(stop, &QShortcut::activated, this, &QWidget::close);
}

void ShareWindow::showStarting()
{
    Heading->setText(QStringLiteral("Урок открывается для класса…"));
    Address->clear();
    Qr->clear();
    Count->clear();
}

void ShareWindow::showListening(quint16 port)
{
    const QStringList addresses = Addresses(port);
    Heading->setText(QStringLiteral("Откройте в браузере:"));
    Address->setText(addresses.join(u'\n'));
    Url = addresses.value(0);
    showFollowers(0);
    place();
}

void ShareWindow::showFailure(const QString &reason)
{
    Heading->setText(QStringLiteral("Не удалось открыть урок для класса"));
    Address->clear();
    Qr->clear();
    Count->setText(reason);
    place();
}

void ShareWindow::showFollowers(int count)
{
    Count->setText(QStringLiteral("Следят за уроком: %1").arg(count));
}

void ShareWindow::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    emit closed();
}

void ShareWindow::place()
{
    const QScreen *lessonScreen = Lesson->screen();
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen != lessonScreen) {
            Resize(1.0, 8);
            QRect place(QPoint(), size());
            place.moveCenter(screen->availableGeometry().center());
            move(place.topLeft());
            return;
        }
    }
    if (!lessonScreen)
        return;
    const QRect available = lessonScreen->availableGeometry();
    const QRect lesson = Lesson->frameGeometry();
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
    // No room anywhere beside it: the screen's corner, where it covers the least of the lesson.
    Resize(0.8, 6);
    move(available.right() + 1 - frameGeometry().width(),
         available.bottom() + 1 - frameGeometry().height());
}

void ShareWindow::Resize(double text, int qr)
{
    for (QLabel *label : {Heading, Address, Count, Hint}) {
        QFont font = label->font();
        font.setPixelSize(qRound(label->property("designPixels").toInt() * text));
        label->setFont(font);
    }
    Qr->setPixmap(QPixmap::fromImage(QrImage(Url, qr)));
    layout()->setContentsMargins(qRound(32 * text), qRound(24 * text), qRound(32 * text),
                                 qRound(24 * text));
    adjustSize();
}

// Right of the lesson, left of it, below or above it: the first side with room.
bool ShareWindow::FitsBeside(const QRect &available, const QRect &lesson)
{
    const QSize frame = frameGeometry().size().expandedTo(size());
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

QStringList ShareWindow::Addresses(quint16 port)
{
    QStringList ipv4, ipv6;
    const auto url = [port](const QString &host) {
        return QStringLiteral("http://%1:%2/").arg(host).arg(port);
    };
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) ||
            !flags.testFlag(QNetworkInterface::IsRunning) ||
            flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
            const QHostAddress address = entry.ip();
            if (address.isLoopback() || address.isLinkLocal())
                continue;
            if (address.protocol() == QAbstractSocket::IPv4Protocol)
                ipv4 << url(address.toString());
            else if (address.protocol() == QAbstractSocket::IPv6Protocol)
                ipv6 << url(u'[' + address.toString() + u']');
        }
    }
    // Pupils type an IPv4 address more easily; IPv6 ones only where there is nothing else.
    QStringList all = ipv4.isEmpty() ? ipv6 : ipv4;
    if (all.isEmpty())
        all << url(QStringLiteral("127.0.0.1"));
    return all;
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
