#pragma once

#include <QDate>
#include <QWidget>

class QCalendarWidget;
class QLineEdit;
class QToolButton;

// Date entry box: takes a date typed as "TT.MM.JJJJ" or picked from a
// calendar pop-up. The text is kept exactly as typed or set, so callers can
// show it even when it is not a date.
class DateBox : public QWidget
{
    Q_OBJECT

public:
    explicit DateBox(QWidget* parent = nullptr);

    // The entered date; null when the box is empty or its text is not a valid
    // date in the form dd.MM.yyyy (a day or month of one digit is taken too).
    QDate value() const;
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
