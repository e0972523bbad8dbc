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

QTEST_MAIN(SpeechTest)
#include "tst_speech.moc"
