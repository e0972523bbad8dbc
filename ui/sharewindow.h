#pragma once

#include <QStringList>
#include <QWidget>

class QLabel;

// The share's own window, for the teacher to show the class: the address to type in large print,
// a QR code of it for tablets and phones, and how many pupils follow. The lesson's window stays as
// it is; closing this one ends the share.
class ShareWindow : public QWidget
{
    Q_OBJECT

public:
    explicit ShareWindow(QWidget *lessonWindow);

    void showStarting();
    void showListening(quint16 port);
    void showFailure(const QString &reason);
    void showFollowers(int count);
    // On another screen if there is one, else beside the lesson's window (a smaller QR code if
    // that makes room), else in the screen's corner.
    void place();

    // The addresses a pupil on the classroom's network can type, the most likely first; the
    // loopback address only when the computer has no other.
    static QStringList Addresses(quint16 port);
    // A QR code of text, each module scale pixels, with the standard quiet zone; null if the text
    // does not fit in one.
    static QImage QrImage(const QString &text, int scale);

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void Resize(double text, int qr);
    bool FitsBeside(const QRect &available, const QRect &lesson);

    QWidget *Lesson;
    QString Url;
    QLabel *Heading;
    QLabel *Address;
    QLabel *Qr;
    QLabel *Count;
    QLabel *Hint;
};
