#pragma once

#include <QString>

// The 7-bit convention in which German text is stored: ä ö ü ß Ä Ö Ü as
// { | } ~ [ \ ] and § as õ (U+00F5).
namespace SevenBit
{
// Stored form to display form.
QString toDisplay(const QString& stored);
// The same in place, for the part of the text from the given position on.
void convertToDisplay(QString& text, qsizetype from);
// Display form to stored form.
QString toStored(const QString& display);
} // namespace SevenBit
