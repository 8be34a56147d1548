#pragma once

#include <QString>

// Converts between the server's 7-bit convention for German text (ä ö ü ß Ä Ö Ü
// held as { | } ~ [ \ ], § as õ) and the window's characters. Mode "QUARNO":
// server to window; "GUIQUARNO": window to server; any other mode (exact,
// case-sensitive) leaves the text as it is. With upper true the text is
// upper-cased first. Texts of any length.
QString TextKonvert(const QString& text, const QString& mode, bool upper = false);

// Replaces every occurrence of the first character of search by the first
// character of replacement. An empty search leaves the text unchanged; an empty
// replacement removes the character.
QString TextErsetzen(const QString& text, const QString& search, const QString& replacement);

// The piece with the given number (from 1) of a text split at the one-character
// delimiter; def when that piece is empty or does not exist. The empty text
// gives the empty text, whatever def is. A delimiter of other than one
// character never matches, so the whole text is piece 1.
QString StrPiece(const QString& text, const QString& delimiter, int number,
                 const QString& def = QString());
