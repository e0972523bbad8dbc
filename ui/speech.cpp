#include "speech.h"

#include "page.h"
#include "platform.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <utility>

namespace
{

// Qt's mirror of the controls for a browser's screen reader names the buttons but never says
// which of them cannot be pressed: the page marks them, told by the buttons' object names.
void TellPageEnabled(const QAbstractButton *button)
{
    if (!button->objectName().isEmpty())
        Page::setEnabled(button->objectName(), button->isEnabled());
}

// The one place where words leave for the screen reader.
void Speak(QWidget *element)
{
    if (Platform::InBrowser) {
        // A browser hears nothing of Qt's accessibility events: the page's live region speaks.
        Page::say(element->accessibleName());
        return;
    }
#if LESSON_PLATFORM(QT_ANNOUNCEMENTS)
    // Qt's own announcement: AT-SPI's announcement signal on Linux, UI Automation's notification
    // event on Windows. The element only keeps the words.
    QAccessibleAnnouncementEvent event(element->window(), element->accessibleName());
    QAccessible::updateAccessibility(&event);
#else
    // Before it (Qt 6.4 on Debian 12), a notification element that appears is what screen readers
    // speak on Linux. The Windows package is built against Qt 6.8.
    element->show();
#endif
}

} // namespace

Speech::Speech(QWidget *window) : QObject(window), Window(window)
{
    // No size, so nothing on screen changes. Several, taken in turn: a screen reader that is
    // behind drops an announcement whose element announces again before it got round to it; each
    // keeps its words until its turn comes again, seconds later.
    for (int i = 0; i < 4; ++i)
        Elements.append(NewElement());
    window->installEventFilter(this);
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &Speech::SayWaiting);
    if (!Platform::InBrowser)
        return;
    // The desktop's screen readers follow the focus themselves; a browser's hear nothing of it.
    // Said once the focus has settled: a dialog opening passes it on from a button to its edit
    // line in two turns of the event loop, and the browser shows its screen reader only the
    // region's last words. A step's words, said at once, come first.
    FocusSettled = new QTimer(this);
    FocusSettled->setSingleShot(true);
    FocusSettled->setInterval(150);
    connect(qApp, &QApplication::focusChanged, FocusSettled, qOverload<>(&QTimer::start));
    connect(FocusSettled, &QTimer::timeout, this, [this] {
        QWidget *now = QApplication::focusWidget();
        if (!now)
            return;
        const bool fromAnotherWindow = now->window() != FocusWindow;
        FocusWindow = now->window();
        Page::sayFocus(focusWords(now, fromAnotherWindow));
    });
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        button->installEventFilter(this);
        TellPageEnabled(button);
    }
}

QWidget *Speech::NewElement()
{
    auto *element = new QWidget(Window);
    element->setObjectName(QStringLiteral("Announcement"));
    element->setGeometry(0, 0, 0, 0);
    element->setFocusPolicy(Qt::NoFocus);
    element->hide();
    return element;
}

QString Speech::focusWords(const QWidget *widget, bool fromAnotherWindow)
{
    QAccessibleInterface *control =
        widget ? QAccessible::queryAccessibleInterface(const_cast<QWidget *>(widget)) : nullptr;
    if (!control)
        return {};
    QStringList words;
    if (fromAnotherWindow && !widget->window()->windowTitle().isEmpty())
        words << widget->window()->windowTitle();
    QString name = control->text(QAccessible::Name).trimmed();
    if (name.endsWith(u':')) // a label's colon, which the words after it would follow badly
        name.chop(1);
    switch (control->role()) {
    case QAccessible::Button:
        words << name + QStringLiteral(", кнопка");
        break;
    case QAccessible::PageTabList: {
        // The tab bar has the focus; its current tab is what there is to say.
        QString tab;
        for (int i = 0; i < control->childCount(); ++i)
            if (QAccessibleInterface *child = control->child(i); child && child->state().selected)
                tab = child->text(QAccessible::Name);
        words << (tab.isEmpty() ? name : tab) + QStringLiteral(", вкладка");
        break;
    }
    case QAccessible::EditableText: {
        const auto *edit = qobject_cast<const QLineEdit *>(widget);
        words << name + (control->state().readOnly ? QStringLiteral(", текст")
                                                   : QStringLiteral(", поле ввода"));
        if (edit && !edit->text().isEmpty())
            words << edit->text();
        break;
    }
    default:
        if (!name.isEmpty())
            words << name;
        break;
    }
    return words.join(QStringLiteral(". "));
}

// Orca ignores what is announced in a window that it does not yet know to be active, as the
// lesson's is for a moment after the prompt closes: then the words wait until the window has the
// focus again and Qt has told the screen reader so.
void Speech::say(const QString &text)
{
    // An element whose words still wait keeps them: the ring grows by one in its place. Every
    // word said while the window was away is said when it is back, however many there were.
    if (Waiting.contains(Elements[Next]))
        Elements.insert(Next, NewElement());
    Last = Elements[Next];
    Next = (Next + 1) % int(Elements.size());
    Last->hide();
    Last->setAccessibleName(text);
    if (WindowHasFocus() && Waiting.isEmpty())
        Send(Last);
    else
        Waiting.append(Last); // spoken in turn, once the window is active
}

void Speech::Send(QWidget *element)
{
    Speak(element);
    emit spoken(element->accessibleName());
}

bool Speech::WindowHasFocus() const
{
    return Window->isActiveWindow() && Window->windowHandle() &&
           QGuiApplication::focusWindow() == Window->windowHandle();
}

bool Speech::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Window && event->type() == QEvent::ActivationChange)
        SayWaiting();
    if (Platform::InBrowser && event->type() == QEvent::EnabledChange)
        if (const auto *button = qobject_cast<QAbstractButton *>(watched))
            TellPageEnabled(button);
    return QObject::eventFilter(watched, event);
}

// Called when the window's activation or the focus window changes: the two come in either order.
void Speech::SayWaiting()
{
    if (Waiting.isEmpty())
        return;
    // After the change has been handled, and reported to the screen reader, in full.
    QTimer::singleShot(0, this, [this] {
        if (!WindowHasFocus())
            return;
        const QList<QWidget *> waiting = std::exchange(Waiting, {});
        for (QWidget *element : waiting)
            Send(element);
    });
}
