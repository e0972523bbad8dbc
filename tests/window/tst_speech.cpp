// What the lesson itself says of the focus where the platform's accessibility does not (a web
// page): each kind of control the focus can reach, by its name and kind.
#include "speech.h"
#include "testform.h"

#include <QTabBar>
#include <QTabWidget>

class SpeechTest : public QObject
{
    Q_OBJECT

private slots:
    void focusWords();
    void wordsWaitForTheWindowInOrder();
};

void SpeechTest::focusWords()
{
    std::unique_ptr<TestForm> form(showForm());
    QVERIFY(form);
    const auto words = [](const QWidget *widget, bool fromAnotherWindow = false) {
        return Speech::focusWords(widget, fromAnotherWindow);
    };
    QCOMPARE(words(form->button("bbNext")), QStringLiteral("Next, кнопка"));
    QCOMPARE(words(form->control("mOut")), QStringLiteral("Экран, текст"));
    QCOMPARE(words(form->control("Memo1")), QStringLiteral("Текст программы, текст"));
    QCOMPARE(words(static_cast<QWidget *>(form->control<QTabWidget>("PageControl1")->tabBar())),
             QStringLiteral("Демонстрация, вкладка"));
    QCOMPARE(words(nullptr), QString());

    // The prompt: its title when the focus comes from the window, its label, what is typed.
    PromptDriver driver;
    QStringList said;
    driver.custom([&](QDialog *dialog) {
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("Value"));
        said << words(edit, true);
        QTest::keyClicks(edit, QStringLiteral("42"));
        said << words(edit);
        QTest::keyClick(edit, Qt::Key_Return);
    });
    form->button("bbStart")->click();
    form->next();
    QCOMPARE(said, QStringList({QStringLiteral("Ввод целого числа. Введите N, поле ввода"),
                                QStringLiteral("Введите N, поле ввода. 42")}));
}

// Words said while another window is active (the prompt, or another program) wait, and are all
// said in the order they came once the window is active again; more of them than the lesson has
// elements for, too.
void SpeechTest::wordsWaitForTheWindowInOrder()
{
    QWidget window;
    Speech voice(&window);
    window.resize(200, 100);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QStringList spoken; // what left for the screen reader, in order
    connect(&voice, &Speech::spoken, this, [&spoken](const QString &words) { spoken << words; });

    voice.say(QStringLiteral("Строка 5"));
    QTRY_COMPARE(spoken, QStringList{QStringLiteral("Строка 5")});

    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    QTRY_VERIFY(QApplication::activeWindow() == &other);
    QStringList waiting;
    for (int i = 1; i <= 9; ++i)
        waiting << QStringLiteral("Шаг %1").arg(i);
    for (const QString &words : waiting)
        voice.say(words);
    QTest::qWait(50);
    QCOMPARE(spoken, QStringList{QStringLiteral("Строка 5")}); // nothing while away

    window.activateWindow();
    QTRY_VERIFY(QApplication::activeWindow() == &window);
    QTRY_COMPARE(spoken, QStringList{QStringLiteral("Строка 5")} + waiting);
    voice.say(QStringLiteral("Конец"));
    QCOMPARE(spoken.last(), QStringLiteral("Конец"));
    QCOMPARE(spoken.size(), waiting.size() + 2);
}

QTEST_MAIN(SpeechTest)
#include "tst_speech.moc"
