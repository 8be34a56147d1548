/*
 * Runs one command line through the Xecute method of a class object obtained for this call and
 * returns the text it answers. On failure the result is cleared, and failed is raised and never
 * lowered.
 */
#include "dbcall.h"

#include "cachefehlermeldung.h"
#include "global.h"
#include "verbindung.h"

#include <QScopeGuard>
#include <classnames.h>

QString dbcall(const QString& befehl, bool& failed)
{
    QString result;
    // "Windwos" is how support knows this text; keep it.
    const QString vorgang = QStringLiteral("cacheapi.dbcall Ungültige Anfrage! Kein Ergebnis "
                                           "gefunden\r\n\r\nDBCall Aufruf von QN.Windwos Xecute ") +
                            befehl;
    const bool ok = mitVerbindung(vorgang, [&] {
        DbObjectPtr qnWindows = factory().ClassObject(Wire::Class::Windows);
        // The guard closes the class object on every exit from the lambda, including a throw from
        // call.
        const auto schliessen = qScopeGuard([&] { ObjektSchliessen(qnWindows); });
        result = qnWindows->call(Wire::Member::Xecute, {befehl}).toString();
    });
    // Any partial result is discarded, so a caller that sees failed gets an empty string.
    if (!ok) {
        failed = true;
        result.clear();
    }
    return result;
}
