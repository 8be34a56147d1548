/*
 * Converts German letters between the server's 7-bit characters and the window's. It runs
 * TextErsetzen once per pair of kPairs, server to window or the other way, after optional
 * upper-casing character by character. StrPiece picks one field out of delimited text.
 */
#include "textkonvert.h"

#include <array>
#include <utility>

namespace
{
using Pair = std::pair<char16_t, char16_t>;

// Server character, window character; applied in this order.
constexpr std::array<Pair, 8> kPairs{{
    {u'{', u'ä'},
    {u'|', u'ö'},
    {u'}', u'ü'},
    {u'~', u'ß'},
    {u'[', u'Ä'},
    {u'\\', u'Ö'},
    {u']', u'Ü'},
    {u'õ', u'§'},
}};
// Upper case character by character: ß has no capital form and stays (a whole-
// string upper-casing would make it "SS" and change the text's length).
QString upperCase(const QString& text)
{
    QString result = text;
    for (QChar& c : result)
        c = c.toUpper();
    return result;
}
} // namespace

QString TextKonvert(const QString& text, const QString& mode, bool upper)
{
    QString result = upper ? upperCase(text) : text;
    if (mode == QLatin1String("QUARNO")) {
        // Example: "Stra~e" becomes "Straße" when the fourth pair runs.
        for (const auto& [server, window] : kPairs)
            result = TextErsetzen(result, QString(QChar(server)), QString(QChar(window)));
    } else if (mode == QLatin1String("GUIQUARNO")) {
        // The same pairs run the other way: "Gruß" becomes "Gru~".
        for (const auto& [server, window] : kPairs)
            result = TextErsetzen(result, QString(QChar(window)), QString(QChar(server)));
    }
    return result;
}

QString TextErsetzen(const QString& text, const QString& search, const QString& replacement)
{
    if (search.isEmpty())
        return text;
    const QChar from = search.at(0);
    QString result;
    result.reserve(text.size());
    // Only the first characters count: search "{x" with replacement "äy" turns "a{b" into "aäb",
    // and an empty replacement turns it into "ab".
    for (const QChar c : text) {
        if (c != from)
            result.append(c);
        else if (!replacement.isEmpty())
            result.append(replacement.at(0));
    }
    return result;
}

QString StrPiece(const QString& text, const QString& delimiter, int number, const QString& def)
{
    if (text.isEmpty())
        return QString();
    QString result;
    if (number >= 1) {
        const bool single = delimiter.size() == 1;
        int piece = 1;
        for (const QChar c : text) {
            // Example: "A;B;C" with ";" and number 2 collects "B" and stops at the second ";".
            // Number 4 never matches, so the result stays empty and def is returned.
            if (single && c == delimiter.at(0)) {
                if (piece == number)
                    break;
                ++piece;
            } else if (piece == number) {
                result.append(c);
            }
        }
    }
    // An empty piece, such as number 2 of "A;;C", and a number below 1 both give def.
    return result.isEmpty() ? def : result;
}
