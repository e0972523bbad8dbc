// The window's keys, made from the one key table: the buttons' own keys, the other shortcuts and
// the tooltips that name them.
#include "unit1.h"

#include "buttonkeys.h"
#include "keysequences.h"
#include "lessonshare.h"

#include <QHash>
#include <QPushButton>
#include <QShortcut>
#include <functional>

namespace
{
using KeyTable::Action;

bool InThisBuild(const KeyTable::Entry &entry)
{
    return !entry.desktopOnly || LessonShare::Available;
}

// The keys as the tooltip names them: a layout's second spelling of a key is left out.
QString Named(const KeyTable::Entry &entry)
{
    QStringList names;
    for (const KeyTable::Key &key : entry.keys)
        if (key.sequence && key.russian)
            names << QString::fromUtf8(key.russian);
    return names.join(QStringLiteral(", "));
}
} // namespace

void TForm1::MakeKeys()
{
    Clicks = new ButtonKeys(this);
    // The actions of the window's own; the zoom makes its keys itself.
    const auto actionOf = [this](Action action) -> std::function<void()> {
        switch (action) {
        case Action::Back:
            return [this] { StepBack(); };
        case Action::Where:
            return [this] { SayWhereTheLessonIs(); };
        case Action::Share:
            return [this] { ToggleSharing(); };
        default:
            return {};
        }
    };
    QHash<QString, QString> ownTip;
    QHash<QString, QStringList> otherTips;
    for (const KeyTable::Entry &entry : KeyTable::All) {
        if (!InThisBuild(entry))
            continue;
        const QList<QKeySequence> keys = KeySequences(entry);
        const QString widget = QString::fromUtf8(entry.tooltipOf ? entry.tooltipOf : "");
        const QString words = QString::fromUtf8(entry.words);
        if (entry.ownAction) {
            // The button's first key is its own shortcut, which screen readers name; a second
            // key (a presenter remote's PageDown for Next) clicks it only when it could be.
            auto *button = findChild<QPushButton *>(widget);
            if (!button)
                qFatal("the key table names a button the design lacks: %s", entry.tooltipOf);
            button->setShortcut(keys.value(0));
            Clicks->watch(button);
            if (keys.size() > 1) {
                auto *more = new QShortcut(this);
                more->setKeys(keys.mid(1));
                connect(more, &QShortcut::activated, this,
                        [this, button] { Clicks->click(button); });
            }
            ownTip[widget] = words + QStringLiteral(" (") + Named(entry) + u')';
        } else {
            if (!widget.isEmpty())
                otherTips[widget] << words + QStringLiteral(": ") + Named(entry);
            if (const std::function<void()> action = actionOf(entry.action)) {
                auto *shortcut = new QShortcut(this);
                shortcut->setKeys(keys);
                connect(shortcut, &QShortcut::activated, this, action);
            }
        }
    }
    // "Own words (keys); other words: keys" on a button, "Words: keys, words: keys" elsewhere.
    for (QWidget *widget : findChildren<QWidget *>()) {
        const QString name = widget->objectName();
        if (!ownTip.contains(name) && !otherTips.contains(name))
            continue;
        QString tip = ownTip.value(name);
        const QStringList others = otherTips.value(name);
        if (!others.isEmpty())
            tip += (tip.isEmpty() ? QString() : QStringLiteral("; ")) +
                   others.join(tip.isEmpty() ? QStringLiteral(", ") : QStringLiteral("; "));
        widget->setToolTip(tip);
    }
}

// Does what the key does in the window, if anything, as the window's own shortcut would.
bool TForm1::PressShortcut(const QKeySequence &key)
{
    for (QPushButton *button : {bbStart, bbNext, bbStop, bbAuto, bbPauseAuto}) {
        if (button->isEnabled() && button->shortcut() == key)
            return Clicks->click(button);
    }
    for (QShortcut *shortcut : findChildren<QShortcut *>()) {
        if (shortcut->isEnabled() && shortcut->keys().contains(key)) {
            emit shortcut->activated();
            return true;
        }
    }
    return false;
}
