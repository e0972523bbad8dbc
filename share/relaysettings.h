#pragma once

#include "relaytopics.h"

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;

// The relay's settings, kept in the program's settings (ui/settings.h) under "relay": the broker,
// the user name, the CA file and the follower page's address. Never the password: that is in the
// system's keychain (service "digit-sum-lesson", key user@host) where there is one, else asked.
namespace RelaySettings
{
struct Values {
    QString broker; // wss://HOST[:PORT][/PATH]
    QString user;
    QString caFile;
    QString page; // empty: the broker's host serves it (RelayTopics::DefaultPage)
};
Values Load();
void Save(const Values &values);
// The page pupils open: the one set, else the broker host's.
QString PageOf(const Values &values, const RelayTopics::Broker &broker);

// The keychain, asynchronously: found is called with the password, or an empty one.
void ReadPassword(const QString &user, const QString &host, QObject *context,
                  std::function<void(const QString &)> found);
void StorePassword(const QString &user, const QString &host, const QString &password);
} // namespace RelaySettings

// The teacher's dialog: where the school's broker is, and who the teacher is there.
class RelayDialog : public QDialog
{
    Q_OBJECT

public:
    explicit RelayDialog(QWidget *parent);
    void setValues(const RelaySettings::Values &values, const QString &password = {});

signals:
    // The teacher asked to start: the values are valid and saved.
    void startRequested(const RelaySettings::Values &values, const RelayTopics::Broker &broker,
                        const QString &password);

private:
    void Accept();

    QLineEdit *Broker;
    QLineEdit *User;
    QLineEdit *Password;
    QLineEdit *CaFile;
    QLineEdit *Page;
    QLabel *Error;
};
