#pragma once

#include <QString>
#include <QStringView>
#include <QVariant>

// The document key is the document type immediately followed by its number in
// the pattern "  00000000": "LS" and 4711 give "LS  00004711".
//
// Appends two blanks and the document number: a whole number with leading
// zeros to at least eight digits (longer numbers keep all their digits, a
// negative one its sign before the digits); anything else as it is, so the
// key always has its two blanks.
void belegNummerAnfuegen(QString& text, QStringView nummer);
void belegNummerAnfuegen(QString& text, const QVariant& nummer);
