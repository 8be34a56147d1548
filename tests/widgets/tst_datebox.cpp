/*
 * Tests DateBox through its line edit: typed keys pass its validator, which refuses characters
 * that break the date's shape but keeps impossible dates as typed, reading them as no date. A
 * sweep over days, months and years checks that no text ever reads as a different date. setText
 * keeps any text, setValue writes dd.MM.yyyy, and the calendar button opens on the shown date and
 * writes back the picked one.
 */
#include "tst_datebox.h"
#include "findchild.h"

#include "datebox.h"

#include <QCalendarWidget>
#include <QDate>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QValidator>

// Columns: the keys typed, the text the box then shows, and the date it reads as (null for none).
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
    // A day that does not exist stays as typed and reads as no date, never
    // as another one.
    QTest::newRow("no such day") << QStringLiteral("31.02.2009") << QStringLiteral("31.02.2009")
                                 << QDate();
    QTest::newRow("29 February of a common year")
        << QStringLiteral("29.02.2009") << QStringLiteral("29.02.2009") << QDate();
    QTest::newRow("29 February of a leap year")
        << QStringLiteral("29.02.2024") << QStringLiteral("29.02.2024") << QDate(2024, 2, 29);
    QTest::newRow("month 13") << QStringLiteral("01.13.2026") << QStringLiteral("01.13.2026")
                              << QDate();
    QTest::newRow("day 32") << QStringLiteral("32.01.2009") << QStringLiteral("32.01.2009")
                            << QDate();
    QTest::newRow("month 0") << QStringLiteral("15.00.2026") << QStringLiteral("15.00.2026")
                             << QDate();
    QTest::newRow("unfinished") << QStringLiteral("01.03.") << QStringLiteral("01.03.") << QDate();
    // A two-digit year reads as 2000 + yy: "09" gives 2009.
    QTest::newRow("two-digit year")
        << QStringLiteral("01.03.09") << QStringLiteral("01.03.09") << QDate(2009, 3, 1);
    // Keys that do not fit the shape of a date are refused as they are typed.
    QTest::newRow("letters refused")
        << QStringLiteral("0a1.03.2009x") << QStringLiteral("01.03.2009") << QDate(2009, 3, 1);
    // The eleventh digit is refused once the date is complete.
    QTest::newRow("too long") << QStringLiteral("01.03.20091") << QStringLiteral("01.03.2009")
                              << QDate(2009, 3, 1);
}

void TestDateBox::typedText()
{
    QFETCH(QString, typed);
    QFETCH(QString, text);
    QFETCH(QDate, value);
    DateBox box;
    // keyClicks sends one key per character, so the validator judges each key, unlike setText.
    QTest::keyClicks(box.lineEdit(), typed);
    QCOMPARE(box.text(), text);
    QCOMPARE(box.value(), value);
}

// Every day, month and year typed stays as typed, and reads either as exactly
// that date or as none: the box never reads a text as another date.
void TestDateBox::neverAnotherDate()
{
    DateBox box;
    const QValidator* validator = box.lineEdit()->validator();
    QVERIFY(validator);
    // Days 0 to 39 and months 0 to 13 reach past every valid range on both sides.
    for (const int digits : {2, 4}) {
        for (int day = 0; day < 40; ++day) {
            for (int month = 0; month < 14; ++month) {
                for (const int year : {0, 9, 24, 1900, 2009, 2024, 2100}) {
                    // Years are cut to the width typed: with two digits 1900 becomes 0 and 2024
                    // becomes 24.
                    const int y = year % (digits == 2 ? 100 : 10000);
                    const QString text = QStringLiteral("%1.%2.%3")
                                             .arg(day, 2, 10, QLatin1Char('0'))
                                             .arg(month, 2, 10, QLatin1Char('0'))
                                             .arg(y, digits, 10, QLatin1Char('0'));
                    // Typed key by key, nothing is refused.
                    for (qsizetype n = 1; n <= text.size(); ++n) {
                        QString typed = text.left(n);
                        // Each prefix is validated with the cursor at its end, as it would be
                        // while typing.
                        int pos = int(n);
                        QVERIFY2(validator->validate(typed, pos) != QValidator::Invalid,
                                 qPrintable(typed));
                    }
                    box.setText(text);
                    const QDate value = box.value();
                    // With two digits 2000 + y is expected, so "29.02.00" reads as 2000-02-29;
                    // with four digits year 0 makes no valid QDate, so "01.01.0000" must read as
                    // no date.
                    const QDate meant(digits == 2 ? 2000 + y : y, month, day);
                    QCOMPARE(value, meant.isValid() ? meant : QDate());
                }
            }
        }
    }
}

void TestDateBox::setTextKeepsAnyText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("value");
    QTest::newRow("start-up date") << QStringLiteral("01.01.2010") << QDate(2010, 1, 1);
    QTest::newRow("empty") << QString() << QDate();
    // Blanks stay as they are and read as no date.
    QTest::newRow("blanks") << QStringLiteral("  ") << QDate();
    QTest::newRow("not a date") << QStringLiteral("gestern") << QDate();
}

void TestDateBox::setTextKeepsAnyText()
{
    QFETCH(QString, text);
    QFETCH(QDate, value);
    DateBox box;
    box.setText(text);
    // setText bypasses the validator, so even "gestern" is kept exactly.
    QCOMPARE(box.text(), text);
    QCOMPARE(box.value(), value);
}

void TestDateBox::setValueShowsGermanDate()
{
    DateBox box;
    box.setValue(QDate(2009, 3, 1));
    QCOMPARE(box.text(), QStringLiteral("01.03.2009"));
    // A null date clears the text.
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
    // The popup may show later; QTRY_VERIFY retries until it is visible or the timeout passes.
    QTRY_VERIFY(calendar->isVisible());
    // The calendar opens on the date already in the box.
    QCOMPARE(calendar->selectedDate(), QDate(2011, 6, 15));
    calendar->setSelectedDate(QDate(2011, 6, 20));
    // setSelectedDate emits no clicked, so the test emits the signal a mouse click on the day
    // would send.
    Q_EMIT calendar->clicked(QDate(2011, 6, 20));
    QCOMPARE(box.text(), QStringLiteral("20.06.2011"));
    // Picking a day closes the popup.
    QVERIFY(!calendar->isVisible());
}
