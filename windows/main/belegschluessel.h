#pragma once

#include <QString>
#include <QStringView>
#include <QVariant>

// The document key is the document type immediately followed by its number in
// the pattern "  00000000": "LS" and 4711 give "LS  00004711".
//
// Appends a document number in the pattern "  00000000": two blanks, then the number
// with leading zeros to at least eight digits; longer numbers keep all their
// digits, a negative one its sign in front. A value that is not a whole number
// (also the empty one) is appended as it is.
void belegNummerAnfuegen(QString& text, QStringView nummer);
void belegNummerAnfuegen(QString& text, const QVariant& nummer);
