#include "copykeys.h"

#include "page.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

CopyKeys::CopyKeys(QObject *parent) : QObject(parent)
{
    qApp->installEventFilter(this);
    // In a browser the copy event comes right after the key, from the same key press: Qt would
    // hand it what it copied last.
    connect(this, &CopyKeys::nothingToCopy, this, &Page::keepCopyFromQt);
}

bool CopyKeys::HasSelection(const QWidget *widget)
{
    if (const auto *line = qobject_cast<const QLineEdit *>(widget))
        return line->hasSelectedText() && line->echoMode() == QLineEdit::Normal;
    if (const auto *text = qobject_cast<const QPlainTextEdit *>(widget))
        return text->textCursor().hasSelection();
    if (const auto *text = qobject_cast<const QTextEdit *>(widget))
        return text->textCursor().hasSelection();
    return false;
}

bool CopyKeys::eventFilter(QObject *watched, QEvent *event)
{
    // Once per key press: a key that the focus widget leaves passes its parents on the way up.
    // With no focus widget the key goes to the window itself.
    const auto *widget = qobject_cast<const QWidget *>(watched);
    QWidget *focus = QApplication::focusWidget();
    if (event->type() == QEvent::KeyPress && widget &&
        widget == (focus ? focus : widget->window())) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Cut)) &&
            !HasSelection(focus))
            emit nothingToCopy();
    }
    return QObject::eventFilter(watched, event);
}
