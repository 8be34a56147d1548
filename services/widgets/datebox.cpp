/*
 * Builds a date entry from a line edit with a validator, a button and a pop-up calendar. The
 * edit's text is the only state: value() parses it afresh, setValue writes it, and showCalendar
 * reads it to open the calendar. A day picked in the calendar goes through setValue, and
 * textChanged passes on every change, typed or set.
 */
#include "datebox.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRegularExpression>
#include <QToolButton>
#include <QValidator>

namespace
{
const QString DateFormat = QStringLiteral("dd.MM.yyyy");

// Lets through what has the shape of a date, TT.MM.JJJJ with one or two
// digits for day and month, or can still get it. A day the month does not
// have is kept as typed, never turned into another date: value() is null for
// it, and whoever reads the box says so.
class DateValidator : public QValidator
{
public:
    using QValidator::QValidator;

    State validate(QString& input, int&) const override
    {
        // The empty text must be Acceptable, so a box can be cleared; a complete date passes as it
        // is.
        if (input.isEmpty() || DateBox::parse(input).isValid())
            return Acceptable;
        static const QRegularExpression shape(
            QStringLiteral("^\\d{0,2}(\\.\\d{0,2}(\\.\\d{0,4})?)?$"));
        // Partial entries such as "3", "03." or "03.12.202" are Intermediate, so typing can go on.
        // "31.02.2026" lands here too: it is kept, but it is not acceptable. A letter, a third dot
        // or a fifth year digit is Invalid and refused.
        return shape.match(input).hasMatch() ? Intermediate : Invalid;
    }
};
} // namespace

QDate DateBox::parse(const QString& text)
{
    const QString t = text.trimmed();
    static const QRegularExpression date(
        QStringLiteral("^(\\d{1,2})\\.(\\d{1,2})\\.(\\d{2}|\\d{4})$"));
    const QRegularExpressionMatch m = date.match(t);
    if (!m.hasMatch())
        return {};
    int year = m.captured(3).toInt();
    // A two-digit year is one of this century.
    if (m.capturedLength(3) == 2)
        year += 2000;
    // A day the month lacks gives an invalid QDate, never another date: "31.02.2026" yields no
    // value.
    return QDate(year, m.captured(2).toInt(), m.captured(1).toInt());
}

DateBox::DateBox(QWidget* parent)
    : QWidget(parent), m_edit(new QLineEdit(this)), m_button(new QToolButton(this)),
      m_popup(new QWidget(this, Qt::Popup)), m_calendar(new QCalendarWidget(m_popup))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_edit);
    layout->addWidget(m_button);

    m_edit->setObjectName(QStringLiteral("dateEdit"));
    m_edit->setPlaceholderText(QStringLiteral("TT.MM.JJJJ"));
    m_edit->setMaxLength(10);
    m_edit->setValidator(new DateValidator(m_edit));

    m_button->setObjectName(QStringLiteral("calendarButton"));
    m_button->setArrowType(Qt::DownArrow);
    // Clicking the button leaves the focus in the edit.
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->setToolTip(QStringLiteral("Kalender"));

    auto* popupLayout = new QHBoxLayout(m_popup);
    popupLayout->setContentsMargins(0, 0, 0, 0);
    popupLayout->addWidget(m_calendar);
    m_calendar->setLocale(QLocale(QLocale::German, QLocale::Germany));
    m_calendar->setFirstDayOfWeek(Qt::Monday);
    m_calendar->setGridVisible(true);

    setFocusProxy(m_edit);
    setFocusPolicy(m_edit->focusPolicy());

    connect(m_edit, &QLineEdit::textChanged, this, &DateBox::textChanged);
    connect(m_button, &QToolButton::clicked, this, &DateBox::showCalendar);
    connect(m_calendar, &QCalendarWidget::clicked, this, [this](QDate date) {
        setValue(date);
        m_popup->hide();
        m_edit->setFocus();
    });
    // Enter or a double click in the calendar re-emits clicked, so it takes the day just as a
    // click does.
    connect(m_calendar, &QCalendarWidget::activated, m_calendar, &QCalendarWidget::clicked);
}

QDate DateBox::value() const
{
    return parse(m_edit->text());
}

void DateBox::setValue(QDate date)
{
    // An invalid date empties the box instead of writing text that parse would reject.
    m_edit->setText(date.isValid() ? date.toString(DateFormat) : QString());
}

QString DateBox::text() const
{
    return m_edit->text();
}

void DateBox::setText(const QString& text)
{
    m_edit->setText(text);
}

void DateBox::showCalendar()
{
    const QDate date = value();
    m_calendar->setSelectedDate(date.isValid() ? date : QDate::currentDate());
    m_popup->adjustSize();
    // Just below the box's left edge, in screen coordinates, because the pop-up is a top-level
    // window; adjustSize runs first so its size fits the calendar.
    m_popup->move(mapToGlobal(QPoint(0, height())));
    m_popup->show();
    m_calendar->setFocus();
}
