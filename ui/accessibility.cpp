#include "accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFrame>

namespace
{

// Without these roles, Qt calls the window a "filler" and each panel a "frame"; Orca then takes the
// outermost panel above the focused control for a window that is never active, and says nothing
// of the focus moving inside it.
QAccessibleInterface *LessonRoles(const QString &className, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget)
        return nullptr;
    if (className == QLatin1String("TForm1"))
        return new QAccessibleWidget(widget, QAccessible::Window);
    if (className == QLatin1String("QFrame")) // only plain panels: QLabel and the like stop earlier
        return new QAccessibleWidget(widget, QAccessible::Grouping);
    if (widget->objectName() == QLatin1String("Announcement"))
        return new QAccessibleWidget(widget, QAccessible::Notification);
    return nullptr;
}

} // namespace

void InstallLessonAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(LessonRoles);
        return true;
    }();
    Q_UNUSED(installed);
}
