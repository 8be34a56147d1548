/*
 * Fuzz target for four text helpers. One input supplies a piece number, an upper-case flag and up
 * to four NUL-separated strings, and each helper is checked against properties that need no
 * reference output. TextKonvert must keep the length and remove the other side's characters.
 * TextErsetzen must agree with a count of the searched character, StrPiece must agree with a plain
 * split, and PasswortVerschleiern must be its own inverse.
 */
#include "fuzzentries.h"

#include <profil.h>
#include <textkonvert.h>

#include <QByteArrayList>

namespace
{
const QString kServerChars = QStringLiteral("{|}~[\\]\u00f5");
const QString kWindowChars = QStringLiteral("äöüßÄÖÜ§");

bool containsAny(const QString& text, const QString& chars)
{
    for (const QChar c : chars) {
        if (text.contains(c))
            return true;
    }
    return false;
}
} // namespace

int Fuzz::text(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // Byte 0: piece number (-8..247) and upper flag; then text, search,
    // replacement and mode, separated by NUL bytes.
    const int number = int(data[0]) - 8;
    const bool upper = data[1] & 1;
    const QByteArrayList parts =
        QByteArray(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2)).split('\0');
    const auto part = [&parts](int i) {
        // Missing parts read as empty strings, so an input without NUL bytes supplies only the
        // text.
        return i < parts.size() ? QString::fromUtf8(parts.at(i)) : QString();
    };
    const QString text = part(0);
    const QString search = part(1);
    const QString replacement = part(2);
    const QString mode = part(3);

    // TextKonvert: same length, nothing of the other side's characters left,
    // and a window text comes back unchanged from the server form.
    const QString any = TextKonvert(text, mode, upper);
    if (any.size() != text.size())
        fail("text", QStringLiteral("TextKonvert ändert die Länge"));
    const QString toServer = TextKonvert(text, QStringLiteral("GUIQUARNO"), upper);
    if (containsAny(toServer, kWindowChars))
        fail("text", QStringLiteral("GUIQUARNO lässt Umlaute stehen"));
    const QString toWindow = TextKonvert(text, QStringLiteral("QUARNO"), upper);
    if (containsAny(toWindow, kServerChars))
        fail("text", QStringLiteral("QUARNO lässt Ersatzzeichen stehen"));
    // The round trip is expected only without upper-case conversion and when the text holds none
    // of the server characters, because QUARNO would also turn those into something else.
    if (!upper && !containsAny(text, kServerChars) &&
        TextKonvert(toServer, QStringLiteral("QUARNO")) != text)
        fail("text", QStringLiteral("QUARNO(GUIQUARNO(x)) != x"));

    // TextErsetzen: the searched character is gone (or replaced by itself).
    const QString replaced = TextErsetzen(text, search, replacement);
    if (search.isEmpty()) {
        if (replaced != text)
            fail("text", QStringLiteral("TextErsetzen ändert ohne Suchzeichen"));
    } else {
        const QChar from = search.at(0);
        const qsizetype count = text.count(from);
        // Only the first character of search is looked for. An empty replacement deletes it;
        // otherwise the length stays the same. For example, "abca" with search "a" and no
        // replacement must give two characters.
        const qsizetype expected = replacement.isEmpty() ? text.size() - count : text.size();
        if (replaced.size() != expected)
            fail("text", QStringLiteral("TextErsetzen: falsche Länge"));
        if ((replacement.isEmpty() || replacement.at(0) != from) && replaced.contains(from))
            fail("text", QStringLiteral("TextErsetzen lässt das Suchzeichen stehen"));
    }

    // StrPiece agrees with splitting the text.
    const QString delimiter = search;
    const QString def = replacement;
    const QString piece = StrPiece(text, delimiter, number, def);
    QString expected;
    if (!text.isEmpty()) {
        const QStringList pieces =
            delimiter.size() == 1 ? text.split(delimiter.at(0)) : QStringList{text};
        // Pieces count from 1, and a number outside the pieces or an empty piece gives the
        // default, but an empty text gives an empty result. For example, "a;b" split on ";" gives
        // "b" for 2 and the default for 0 or 3.
        expected = number >= 1 && number <= pieces.size() ? pieces.at(number - 1) : QString();
        if (expected.isEmpty())
            expected = def;
    }
    if (piece != expected)
        fail("text", QStringLiteral("StrPiece(%1) gibt \"%2\" statt \"%3\"")
                         .arg(number)
                         .arg(piece, expected));

    // PasswortVerschleiern undoes itself and hides every character.
    const QString scrambled = PasswortVerschleiern(text);
    if (PasswortVerschleiern(scrambled) != text || scrambled.size() != text.size())
        fail("text", QStringLiteral("PasswortVerschleiern ist nicht umkehrbar"));
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (scrambled.at(i) == text.at(i))
            fail("text", QStringLiteral("PasswortVerschleiern lässt Zeichen im Klartext"));
    }
    return 0;
}
