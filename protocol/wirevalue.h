#pragma once

#include <QCborValue>
#include <QDate>
#include <QVariant>
#include <optional>

// Values on the wire: CBOR text, integer, float, null, and dates as tag 1004
// (RFC 8943: text "YYYY-MM-DD"), so that a date never arrives as a mere text.
namespace WireValue
{

constexpr quint64 kDateTag = 1004;

QCborValue fromDate(const QDate& date);

// QString, any integer type, bool (1/0), double, QDate and the null QVariant
// can be sent; anything else (or an invalid date) gives nothing.
std::optional<QCborValue> fromVariant(const QVariant& value);

// Text gives QString, integer qint64, float double, the date tag QDate, null
// and undefined the null QVariant, true/false 1/0; anything else nothing.
std::optional<QVariant> toVariant(const QCborValue& value);

// The date of a tag-1004 value; invalid QDate for anything else.
QDate toDate(const QCborValue& value);
bool isDate(const QCborValue& value);

} // namespace WireValue
