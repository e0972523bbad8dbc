#pragma once

#include "lessonstate.h"
#include "lessonview.h"
#include "runmodes.h"
#include "ui_unit1.h"

#include <QList>
#include <QStringList>
#include <QWidget>

#include <array>
#include <memory>

class QDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QScreen;
class QShortcut;
class QTimer;
class ButtonKeys;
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
    // ignored, as is a frame that is not one of the cells.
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
    int ScreenLineCount() const { return int(Shown.screen.size()); }
    QString ScreenLine(int k) const { return Shown.screen.value(k); }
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
    // Step 1 does not wait for the prompt: DoStep opens it (InputQuery, ui/inputquery.cpp) and
    // returns; the prompt's answer comes through PromptAnswered to ReadN, which asks again or
    // ends the step with EndStep, as every other step ends. A browser cannot run the nested
    // event loop a waiting prompt needs.
    void ReadN(bool ok, const QString &text);
    void EndStep(const QString &said);
    // Automatic stepping switched on or off, for those who follow the lesson.
    void ModeChanged();

    // Back a step (PageUp, a presenter remote's "previous", or Shift+F8): the lesson as it was
    // before the latest step, during a run; automatic stepping pauses first.
    void StepBack();
    // The lesson as it is now: the record shown, the lesson's fields and the run's flags.
    LessonState CurrentState() const;
    // Shows a state again: the lesson's fields and the record set from it, then painted.
    void ShowState(const LessonState &state);
    // What a follower who joins now is given: the run so far, the latest state last.
    QList<LessonState> StatesSoFar() const;
    // Where the state shown now stands in the run (for a follower); -1 after the run.
    int ShownIndex() const;

    // What the window shows of the lesson now: the view operations write it, then LessonView
    // paints what changed.
    LessonState Shown;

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
    // The three modes of the run control; lesson/runmodes.h has the buttons each lets the pupil
    // press.
    using RunMode = RunModes::Mode;
    void EnableButtons(RunMode mode);

    static QRect CentredOn(const QScreen *screen, QSize size);
    void CentreOnScreen();

    // The cell's place in Cells::All; -1 for a frame that is not a cell.
    int CellIndex(const QFrame *cell) const;
    void Repaint();
    void MakeKeys();
    void MakePrompt();
    bool eventFilter(QObject *watched, QEvent *event) override;
    ButtonKeys *Clicks = nullptr; // the buttons' keys, clicked at once
    bool PressShortcut(const QKeySequence &key);
    void KeysBackToWindow();

    std::array<QFrame *, Cells::Count> CellPanels{}; // the design's cell panels, by Cells::All
    std::unique_ptr<LessonView> View;
    QStringList Program; // the program's lines, as Memo1 holds them
    bool Centred = false;
    Speech *Voice = nullptr; // what a screen reader is told
    // One prompt for the window's life: a screen reader that still asks about it after it closed
    // gets an answer, where a destroyed dialog would leave it waiting.
    QDialog *Prompt = nullptr;
    QLineEdit *PromptValue = nullptr;
    QString PromptPassedIn;
};
