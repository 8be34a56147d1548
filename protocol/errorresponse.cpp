/*
 * Builds failure answers: errorResponse fills the ok, errno and error keys, and fatalErrorFrame
 * adds id 0 and wraps the map in a length-prefixed frame.
 */
#include "errorresponse.h"

#include "frame.h"
#include "messages.h"

namespace Wire
{
QCborMap errorResponse(int number, const QString& text)
{
    QCborMap response;
    response.insert(Key::Ok, false);
    response.insert(Key::ErrorNumber, number);
    response.insert(Key::ErrorText, text);
    return response;
}

QByteArray fatalErrorFrame(int number, const QString& text)
{
    QCborMap response = errorResponse(number, text);
    response.insert(Key::Id, 0);
    return Frame::encode(response);
}
} // namespace Wire
