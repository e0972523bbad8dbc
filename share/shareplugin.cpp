// The classroom share as a Qt plugin: the module the lesson loads when the teacher first shares
// it. Qt checks the plugin's Qt version and interface before the lesson uses it.
#include "classroomshare.h"
#include "lessonshare.h"

#include <QObject>
#include <QtPlugin>

class ClassroomSharePlugin : public QObject, public ShareModule
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ShareModule_iid)
    Q_INTERFACES(ShareModule)

public:
    LessonShare *create(QWidget *lessonWindow, const QStringList &code) override
    {
        return new ClassroomShare(lessonWindow, code);
    }
};

#include "shareplugin.moc"
