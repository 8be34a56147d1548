#include "sevenbit.h"

namespace
{
constexpr char16_t kStored[] = u"{|}~[\\]\u00F5";
constexpr char16_t kDisplay[] = u"\u00E4\u00F6\u00FC\u00DF\u00C4\u00D6\u00DC\u00A7";

QString replaceEach(QString text, const char16_t* from, const char16_t* to)
{
    // Most texts have nothing to replace: those are given back without a copy.
    const QStringView pattern(from);
    for (qsizetype n = 0; n < text.size(); ++n) {
        const qsizetype i = pattern.indexOf(text.at(n));
        if (i >= 0)
            text[n] = QChar(to[i]);
    }
    return text;
}
} // namespace

QString SevenBit::toDisplay(const QString& stored)
{
    return replaceEach(stored, kStored, kDisplay);
}

QString SevenBit::toStored(const QString& display)
{
    return replaceEach(display, kDisplay, kStored);
}
