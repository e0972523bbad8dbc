// The prompt for N: one dialog kept for the window's life, shown for every question, answering
// through PromptAnswered rather than by returning (see ReadN in lesson/steps.cpp).
#include "unit1.h"

#include "designfonts.h"
#include "ui_inputquery.h"
#include "windowzoom.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>

// The prompt is made the first time it is needed (not at start-up, which it would slow), then
// kept hidden and shown for every question. It does not block: a nested event loop is not needed
// for a modal dialog, and cannot run in every environment the lesson runs in.
void TForm1::MakePrompt()
{
    Prompt = new QDialog(this);
    Ui::InputQuery query;
    query.setupUi(Prompt);
    ApplyDesignFonts(Prompt);
    PromptValue = query.Value;
    Prompt->setWindowModality(Qt::ApplicationModal);
    Zoom->addDialog(Prompt);
    connect(Prompt, &QDialog::finished, this, [this](int result) {
        KeysBackToWindow();
        const bool ok = result == QDialog::Accepted;
        emit PromptAnswered(ok, ok ? PromptValue->text() : PromptPassedIn);
    });
    // Keys that reach the prompt after it has closed were meant for the window: see eventFilter.
    for (QWidget *widget : Prompt->findChildren<QWidget *>())
        widget->installEventFilter(this);
    Prompt->installEventFilter(this);
}

void TForm1::InputQuery(const QString &value)
{
    if (!Prompt)
        MakePrompt();
    PromptPassedIn = value;
    PromptValue->setText(value);
    PromptValue->selectAll();
    PromptValue->setFocus();
    Prompt->adjustSize();
    if (const QScreen *where = screen())
        Prompt->setGeometry(CentredOn(where, Prompt->size()));
    Prompt->show();
    // Some window systems (a browser's among them) give a dialog opened again no keyboard focus,
    // or (Qt 6.8 in a browser) give it to a button: the answer is typed into the line edit.
    QTimer::singleShot(0, Prompt, [this] {
        if (Prompt->isVisible() && !Prompt->isActiveWindow())
            Prompt->activateWindow();
        if (!Prompt->isVisible())
            return;
        PromptValue->setFocus();
        // Focus given to a button first has taken the selection away; nothing typed yet.
        if (!PromptValue->isModified())
            PromptValue->selectAll();
    });
}

// A key pressed right after Return or Escape in the prompt may still be on its way to the prompt
// when the prompt closes: the window system had no other window to send it to yet, or a screen
// reader held the keys back for a moment. Such a key reaches the hidden prompt; it was meant for
// the window, where its button's key still applies.
bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    // The same for the window system's word that the prompt is active, come after it closed.
    if (event->type() == QEvent::WindowActivate && Prompt && watched == Prompt &&
        !Prompt->isVisible())
        KeysBackToWindow();
    if (event->type() == QEvent::KeyPress && Prompt && !Prompt->isVisible() &&
        (watched == Prompt || Prompt->isAncestorOf(qobject_cast<QWidget *>(watched)))) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (PressShortcut(QKeySequence(key->keyCombination())))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

// The keys go back to the window once the prompt has closed, without waiting for the window system
// to say so.
void TForm1::KeysBackToWindow()
{
    QTimer::singleShot(0, this, [this] {
        if (!Prompt->isVisible())
            activateWindow();
    });
}
