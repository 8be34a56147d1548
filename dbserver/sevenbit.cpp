#include "sevenbit.h"

namespace
{
constexpr char16_t kStored[] = u"{|}~[\\]\u00F5";
constexpr char16_t kDisplay[] = u"\u00E4\u00F6\u00FC\u00DF\u00C4\u00D6\u00DC\u00A7";

// Replaces in place, from the given position on. A text with nothing to
// replace is not copied (most of them).
void replaceEach(QString& text, qsizetype from, const char16_t* what, const char16_t* to)
{
    const QStringView pattern(what);
    for (qsizetype n = from; n < text.size(); ++n) {
        const qsizetype i = pattern.indexOf(text.at(n));
        if (i >= 0)
            text[n] = QChar(to[i]);
    }
}
} // namespace

QString SevenBit::toDisplay(const QString& stored)
{
    QString text = stored;
    replaceEach(text, 0, kStored, kDisplay);
    return text;
}

void SevenBit::convertToDisplay(QString& text, qsizetype from)
{
    replaceEach(text, from, kStored, kDisplay);
}

QString SevenBit::toStored(const QString& display)
{
    QString text = display;
    replaceEach(text, 0, kDisplay, kStored);
    return text;
}
