#pragma once

#include <QObject>

class QWidget;

// Copy and Cut pressed where there is nothing selected to copy (a button, the screen with no
// selection) copy nothing, on every platform. A browser's own copy that follows the key would
// otherwise be handed what the lesson copied last: the page is told to leave the clipboard alone.
class CopyKeys : public QObject
{
    Q_OBJECT

public:
    // Watches the keys of every window of the application; owned by parent.
    explicit CopyKeys(QObject *parent);

    // Whether the control has selected text that Copy would copy.
    static bool HasSelection(const QWidget *widget);

signals:
    // Copy or Cut was pressed with nothing to copy.
    void nothingToCopy();

private:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
