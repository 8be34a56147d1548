/*
 * Appends the number part of a document key. Whole numbers are padded with zeros to eight digits,
 * with any minus sign before the zeros, and anything else is copied unchanged.
 */
#include "belegschluessel.h"

void belegNummerAnfuegen(QString& text, QStringView nummer)
{
    text += u"  ";
    const QStringView zahl = nummer.trimmed();
    const bool negativ = zahl.startsWith(u'-');
    QStringView ziffern = negativ || zahl.startsWith(u'+') ? zahl.mid(1) : zahl;
    const bool ganzzahl =
        !ziffern.isEmpty() &&
        std::all_of(ziffern.begin(), ziffern.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    // A sign alone, or any character other than a digit, keeps the untrimmed text as given, for
    // example "12.5".
    if (!ganzzahl) {
        text += nummer;
        return;
    }
    while (ziffern.size() > 1 && ziffern.front() == u'0')
        ziffern = ziffern.mid(1);
    // Example: "-0012" gives "-00000012". "-000" becomes "00000000", without a sign.
    if (negativ && ziffern != u"0")
        text += u'-';
    for (qsizetype i = ziffern.size(); i < 8; ++i)
        text += u'0';
    text += ziffern;
}

void belegNummerAnfuegen(QString& text, const QVariant& nummer)
{
    switch (nummer.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
        belegNummerAnfuegen(text, QStringView(QString::number(nummer.toLongLong())));
        break;
    default:
        belegNummerAnfuegen(text, QStringView(nummer.toString()));
    }
}
