/*
 * Formats document numbers for document keys: whole numbers get two blanks and zero padding to
 * eight digits, anything else is appended unchanged.
 */
#include "belegschluessel.h"

namespace
{
void zahlAnfuegen(QString& text, qlonglong wert)
{
    const bool negativ = wert < 0;
    // Subtracting in unsigned arithmetic yields the magnitude even of the smallest qlonglong,
    // which has no positive counterpart.
    qulonglong rest = negativ ? 0 - static_cast<qulonglong>(wert) : static_cast<qulonglong>(wert);
    char16_t ziffern[20];
    int n = 0;
    do {
        ziffern[n++] = static_cast<char16_t>(u'0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    if (negativ)
        text += u'-';
    text += u"  ";
    // For 4711 the digits are 1,1,7,4 in the buffer (n is 4), so four zeros are added and then the
    // digits in reverse: "  00004711".
    for (int i = n; i < 8; ++i)
        text += u'0';
    while (n > 0)
        text += QChar(ziffern[--n]);
}
} // namespace

void belegNummerAnfuegen(QString& text, QStringView nummer)
{
    bool ganzzahl = false;
    // Surrounding blanks are ignored, so " 42 " is formatted as a number.
    const qlonglong wert = nummer.trimmed().toLongLong(&ganzzahl);
    if (ganzzahl)
        zahlAnfuegen(text, wert);
    else
        text += nummer;
}

void belegNummerAnfuegen(QString& text, const QVariant& nummer)
{
    switch (nummer.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
        zahlAnfuegen(text, nummer.toLongLong());
        break;
    default:
        // Other types go through their text, so the string "0042" also gives "  00000042".
        belegNummerAnfuegen(text, QStringView(nummer.toString()));
    }
}
