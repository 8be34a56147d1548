#pragma once

#include <QCborArray>
#include <QCborValue>
#include <QVariant>
#include <QVariantList>

// The connector's side of value encoding: failures become DbError.
namespace NetValues
{
QCborValue toWire(const QVariant& value);
QCborArray toWire(const QVariantList& values);
QVariant fromWire(const QCborValue& value);
} // namespace NetValues
