#pragma once

#include "dberror.h"

#include <QString>

// Reports a failed server operation: a warning box "Caché Zugriffsfehler" naming
// the operation, the error number and its description, and a trace entry. The
// caller gives back its use of the connection (mitVerbindung does).
void CacheFehlermeldung(const DbError& fehler, const QString& vorgang);

// The text of the box.
QString cacheFehlertext(const DbError& fehler, const QString& vorgang);
