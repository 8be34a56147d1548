/*
 * Runs one command text through the server's QN.Windows Xecute method and returns its result as
 * text, signalling failure through the failed flag.
 */
#include "dbcall.h"

#include "cachefehlermeldung.h"
#include "global.h"
#include "verbindung.h"

QString dbcall(const QString& befehl, bool& failed)
{
    VerbindungOeffnen(false, false);
    QString result;
    try {
        DbObjectPtr qnWindows = factory().ClassObject(QStringLiteral("QN.Windows"));
        result = qnWindows->call(QStringLiteral("Xecute"), {befehl}).toString();
        ObjektSchliessen(qnWindows);
    } catch (const DbError& e) {
        // failed is only ever set here and never cleared, so one flag can collect failures over
        // several calls.
        failed = true;
        // "Windwos" is how support knows this text; keep it.
        CacheFehlermeldung(e,
                           QStringLiteral("cacheapi.dbcall Ungültige Anfrage! Kein Ergebnis "
                                          "gefunden\r\n\r\nDBCall Aufruf von QN.Windwos Xecute ") +
                               befehl);
        return result;
    }
    VerbindungFreigeben(false);
    return result;
}
