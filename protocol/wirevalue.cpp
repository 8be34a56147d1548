/*
 * Converts between QVariant values and the wire's CBOR values, with dates carried as tag 1004
 * around a YYYY-MM-DD text. fromVariant and toVariant are the two directions. Both give an empty
 * optional for a type they do not carry. toVariant reads dates through toDate, which parses the
 * text by hand.
 */
#include "wirevalue.h"

#include <limits>

namespace
{
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
}

QCborValue WireValue::fromDate(const QDate& date)
{
    return QCborValue(QCborTag(kDateTag), date.toString(kDateFormat));
}

std::optional<QCborValue> WireValue::fromVariant(const QVariant& value)
{
    if (!value.isValid())
        return QCborValue(QCborValue::Null);
    switch (value.typeId()) {
    case QMetaType::QString:
        return QCborValue(value.toString());
    case QMetaType::Bool:
        // Bool goes out as integer 1 or 0, not CBOR true/false, and toVariant maps true/false back
        // to the same integers.
        return QCborValue(value.toBool() ? 1 : 0);
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return QCborValue(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        bool ok = false;
        const qint64 v = value.toLongLong(&ok);
        // Unsigned values fit only up to the qint64 maximum, so a larger one such as 2^63 gives
        // nothing rather than a wrapped negative number.
        if (!ok || value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return QCborValue(v);
    }
    case QMetaType::Float:
    case QMetaType::Double:
        return QCborValue(value.toDouble());
    case QMetaType::QDate: {
        const QDate date = value.toDate();
        // Years 1 to 9999 only, because toDate reads exactly four year digits back.
        if (!date.isValid() || date.year() < 1 || date.year() > 9999)
            return std::nullopt;
        return fromDate(date);
    }
    default:
        return std::nullopt;
    }
}

bool WireValue::isDate(const QCborValue& value)
{
    return value.isTag() && value.tag() == QCborTag(kDateTag);
}

QDate WireValue::toDate(const QCborValue& value)
{
    if (!isDate(value) || !value.taggedValue().isString())
        return {};
    const QString text = value.taggedValue().toString();
    // YYYY-MM-DD exactly, read by hand: QDate::fromString costs more than the
    // rest of a saved assignment's decoding together.
    if (text.size() != 10 || text.at(4) != u'-' || text.at(7) != u'-')
        return {};
    const auto number = [&](qsizetype from, qsizetype length) {
        int n = 0;
        for (qsizetype i = from; i < from + length; ++i) {
            const char16_t c = text.at(i).unicode();
            if (c < u'0' || c > u'9')
                return -1;
            n = n * 10 + (c - u'0');
        }
        return n;
    };
    // Each part must be all digits, else number gives -1. A month or day out of range, such as
    // 2024-13-01, passes this check, and QDate's constructor then yields an invalid date.
    const int year = number(0, 4);
    const int month = number(5, 2);
    const int day = number(8, 2);
    if (year < 0 || month < 0 || day < 0)
        return {};
    return QDate(year, month, day);
}

std::optional<QVariant> WireValue::toVariant(const QCborValue& value)
{
    switch (value.type()) {
    case QCborValue::String:
        return QVariant(value.toString());
    case QCborValue::Integer:
        return QVariant(value.toInteger());
    case QCborValue::Double:
        return QVariant(value.toDouble());
    case QCborValue::Null:
    case QCborValue::Undefined:
        return QVariant();
    case QCborValue::False:
        return QVariant(qint64(0));
    case QCborValue::True:
        return QVariant(qint64(1));
    case QCborValue::Tag: {
        const QDate date = toDate(value);
        if (!date.isValid())
            return std::nullopt;
        return QVariant(date);
    }
    default:
        return std::nullopt;
    }
}
