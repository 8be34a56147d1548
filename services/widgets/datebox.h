#pragma once

#include <QDate>
#include <QWidget>

class QCalendarWidget;
class QLineEdit;
class QToolButton;

// Date entry box: takes a date typed as "TT.MM.JJJJ" (or "TT.MM.JJ") or picked
// from a calendar pop-up. Keys that do not fit that shape are refused as they
// are typed; a text of its shape is kept exactly as typed, also a day that
// does not exist ("31.02.2026", "01.13.2026"), which value() never reads as
// another date. The text is kept exactly as typed or set, so callers can show
// it and say when it is not a date.
class DateBox : public QWidget
{
    Q_OBJECT

public:
    explicit DateBox(QWidget* parent = nullptr);

    // The entered date; null when the box is empty or its text is not a valid
    // date in the form TT.MM.JJJJ (a day or month of one digit is taken too,
    // and a two-digit year is one of 2000 to 2099).
    QDate value() const;
    static QDate parse(const QString& text);
    void setValue(QDate date);

    QString text() const;
    void setText(const QString& text);

    // Opens the calendar at the entered date, or at today when there is none.
    void showCalendar();

    QLineEdit* lineEdit() const { return m_edit; }
    QCalendarWidget* calendar() const { return m_calendar; }

Q_SIGNALS:
    void textChanged(const QString& text);

private:
    QLineEdit* m_edit;
    QToolButton* m_button;
    QWidget* m_popup;
    QCalendarWidget* m_calendar;
};
