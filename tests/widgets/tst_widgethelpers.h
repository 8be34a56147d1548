/*
 * Declares the widget helper test slots; QtTest runs each _data slot to feed its test.
 */
#pragma once

#include <QObject>

class TestWidgetHelpers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void feldMarkierenSelectsAllWithoutFocus_data();
    void feldMarkierenSelectsAllWithoutFocus();
    void twipsToPixels_data();
    void twipsToPixels();
    void germanStandardTexts();
};
