/*
 * Turns an exception that escaped a handler into German text for the user, and installs the
 * handler that uses that text.
 */
#include "toplevelerror.h"

#include "dberror.h"
#include "windowaccess.h"

#include "handlererrors.h"
#include "messageboxes.h"
#include "tracelog.h"

QString fehlerText(std::exception_ptr error)
{
    // Rethrowing recovers the exception's type; DbError is tried first, so a server error keeps
    // its number.
    try {
        std::rethrow_exception(error);
    } catch (const DbError& e) {
        return QStringLiteral("Fehler %1: %2").arg(e.number()).arg(e.description());
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    // Reached only for a type that is neither DbError nor std::exception.
    return QStringLiteral("Unbekannter Fehler");
}

void installTopLevelErrorHandler()
{
    HandlerErrors::setHandler([](const QString& vorgang, std::exception_ptr error) {
        const QString text = fehlerText(error);
        // The busy pointer is reset before the trace and the box, so the box is not shown under a
        // busy cursor.
        windows().setBusyPointer(false);
        VerlaufSchreiben(QStringLiteral("dorvanel.Fehler"), vorgang, text, 0);
        messageBox(kProgrammTitel, vorgang + QStringLiteral(" ist fehlgeschlagen.\r\n") + text,
                   Msg::Icon::Critical);
    });
}
