// Reading the number a pupil types: no window, no application object.
#include "integertext.h"

#include <QTest>
#include <optional>

// Runs ParseTypedInteger over a table of typed texts, each with whether it must be accepted and
// which number it must give. typedText_data fills the table, and QtTest calls typedText once for
// each row. The accepted form is optional leading spaces, an optional sign and then ASCII digits
// up to the end, within the range of a 32-bit integer.
class IntegerTextTest : public QObject
{
    Q_OBJECT

private slots:
    void typedText_data();
    void typedText();
};

void IntegerTextTest::typedText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << "42" << true << 42;
    QTest::newRow("plus and blanks") << " +42" << true << 42;
    QTest::newRow("minus") << "-17" << true << -17;
    QTest::newRow("zero") << "0" << true << 0;
    QTest::newRow("leading zeros") << "007" << true << 7;
    QTest::newRow("max") << "2147483647" << true << 2147483647;
    // Written as a subtraction because 2147483648 by itself does not fit an int.
    QTest::newRow("min") << "-2147483648" << true << int(-2147483647 - 1);
    QTest::newRow("-32001") << "-32001" << true << -32001;
    QTest::newRow("max + 1") << "2147483648" << false << 0;
    QTest::newRow("min - 1") << "-2147483649" << false << 0;
    QTest::newRow("huge") << QString(255, u'9') << false << 0;
    // With the row above, shows that the value sets the limit and not the length: 201 characters
    // are accepted when they amount to 1.
    QTest::newRow("many zeros then 1") << QString(200, u'0') + "1" << true << 1;
    QTest::newRow("letter after digits") << "12a" << false << 0;
    QTest::newRow("trailing blank") << "12 " << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("blanks only") << "   " << false << 0;
    QTest::newRow("sign only") << "-" << false << 0;
    QTest::newRow("blank after sign") << "- 5" << false << 0;
    QTest::newRow("two signs") << "+-5" << false << 0;
    QTest::newRow("letters") << "abc" << false << 0;
    QTest::newRow("dollar hex") << "$1F" << false << 0;
    QTest::newRow("0x hex") << "0x1F" << false << 0;
    QTest::newRow("tab before") << "\t5" << false << 0;
    QTest::newRow("arabic-indic digits") << QString::fromUtf8("٤٢") << false << 0;
    QTest::newRow("fullwidth digits") << QString::fromUtf8("４２") << false << 0;
    QTest::newRow("grouped") << "1 000" << false << 0;
    QTest::newRow("decimal") << "4.2" << false << 0;
}

void IntegerTextTest::typedText()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(int, value);
    const std::optional<qint32> parsed = ParseTypedInteger(text);
    QCOMPARE(parsed.has_value(), accepted);
    // A refused text has no number to read, so the 0 in those rows is never compared.
    if (accepted)
        QCOMPARE(*parsed, value);
}

QTEST_APPLESS_MAIN(IntegerTextTest)
#include "tst_integertext.moc"
