#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class LessonShare;
class QLabel;

// Finds and loads the classroom share's module when the teacher first shares the lesson. It is
// looked for beside the program first (a build tree, the Windows folder), then, except on
// Windows, in the library folder a package installs it in; nothing from outside (environment,
// arguments) changes which file that is.
namespace ShareLoader
{
// The files tried, in order.
QStringList Candidates();
// The share of lessonWindow (its child), or null and in why the words the teacher is shown.
LessonShare *Load(QWidget *lessonWindow, const QStringList &code, QString *why);
} // namespace ShareLoader

// In the share window's place when there is no share to show: why. Its title is the share
// window's, which screen readers and school scripts look for; F4 or closing it dismisses it.
class ShareNotInstalledWindow : public QWidget
{
public:
    explicit ShareNotInstalledWindow(QWidget *lessonWindow);
    void showReason(const QString &why);

private:
    QLabel *Reason;
};
