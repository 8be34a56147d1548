/*
 * Reports server errors to the user and to the trace, and runs server steps inside a counted use
 * of the connection so that every exit gives the use back.
 */
#include "cachefehlermeldung.h"

#include "global.h"
#include "profil.h"
#include "verbindung.h"
#include "windowaccess.h"

#include "messageboxes.h"
#include "tracelog.h"

#include <QScopeGuard>

QString cacheFehlertext(const DbError& fehler, const QString& vorgang)
{
    // Operation X with error 5 gives "Vorgang: X.", a blank line, "Fehler: 5", the description and
    // a blank line, all with CRLF breaks.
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

bool mitVerbindung(const QString& vorgang, const std::function<void()>& schritte)
{
    // A connect whose commands fail has taken no use yet.
    try {
        VerbindungOeffnen(false, false);
    } catch (const DbError& fehler) {
        CacheFehlermeldung(fehler, vorgang);
        // No freeing guard exists yet at this point, so the busy pointer is reset directly.
        windows().setBusyPointer(false);
        return false;
    }
    bool zeigerZurueck = false;
    const auto freigeben = qScopeGuard([&] { VerbindungFreigeben(zeigerZurueck); });
    // Connection data that lead nowhere: where they were found the user heard
    // why, and the sign-on asks for others.
    if (!istVerbunden(global.gFactory) && !verbindungsdatenFehler().isEmpty())
        return false;
    try {
        schritte();
        return true;
    } catch (const DbError& fehler) {
        CacheFehlermeldung(fehler, vorgang);
        // A flag rather than a call, so the scope guard frees the use once and restores the
        // pointer with it.
        zeigerZurueck = true;
    }
    return false;
}
