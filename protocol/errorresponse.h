#pragma once

#include <QByteArray>
#include <QCborMap>
#include <QString>

namespace Wire
{
// The answer to a request that failed: "ok" false, the error's number and
// German text. The caller adds the request's id.
QCborMap errorResponse(int number, const QString& text);

// The frame of a fatal error, after which the server closes the connection:
// an error response with id 0.
QByteArray fatalErrorFrame(int number, const QString& text);
} // namespace Wire
