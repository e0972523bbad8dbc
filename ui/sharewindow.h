#pragma once

#include "joinaddress.h"

#include <QList>
#include <QMargins>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QTimer;

// The share's own window, for the teacher to show the class: the address to type in large print,
// a QR code of it for tablets and phones, and how many pupils follow. The lesson's window stays as
// it is. Where there is no room for it beside the lesson, it is a small strip that covers none of
// the lesson's cells or its screen, and shows the large QR code on request. Closing it leaves the
// share on (F4 stops it): it becomes that strip, which says the share goes on.
class ShareWindow : public QWidget
{
    Q_OBJECT

public:
    explicit ShareWindow(QWidget *lessonWindow);

    void showStarting();
    // asked: the port the program asked for first; when the share had to take another, the
    // window says so.
    void showListening(quint16 port, quint16 asked = 0);
    void showFailure(const QString &text);
    void showStopped();
    void showFollowers(int count);
    // Shared through the school's broker: the pupils' address (in the QR code) and how the relay
    // is doing, in words.
    void showRelay(const QString &url, const QString &status, bool connected);
    void showRelayOff();
    bool isRelaying() const { return Relaying; }
    // What a failed start tells the teacher: the ports tried and what to do.
    static QString FailureText(quint16 first, quint16 last, bool inUse, const QString &reason);

    // The lesson's keys, pressed in this window, are the lesson's: keys returns whether it took
    // the key.
    void setLessonKeys(std::function<bool(const QKeySequence &)> keys) { LessonKeys = keys; }
    // Where the addresses come from (the computer's interfaces, or a test's fixture).
    void setAddressSource(std::function<QList<JoinAddress::Offer>(quint16)> source);
    // The lesson's zoom, which the window's print and QR code follow.
    void setZoom(double scale);

    // Beside the lesson on its screen if there is room, else the strip where it covers the least.
    void place();
    bool isCompact() const { return Compact; }
    void setCompact(bool compact);

    QList<JoinAddress::Offer> offers() const { return Offers; }
    QString qrUrl() const { return Url; }
    void chooseUrl(const QString &url);

    // A QR code of text, each module scale pixels, with the standard quiet zone; null if the text
    // does not fit in one.
    static QImage QrImage(const QString &text, int scale);

public slots:
    void showClassFull(bool full);
    // The computer's addresses again: a Wi-Fi that came up, a cable plugged in.
    void refreshAddresses();

signals:
    // The teacher asks the share to let the idle or oldest followers go.
    void makeRoomRequested();
    // The teacher asks for the school's broker (its settings dialog).
    void relayRequested();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ShowOffers();
    void UpdateHint();
    void Resize(double text, int qr);
    QMargins OwnMargins() const;
    QMargins FrameMargins() const;
    QSize FrameSize() const;
    bool FitsBeside(const QRect &available, const QRect &lesson);
    bool OverUnused(const QRect &available);
    void KeepOnScreen();

    QWidget *Lesson;
    std::function<bool(const QKeySequence &)> LessonKeys;
    std::function<QList<JoinAddress::Offer>(quint16)> Source;
    QList<JoinAddress::Offer> Offers;
    QString Url; // the address in the QR code
    quint16 Port = 0;
    quint16 Asked = 0;
    bool Listening = false;
    bool Compact = false;
    bool QrAsked = false;
    bool Failed = false;
    bool Relaying = false;
    QString RelayUrl;
    double Zoom = 1.0;
    double TextScale = 1.0;
    int QrScale = 8;
    QTimer *Watch;
    QTimer *FrameWait;
    int FrameChecks = 0;
    QLabel *Heading;
    QLabel *Address;
    QLabel *Note;
    QLabel *Qr;
    QWidget *Others;
    QLabel *Count;
    QWidget *Full;
    QLabel *FullText;
    QPushButton *MakeRoom;
    QPushButton *QrButton;
    QPushButton *RelayButton;
    QLabel *RelayStatus;
    QLabel *Hint;
};
