#pragma once

#include "lessonstate.h"
#include "relay.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;
class ShareWindow;
class RelayDialog;

// The relay as the classroom share drives it: the room's run kept from the share's start, the
// settings dialog, the password from the keychain, and what the share window and the program's
// error output say of it.
class RelayControl : public QObject
{
    Q_OBJECT

public:
    RelayControl(const QByteArray &lesson, QObject *parent);

    void setWindow(ShareWindow *window);
    // Every change the share's followers get.
    void show(int run, int step, const QByteArray &state, LessonChange change);
    // From the command line: wss://USER@HOST[:PORT][/PATH]; an empty password is looked for in
    // the keychain, else asked for in the dialog.
    void startFrom(const QString &address, const QString &password, const QString &caFile);
    // The teacher's dialog, filled from the settings.
    void openDialog();
    void stop();
    bool isOn() const { return Current && Current->isOn(); }
    Relay *relay() const { return Current; }

    // What the share window says of a status.
    static QString StatusText(Relay::Status status, const QString &detail);

private:
    void Start(const Relay::Options &options, const QString &page);
    void Shown();

    QByteArray Lesson;
    ShareWindow *Window = nullptr;
    Relay *Current;
    QString Page;
    QPointer<RelayDialog> Dialog;
};
