#include "tst_datebox.h"
#include "findchild.h"

#include "datebox.h"

#include <QCalendarWidget>
#include <QDate>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QValidator>

void TestDateBox::typedText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("value");
    QTest::newRow("nothing") << QString() << QString() << QDate();
    QTest::newRow("first of March")
        << QStringLiteral("01.03.2009") << QStringLiteral("01.03.2009") << QDate(2009, 3, 1);
    QTest::newRow("end of year") << QStringLiteral("31.12.2024") << QStringLiteral("31.12.2024")
                                 << QDate(2024, 12, 31);
    QTest::newRow("short day and month")
        << QStringLiteral("1.3.2009") << QStringLiteral("1.3.2009") << QDate(2009, 3, 1);
    // A day the month does not have cannot be typed.
    QTest::newRow("no such day") << QStringLiteral("31.02.2009") << QStringLiteral("31.0")
                                 << QDate();
    QTest::newRow("29 February of a common year")
        << QStringLiteral("29.02.2009") << QStringLiteral("29.02.200") << QDate();
    QTest::newRow("29 February of a leap year")
        << QStringLiteral("29.02.2024") << QStringLiteral("29.02.2024") << QDate(2024, 2, 29);
    QTest::newRow("month 13") << QStringLiteral("01.13.2009") << QStringLiteral("01.1.2009")
                              << QDate(2009, 1, 1);
    QTest::newRow("day 32") << QStringLiteral("32.01.2009") << QStringLiteral("3.01.2009")
                            << QDate(2009, 1, 3);
    QTest::newRow("unfinished") << QStringLiteral("01.03.") << QStringLiteral("01.03.") << QDate();
    QTest::newRow("two-digit year")
        << QStringLiteral("01.03.09") << QStringLiteral("01.03.09") << QDate(2009, 3, 1);
    // Keys that cannot belong to a date are refused as they are typed.
    QTest::newRow("letters refused")
        << QStringLiteral("0a1.03.2009x") << QStringLiteral("01.03.2009") << QDate(2009, 3, 1);
    QTest::newRow("too long") << QStringLiteral("01.03.20091") << QStringLiteral("01.03.2009")
                              << QDate(2009, 3, 1);
}

void TestDateBox::typedText()
{
    QFETCH(QString, typed);
    QFETCH(QString, text);
    QFETCH(QDate, value);
    DateBox box;
    QTest::keyClicks(box.lineEdit(), typed);
    QCOMPARE(box.text(), text);
    QCOMPARE(box.value(), value);
}

// Whatever the box lets a user finish reads as a date: every text it calls
// complete, and every text with a four-digit year it lets through at all. (A
// two-digit year the date does not exist in, "29.02.19", may still go on to
// a four-digit one.)
void TestDateBox::everyFinishedTextReads()
{
    DateBox box;
    const QValidator* validator = box.lineEdit()->validator();
    QVERIFY(validator);
    int checked = 0;
    for (const QString& yearShape : {QStringLiteral("YY"), QStringLiteral("YYYY")}) {
        for (int day = 0; day < 40; ++day) {
            for (int month = 0; month < 14; ++month) {
                for (const int year : {0, 9, 24, 1900, 2009, 2024, 2100}) {
                    QString text = QStringLiteral("%1.%2.%3")
                                       .arg(day, 2, 10, QLatin1Char('0'))
                                       .arg(month, 2, 10, QLatin1Char('0'))
                                       .arg(year % (yearShape.size() == 2 ? 100 : 10000),
                                            int(yearShape.size()), 10, QLatin1Char('0'));
                    int pos = 0;
                    const QValidator::State state = validator->validate(text, pos);
                    const bool finished =
                        state == QValidator::Acceptable ||
                        (state == QValidator::Intermediate && yearShape.size() == 4);
                    if (!finished)
                        continue;
                    ++checked;
                    QVERIFY2(DateBox::parse(text).isValid(), qPrintable(text));
                }
            }
        }
    }
    QVERIFY(checked > 1000);
}

void TestDateBox::setTextKeepsAnyText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("value");
    QTest::newRow("start-up date") << QStringLiteral("01.01.2010") << QDate(2010, 1, 1);
    QTest::newRow("empty") << QString() << QDate();
    QTest::newRow("blanks") << QStringLiteral("  ") << QDate();
    QTest::newRow("not a date") << QStringLiteral("gestern") << QDate();
}

void TestDateBox::setTextKeepsAnyText()
{
    QFETCH(QString, text);
    QFETCH(QDate, value);
    DateBox box;
    box.setText(text);
    QCOMPARE(box.text(), text);
    QCOMPARE(box.value(), value);
}

void TestDateBox::setValueShowsGermanDate()
{
    DateBox box;
    box.setValue(QDate(2009, 3, 1));
    QCOMPARE(box.text(), QStringLiteral("01.03.2009"));
    box.setValue(QDate());
    QVERIFY(box.text().isEmpty());
    QVERIFY(box.value().isNull());
}

void TestDateBox::calendarPicksDate()
{
    DateBox box;
    box.setText(QStringLiteral("15.06.2011"));
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    findChildOrFail<QToolButton>(&box, QStringLiteral("calendarButton"))->click();
    QCalendarWidget* calendar = box.calendar();
    QTRY_VERIFY(calendar->isVisible());
    QCOMPARE(calendar->selectedDate(), QDate(2011, 6, 15));
    calendar->setSelectedDate(QDate(2011, 6, 20));
    Q_EMIT calendar->clicked(QDate(2011, 6, 20));
    QCOMPARE(box.text(), QStringLiteral("20.06.2011"));
    QVERIFY(!calendar->isVisible());
}
