/*
 * Wraps the shared value conversion for the connector, so a value that cannot be converted in
 * either direction becomes a DbError with the Protocol number.
 */
#include "netvalues.h"

#include "dberror.h"

#include <wirevalue.h>

QCborValue NetValues::toWire(const QVariant& value)
{
    const std::optional<QCborValue> wire = WireValue::fromVariant(value);
    if (!wire)
        throw DbError(DbErrors::Protocol,
                      QStringLiteral("Wert vom Typ %1 kann nicht an den Server gesandt werden")
                          .arg(QString::fromLatin1(value.typeName())));
    return *wire;
}

QCborArray NetValues::toWire(const QVariantList& values)
{
    // The first value that fails throws, so a half-converted array is never returned.
    QCborArray array;
    for (const QVariant& value : values)
        array.append(toWire(value));
    return array;
}

QVariant NetValues::fromWire(const QCborValue& value)
{
    const std::optional<QVariant> v = WireValue::toVariant(value);
    if (!v)
        throw DbError(DbErrors::Protocol,
                      QStringLiteral("Unbekannter Werttyp in der Antwort des Servers"));
    return *v;
}
