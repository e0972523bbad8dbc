#include "shareloader.h"

#include "lessonshare.h"
#include "platform.h"

#include <QLabel>
#include <QShortcut>
#include <QVBoxLayout>

#if !LESSON_PLATFORM(SHARE_MODULE)
#include "classroomshare.h"
#else
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>

#include <cstdio>
#endif

#if LESSON_PLATFORM(SHARE_MODULE)
QStringList ShareLoader::Candidates()
{
    // applicationDirPath() is where the running file is (on Linux, /proc/self/exe), whatever the
    // program was called by.
    const QDir program(QCoreApplication::applicationDirPath());
    const QString file = QStringLiteral(SHARE_MODULE_FILE);
    QStringList files{program.filePath(file)};
#ifdef SHARE_MODULE_INSTALLED_DIR
    files << QDir::cleanPath(program.filePath(QStringLiteral(SHARE_MODULE_INSTALLED_DIR)) + u'/' +
                             file);
#endif
    return files;
}
#endif

LessonShare *ShareLoader::Load(QWidget *lessonWindow, const QStringList &code, QString *why)
{
#if !LESSON_PLATFORM(SHARE_MODULE)
    // A web page has no module: its share (classroomshare-none.cpp) says it cannot share.
    Q_UNUSED(why)
    return new ClassroomShare(lessonWindow, code);
#else
    // Linked into the program itself, as the tests link it.
    for (QObject *instance : QPluginLoader::staticInstances()) {
        if (auto *module = qobject_cast<ShareModule *>(instance))
            return module->create(lessonWindow, code);
    }
    QStringList failures;
    for (const QString &file : Candidates()) {
        if (!QFileInfo::exists(file))
            continue;
        // Never unloaded (a QPluginLoader going leaves its library loaded): the share and its
        // window run the module's code until the program ends.
        QPluginLoader loader(file);
        if (auto *module = qobject_cast<ShareModule *>(loader.instance()))
            return module->create(lessonWindow, code);
        failures << loader.errorString();
    }
    const QString name = QFileInfo(QStringLiteral(SHARE_MODULE_FILE)).fileName();
    *why = failures.isEmpty()
               ? QStringLiteral("Урок для класса не установлен: нет модуля %1 (искали: %2).")
                     .arg(name, Candidates().join(QStringLiteral(", ")))
               : QStringLiteral("Урок для класса не работает: модуль %1 не загружается (%2).")
                     .arg(name, failures.join(QStringLiteral("; ")));
    std::fprintf(stderr, "digit-sum-lesson: %s\n", why->toLocal8Bit().constData());
    return nullptr;
#endif
}

ShareNotInstalledWindow::ShareNotInstalledWindow(QWidget *lessonWindow)
    : QWidget(lessonWindow, Qt::Window)
{
    setObjectName(QStringLiteral("ShareNotInstalled"));
    setWindowTitle(QStringLiteral("Урок для класса"));
    // As the share window: the teacher's next key is for the lesson.
    setAttribute(Qt::WA_ShowWithoutActivating);
    Reason = new QLabel(this);
    Reason->setObjectName(QStringLiteral("ShareNotInstalledReason"));
    Reason->setTextFormat(Qt::PlainText);
    Reason->setWordWrap(true);
    Reason->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont font = Reason->font();
    font.setPixelSize(18);
    Reason->setFont(font);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(Reason);
    setMinimumWidth(480);

    auto *dismiss = new QShortcut(QKeySequence(Qt::Key_F4), this);
    connect(dismiss, &QShortcut::activated, this, &QWidget::close);
}

void ShareNotInstalledWindow::showReason(const QString &why)
{
    Reason->setText(why);
    show();
}
