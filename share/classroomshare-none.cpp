// Where the lesson cannot listen on a network (a web page), there is no share: the key is not
// even taken.
#include "classroomshare.h"

#include <QWidget>

ClassroomShare::ClassroomShare(QWidget *lessonWindow, const QStringList &code)
    : QObject(lessonWindow), LessonWindow(lessonWindow), Code(code)
{
}

ClassroomShare::~ClassroomShare() = default;

void ClassroomShare::start(quint16, bool, const QList<LessonState> &)
{
    emit failed(QStringLiteral("unavailable"));
}

void ClassroomShare::stop() {}

void ClassroomShare::startRelay(const QString &, const QString &, const QString &) {}

void ClassroomShare::lessonChanged(LessonChange, const LessonState &, int) {}

void ClassroomShare::makeRoom() {}

void ClassroomShare::Publish(int, const QByteArray &, LessonChange) {}

void ClassroomShare::setLessonKeys(std::function<bool(const QKeySequence &)>) {}

void ClassroomShare::setZoom(double) {}
