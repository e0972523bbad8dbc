/*
 * Stores what the teacher enters for the relay and offers the dialog to enter it in. Broker, user,
 * CA file and page go to the program's settings, while the password goes to the system's keychain
 * where the build has one. The dialog is filled from outside through setValues; on confirmation it
 * checks the fields, saves them, stores the password and only then emits startRequested with a
 * parsed broker. Starting the relay is left to whoever listens.
 */
#include "relaysettings.h"

#include "platform.h"
#include "settings.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#if LESSON_PLATFORM(FILE_DIALOG)
#include <QFileDialog>
#endif

#ifdef LESSON_KEYCHAIN
#include <qt6keychain/keychain.h>
#endif

#ifdef LESSON_KEYCHAIN
namespace
{
// Together with KeyOf this names a keychain entry: change either, and passwords already stored are
// no longer found.
const QString Service = QStringLiteral("digit-sum-lesson");

// Port and path are not part of the key, so one user's brokers on the same host share a password.
// A valid user name holds no @, which keeps the two halves apart.
QString KeyOf(const QString &user, const QString &host)
{
    return user + u'@' + host;
}
} // namespace
#endif

// A key never saved reads as an empty string, which the callers take as not set.
RelaySettings::Values RelaySettings::Load()
{
    QSettings settings = LessonSettings::Open();
    settings.beginGroup(QStringLiteral("relay"));
    return {settings.value(QStringLiteral("broker")).toString(),
            settings.value(QStringLiteral("user")).toString(),
            settings.value(QStringLiteral("caFile")).toString(),
            settings.value(QStringLiteral("page")).toString()};
}

// Group and key names must match those in Load. Values has no password field, so none can end up
// here.
void RelaySettings::Save(const Values &values)
{
    QSettings settings = LessonSettings::Open();
    settings.beginGroup(QStringLiteral("relay"));
    settings.setValue(QStringLiteral("broker"), values.broker);
    settings.setValue(QStringLiteral("user"), values.user);
    settings.setValue(QStringLiteral("caFile"), values.caFile);
    settings.setValue(QStringLiteral("page"), values.page);
}

// An empty page is saved as empty, not as the default it stands for, so it keeps following the
// host when the broker is changed later.
QString RelaySettings::PageOf(const Values &values, const RelayTopics::Broker &broker)
{
    return values.page.isEmpty() ? RelayTopics::DefaultPage(broker.host) : values.page;
}

// context bounds the wait: once it is destroyed, found is not called. An empty string is the only
// sign of failure, so the caller cannot tell a refused keychain from an absent entry.
void RelaySettings::ReadPassword(const QString &user, const QString &host, QObject *context,
                                 std::function<void(const QString &)> found)
{
#ifdef LESSON_KEYCHAIN
    auto *job = new QKeychain::ReadPasswordJob(Service, context);
    job->setAutoDelete(true);
    job->setKey(KeyOf(user, host));
    QObject::connect(job, &QKeychain::Job::finished, context, [found](QKeychain::Job *done) {
        // The job deletes itself after finishing, so its text is read here and handed on as a
        // string.
        const auto *read = static_cast<QKeychain::ReadPasswordJob *>(done);
        found(done->error() == QKeychain::NoError ? read->textData() : QString());
    });
    job->start();
#else
    // No keychain in this build: asked each time.
    QMetaObject::invokeMethod(
        context, [found] { found({}); }, Qt::QueuedConnection);
    Q_UNUSED(user)
    Q_UNUSED(host)
#endif
}

void RelaySettings::StorePassword(const QString &user, const QString &host, const QString &password)
{
#ifdef LESSON_KEYCHAIN
    // No parent is given: the dialog closes right after asking for this, and the write has to
    // outlive it. Auto-deletion frees the job instead.
    auto *job = new QKeychain::WritePasswordJob(Service);
    job->setAutoDelete(true);
    job->setKey(KeyOf(user, host));
    job->setTextData(password);
    job->start(); // where no keychain works, the password is simply asked again next time
#else
    Q_UNUSED(user)
    Q_UNUSED(host)
    Q_UNUSED(password)
#endif
}

RelayDialog::RelayDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("RelayDialog"));
    setWindowTitle(QStringLiteral("Показ через сервер школы"));
    // Each field is a child of the dialog and is deleted with it.
    const auto field = [this](const char *name) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(name));
        return edit;
    };
    Broker = field("RelayBroker");
    Broker->setPlaceholderText(QStringLiteral("wss://server.school.example/mqtt"));
    User = field("RelayUser");
    Password = field("RelayPassword");
    Password->setEchoMode(QLineEdit::Password);
    CaFile = field("RelayCaFile");
    Page = field("RelayPage");
    auto *caRow = new QHBoxLayout;
    caRow->addWidget(CaFile);
#if LESSON_PLATFORM(FILE_DIALOG)
    auto *choose = new QPushButton(QStringLiteral("Выбрать…"), this);
    connect(choose, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(
            this, QStringLiteral("Сертификат центра"), CaFile->text(),
            QStringLiteral("Сертификаты (*.pem *.crt);;Все файлы (*)"));
        // A cancelled file dialog returns an empty name, and the path already entered stays.
        if (!file.isEmpty())
            CaFile->setText(file);
    });
    caRow->addWidget(choose);
#endif

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Адрес сервера (wss://…)"), Broker);
    form->addRow(QStringLiteral("Имя пользователя"), User);
    form->addRow(QStringLiteral("Пароль"), Password);
    form->addRow(QStringLiteral("Сертификат центра (необязательно)"), caRow);
    form->addRow(QStringLiteral("Адрес страницы для учеников"), Page);
    Error = new QLabel(this);
    Error->setObjectName(QStringLiteral("RelayError"));
    Error->setWordWrap(true);
    Error->hide();
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Начать показ"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    // Connected to the class's own Accept and not to QDialog::accept, so that wrong input leaves
    // the dialog open with its message.
    connect(buttons, &QDialogButtonBox::accepted, this, &RelayDialog::Accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(Error);
    layout->addWidget(buttons);
    // The page's address follows the broker's unless the teacher sets another.
    connect(Broker, &QLineEdit::textChanged, this, [this](const QString &text) {
        // Runs for setText as well as for typing, so setValues brings the hint up to date too.
        // Only the placeholder changes: the field itself stays empty, and PageOf then works out
        // the same default.
        const RelayTopics::Broker broker = RelayTopics::ParseBroker(text.trimmed());
        Page->setPlaceholderText(broker.isValid() ? RelayTopics::DefaultPage(broker.host)
                                                  : QString());
    });
}

// Replaces every field; without a password argument the password field is cleared.
void RelayDialog::setValues(const RelaySettings::Values &values, const QString &password)
{
    Broker->setText(values.broker);
    User->setText(values.user);
    CaFile->setText(values.caFile);
    Page->setText(values.page);
    Password->setText(password);
}

void RelayDialog::Accept()
{
    // Trimmed, since a pasted space would fail the checks below. The password is taken exactly as
    // typed.
    const RelaySettings::Values values{Broker->text().trimmed(), User->text().trimmed(),
                                       CaFile->text().trimmed(), Page->text().trimmed()};
    RelayTopics::Broker broker = RelayTopics::ParseBroker(values.broker);
    QString problem;
    // The user has a field of its own, so an address with USER@ is turned down here. The checks
    // form a chain, and only the first problem is shown.
    if (!broker.isValid() || !broker.user.isEmpty())
        problem =
            QStringLiteral("Адрес сервера: wss://сервер[:порт][/путь], без имени пользователя.");
    else if (!RelayTopics::ValidUser(values.user))
        problem = QStringLiteral(
            "Имя пользователя: латинские буквы, цифры, точка, «_» и «-», до 64 знаков.");
    else if (Password->text().isEmpty())
        problem = QStringLiteral("Введите пароль.");
    if (!problem.isEmpty()) {
        Error->setText(problem);
        Error->show();
        return;
    }
    // The parsed address had no user; the relay needs it in the broker, where the topics and the
    // pupils' address take it from.
    broker.user = values.user;
    RelaySettings::Save(values);
    RelaySettings::StorePassword(values.user, broker.host, Password->text());
    // Comes after saving, as the signal promises, and before accept(), so the dialog still exists
    // while the listeners run.
    emit startRequested(values, broker, Password->text());
    accept();
}
