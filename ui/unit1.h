#pragma once

#include "lessonstate.h"
#include "ui_unit1.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QWidget>

class QDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QScreen;
class QShortcut;
class QTimer;
class LessonShare;
class ShareNotInstalledWindow;
class Speech;
class WindowZoom;

// The lesson's one window: the code listing, the memory cells, the screen and the run buttons.
// The view operations live in ui/, the step machine and the run control in lesson/.
class TForm1 : public QWidget, private Ui::TForm1
{
    Q_OBJECT

public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // The lesson's variables a, n and s.
    qint32 x_a = 0;
    qint32 x_n = 0;
    qint32 x_s = 0;

signals:
    // The prompt's answer: true and the edited text on OK, false and the text passed in on Cancel
    // or when it was closed.
    void PromptAnswered(bool ok, const QString &value);
    // Every change a pupil can see, for those who follow the lesson on their own screens: the
    // state shown, with the words a screen reader was told, and its index in the run (for Ended,
    // none: it follows the run's last state).
    void LessonChanged(LessonChange change, const LessonState &state, int step);

public:
    // Shares the lesson with the class on port (0: any free one), or with tryFurther on the next
    // free port after it; F4 again (in either window) stops it. The share's module is loaded then,
    // the first time; without it a window in the share's place says so.
    void StartSharing(quint16 port, bool tryFurther = false);
    // The share, its module loaded the first time; null where there is none, and in why the
    // words the teacher is shown.
    LessonShare *LoadShare(QString *why);
    void ToggleSharing();
    LessonShare *Share = nullptr;
    ShareNotInstalledWindow *ShareNotInstalled = nullptr;

protected:
    // Protected rather than private: the tests reach the operations and the lesson's state
    // through a subclass.
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

    void FormCreate();

    // Code view
    void HighlightLine(int k);
    void PaintCodeBlock(const LineSet &lines);

    // Memory cells. The operations take the state as the design's integer; any other value is
    // ignored.
    enum CellState : int { CellRead = -1, CellNormal = 0, CellChanged = 1 };
    void SetCellState(QFrame *cell, int state);
    void MarkRead(QFrame *cell) { SetCellState(cell, CellRead); }
    void MarkNormal(QFrame *cell) { SetCellState(cell, CellNormal); }
    void MarkChanged(QFrame *cell) { SetCellState(cell, CellChanged); }
    void ShowValue(QFrame *cell, const QString &text, bool changed);
    void ResetCells();

    // Screen
    void ClearScreen();
    void AddScreenLine(const QString &text);
    int ScreenLineCount() const { return int(ScreenLines.size()); }
    QString ScreenLine(int k) const { return ScreenLines.value(k); }
    void SetScreenLine(int k, const QString &text);
    void AppendToLastScreenLine(const QString &text);

    // A screen reader speaks this, wherever the keyboard focus is; nothing changes on screen.
    void Announce(const QString &text);
    QString LineSaid(int k) const;
    void SayWhereTheLessonIs();
    QWidget *LastAnnouncement() const;

    // The modal prompt for N, opened with value in its edit line. It does not wait for the answer:
    // PromptAnswered brings it, with true and the edited text on OK, false and value untouched
    // otherwise.
    void InputQuery(const QString &value);

    // Lesson engine
    void DoStep();
    void bbStartClick();
    void bbNextClick();
    void bbStopClick();
    void bbAutoClick();
    void bbPauseAutoClick();
    void Timer1Timer();
    void TimerOn();
    void TimerOff();
    void ReadN(bool ok, const QString &text); // step 1 goes on with the prompt's answer
    void EndStep(const QString &said);

    // Back a step (PageUp, a presenter remote's "previous", or Shift+F8): the lesson as it was
    // before the latest step, during a run; automatic stepping pauses first.
    void StepBack();
    LessonState CurrentState(const QString &said) const;
    void ShowState(const LessonState &state);

    QTimer *Timer1 = nullptr;
    bool Auto = false;
    qint32 NextStep = 0;
    QList<QLabel *> ACodeString;

    bool InStep = false;        // DoStep is running; it must never be entered again meanwhile
    bool AskingForN = false;    // step 1 waits for the prompt's answer
    bool Closing = false;       // the window is going away: stop asking for N
    WindowZoom *Zoom = nullptr; // for a projector
    QString Typed;              // the text last confirmed in the prompt, in this run
    StepHistory History;        // the states of this run, for going back a step

private:
    // The three modes of the run control and the buttons each lets the pupil press.
    enum class RunMode { Idle, Manual, Automatic };
    void EnableButtons(RunMode mode);

    static QRect CentredOn(const QScreen *screen, QSize size);
    void CentreOnScreen();

    QLabel *CellCaption(QFrame *cell) const;
    void MakePrompt();
    bool eventFilter(QObject *watched, QEvent *event) override;
    class ButtonKeys;
    ButtonKeys *Clicks = nullptr; // the buttons' keys, clicked at once
    bool PressShortcut(const QKeySequence &key);
    void KeysBackToWindow();
    void FitCaption(QLabel *caption);
    void FitCaptions();
    void ShowScreen();

    QStringList ScreenLines;
    bool Centred = false;
    int MarkedLine = 0;                    // the line HighlightLine marked last, 0 for none
    LineSet PaintedLines;                  // the lines PaintCodeBlock painted blue last
    QHash<const QFrame *, int> CellStates; // each cell's state as SetCellState set it last
    Speech *Voice = nullptr;               // what a screen reader is told
    // One prompt for the window's life: a screen reader that still asks about it after it closed
    // gets an answer, where a destroyed dialog would leave it waiting.
    QDialog *Prompt = nullptr;
    QLineEdit *PromptValue = nullptr;
    QString PromptPassedIn;
};
