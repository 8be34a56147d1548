#pragma once

#include "dberror.h"

#include <QString>
#include <functional>

// Reports a failed server operation: a warning box "Caché Zugriffsfehler" naming
// the operation, the error number and its description, and a trace entry. The
// caller gives back its use of the connection (mitVerbindung does).
void CacheFehlermeldung(const DbError& fehler, const QString& vorgang);

// One guarded server access: takes a use of the connection (connecting when
// needed), runs the steps and gives the use back on every path. A server error
// is reported once through CacheFehlermeldung with the operation text, the
// mouse pointer comes back, and the result is false. Without a connection
// because the connection data cannot be used (verbindungsdatenFehler), the
// steps do not run and the result is false, without a further box. The steps close what they
// open (ObjektSchliessen).
bool mitVerbindung(const QString& vorgang, const std::function<void()>& schritte);

// The text of the box.
QString cacheFehlertext(const DbError& fehler, const QString& vorgang);
