/*
 * Keeps one Relay at hand from construction on and swaps it for a fresh one when a running one is
 * stopped, so that the run shown so far outlives a single connection. A start comes from the
 * command line or from the dialog; both gather the broker, the password, the CA file and the page
 * and end in Start. From then on the relay's status signals lead to Shown, which tells the window
 * and the error output. Passwords from the keychain arrive later, through a callback.
 */
#include "relaycontrol.h"

#include "relaysettings.h"
#include "sharewindow.h"

#include <cstdio>

RelayControl::RelayControl(const QByteArray &lesson, QObject *parent)
    : QObject(parent), Lesson(lesson), Current(new Relay(lesson, this))
{
}

// The window is not owned and may be null: Shown and stop test it before use, and the dialog then
// simply has no parent.
void RelayControl::setWindow(ShareWindow *window)
{
    Window = window;
}

// Passed on even while the relay is off: with an MQTT client, Relay records the run regardless and
// publishes only when connected, so a room opened in mid-lesson begins with the whole run.
void RelayControl::show(int run, int step, const QByteArray &state, LessonChange change)
{
    Current->show(run, step, state, change);
}

// An empty text means there is nothing to report, and Shown prints no line for it. Only
// Unreachable makes use of detail.
QString RelayControl::StatusText(Relay::Status status, const QString &detail)
{
    switch (status) {
    case Relay::Status::Off:
        return {};
    case Relay::Status::Connecting:
        return QStringLiteral("Подключение к серверу школы…");
    case Relay::Status::Connected:
        return QStringLiteral("Показ идёт через сервер школы");
    case Relay::Status::BadLogin:
        return QStringLiteral("Сервер не принял имя пользователя или пароль");
    case Relay::Status::Unreachable:
        return QStringLiteral("Сервер школы недоступен: %1, пробую снова").arg(detail);
    case Relay::Status::BadCertificate:
        return QStringLiteral("Сертификат сервера не прошёл проверку");
    case Relay::Status::Unavailable:
        return QStringLiteral("Показ через сервер в этой сборке недоступен");
    }
    return {};
}

void RelayControl::startFrom(const QString &address, const QString &password, const QString &caFile)
{
    RelayTopics::Broker broker = RelayTopics::ParseBroker(address);
    RelaySettings::Values values = RelaySettings::Load();
    // url() leaves the user out, so the name travels beside it, as it does in the saved settings.
    // Nothing is saved here.
    values.broker = broker.url();
    values.user = broker.user;
    if (!caFile.isEmpty())
        values.caFile = caFile;
    const QString page = RelaySettings::PageOf(values, broker);
    if (!password.isEmpty()) {
        // For this run only: a password from a file is not stored.
        Start({broker, password, values.caFile}, page);
        return;
    }
    // The answer comes after this function has returned, so the lambda holds copies of everything
    // it needs.
    RelaySettings::ReadPassword(broker.user, broker.host, this,
                                [this, values, broker, page](const QString &stored) {
                                    // Empty covers a failed lookup as well as a build without a
                                    // keychain.
                                    if (!stored.isEmpty()) {
                                        Start({broker, stored, values.caFile}, page);
                                        return;
                                    }
                                    openDialog();
                                    if (Dialog)
                                        Dialog->setValues(values);
                                });
}

void RelayControl::openDialog()
{
    // Closing the dialog deletes it, which turns the QPointer null, and the next call builds a new
    // one. A dialog still open is only brought to the front, its fields left as they are.
    if (!Dialog) {
        Dialog = new RelayDialog(Window);
        Dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(Dialog, &RelayDialog::startRequested, this,
                [this](const RelaySettings::Values &values, const RelayTopics::Broker &broker,
                       const QString &password) {
                    Start({broker, password, values.caFile}, RelaySettings::PageOf(values, broker));
                });
        const RelaySettings::Values values = RelaySettings::Load();
        Dialog->setValues(values);
        const RelayTopics::Broker broker = RelayTopics::ParseBroker(values.broker);
        if (broker.isValid() && RelayTopics::ValidUser(values.user)) {
            // The dialog is the context of the lookup, so an answer that comes after it has closed
            // is dropped and the captured pointer is never used.
            RelaySettings::ReadPassword(values.user, broker.host, Dialog,
                                        [dialog = Dialog.data(), values](const QString &stored) {
                                            if (!stored.isEmpty())
                                                dialog->setValues(values, stored);
                                        });
        }
    }
    Dialog->show();
    Dialog->raise();
    Dialog->activateWindow();
}

void RelayControl::Start(const Relay::Options &options, const QString &page)
{
    // A new start (other settings from the dialog) closes the room in use first.
    if (Current->isOn())
        stop();
    // Set before start(), which emits statusChanged while it runs: Shown reads Page at once.
    Page = page;
    // Connected after stop() above, which may have replaced Current. A relay that is Unavailable
    // does not count as on, so the same object can be started twice; the unique connection keeps
    // Shown from running twice for each change.
    connect(Current, &Relay::statusChanged, this, &RelayControl::Shown, Qt::UniqueConnection);
    Current->start(options);
}

void RelayControl::Shown()
{
    const QString text = StatusText(Current->status(), Current->detail());
    const QString address =
        Current->room().isEmpty()
            ? QString()
            : RelayTopics::PupilAddress(Page, Current->broker(), Current->room()).toString();
    if (!text.isEmpty()) {
        // For the school's scripts and the teacher's terminal: never the password.
        std::fprintf(
            stderr, "digit-sum-lesson: %s%s%s\n", text.toLocal8Bit().constData(),
            Current->status() == Relay::Status::Connected ? ": " : "",
            Current->status() == Relay::Status::Connected ? address.toLocal8Bit().constData() : "");
    }
    if (Window) {
        if (Current->status() == Relay::Status::Off)
            Window->showRelayOff();
        else
            Window->showRelay(address, text, Current->status() == Relay::Status::Connected);
    }
}

void RelayControl::stop()
{
    if (!Current->isOn())
        return;
    // The stopping relay says its goodbye in the background (or within the program's last
    // second); a new one carries on the run for the next start.
    Relay *old = Current;
    // From here on the old relay's changes no longer reach Shown, which would read the status of
    // the new Current instead.
    old->disconnect(this);
    // Connected before old->stop(), because a relay that is not online emits finished() inside
    // that call.
    connect(old, &Relay::finished, old, &QObject::deleteLater);
    Current = new Relay(Lesson, this);
    Current->takeRun(*old);
    old->stop();
    if (Window)
        Window->showRelayOff();
}
