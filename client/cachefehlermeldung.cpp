/*
 * Builds the warning text for a failed server operation and reports the failure in two places: a
 * modal warning box, and a trace entry that carries the error number and description.
 */
#include "cachefehlermeldung.h"

#include "messageboxes.h"
#include "tracelog.h"

QString cacheFehlertext(const DbError& fehler, const QString& vorgang)
{
    // For operation "Laden" and error 5 "x", the text is "Vorgang: Laden.", a blank line, "Fehler:
    // 5", then "x".
    return QStringLiteral("Vorgang: ") + vorgang + QStringLiteral(".\r\n\r\nFehler: ") +
           QString::number(fehler.number()) + QStringLiteral("\r\n") + fehler.description() +
           QStringLiteral("\r\n\r\n");
}

void CacheFehlermeldung(const DbError& fehler, const QString& vorgang)
{
    messageBox(QStringLiteral("Caché Zugriffsfehler"), cacheFehlertext(fehler, vorgang),
               Msg::Icon::Warning);
    VerlaufSchreiben(QStringLiteral("cacheapi.CacheFehlermeldung"), vorgang,
                     QStringLiteral("Fehler #") + QString::number(fehler.number()) +
                         QLatin1Char(' ') + fehler.description(),
                     0);
}
