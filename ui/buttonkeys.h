#pragma once

#include <QAbstractButton>
#include <QEvent>
#include <QHash>
#include <QObject>
#include <QShortcutEvent>
#include <QTimer>

// A button's key clicks it at once, not as Qt does, 100 ms later (an animated click): a key pressed
// meanwhile, such as a remote's "previous" right after its "next", would act first, on the state
// before the click. The button is shown pressed for that moment afterwards instead.
class ButtonKeys : public QObject
{
public:
    explicit ButtonKeys(QObject *parent) : QObject(parent) {}

    // The button keeps its shortcut, which screen readers name; only its click comes sooner.
    void watch(QAbstractButton *button)
    {
        button->installEventFilter(this);
        auto *release = new QTimer(button);
        release->setSingleShot(true);
        release->setInterval(100);
        connect(release, &QTimer::timeout, button, [button] { button->setDown(false); });
        // A press of the button's own (the mouse, Space) owns its pressed look from then on.
        connect(button, &QAbstractButton::pressed, release, &QTimer::stop);
        Releases.insert(button, release);
    }

    bool click(QAbstractButton *button)
    {
        if (!button->isEnabled())
            return false;
        button->click();
        if (QTimer *release = Releases.value(button)) {
            button->setDown(true);
            release->start();
        }
        return true;
    }

private:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Shortcut)
            return false;
        auto *button = qobject_cast<QAbstractButton *>(watched);
        const auto *shortcut = static_cast<QShortcutEvent *>(event);
        // An ambiguous key moves the focus, as Qt does with it.
        if (!button || shortcut->isAmbiguous() || shortcut->key() != button->shortcut())
            return false;
        click(button);
        return true;
    }

    QHash<const QAbstractButton *, QTimer *> Releases;
};
