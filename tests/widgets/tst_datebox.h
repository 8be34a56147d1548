/*
 * Declares the date box test slots; QtTest runs each _data slot to feed the test with the same
 * name.
 */
#pragma once

#include <QObject>

class TestDateBox : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void typedText_data();
    void typedText();
    void neverAnotherDate();
    void setTextKeepsAnyText_data();
    void setTextKeepsAnyText();
    void setValueShowsGermanDate();
    void calendarPicksDate();
};
