#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QTimer;
class QWidget;

// Words for a screen reader, spoken wherever the keyboard focus is; nothing changes on screen.
// The window hands it words and knows nothing of how they reach the screen reader on each
// platform: that is decided here alone.
class Speech : public QObject
{
    Q_OBJECT

public:
    // The elements that carry the words are made as children of window, which owns them.
    explicit Speech(QWidget *window);

    void say(const QString &text);

    // The element given words last, null before the first words: what a screen reader is asked
    // to speak, for the tests.
    QWidget *lastElement() const { return Last; }

    // What a screen reader says of a control that gets the keyboard focus: its name and kind,
    // and the title of its window when the focus has come from another window. Where the
    // platform's own accessibility does not say it (a web page), the lesson says it itself.
    static QString focusWords(const QWidget *widget, bool fromAnotherWindow);

signals:
    // The words as they leave for the screen reader, which may be later than say() was called.
    void spoken(const QString &words);

private:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool WindowHasFocus() const;
    void SayWaiting();
    void Send(QWidget *element);
    QWidget *NewElement();

    QWidget *Window;
    QList<QWidget *> Elements; // taken in turn
    int Next = 0;              // the element to give words next
    QWidget *Last = nullptr;   // the element given words last
    QList<QWidget *> Waiting;  // for the window to be active again
    // In a browser only.
    QPointer<QWidget> FocusWindow; // the window the page last said the focus was in
    QTimer *FocusSettled = nullptr;
};
