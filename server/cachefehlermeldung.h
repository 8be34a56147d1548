#pragma once

#include "dberror.h"

#include <QString>

// Reports a failed server operation: a warning box "Caché Zugriffsfehler" naming
// the operation, the error number and its description, a trace entry, and the
// release of the one use of the connection that the failed operation had taken.
void CacheFehlermeldung(const DbError& fehler, const QString& vorgang);

// The text of the box.
QString cacheFehlertext(const DbError& fehler, const QString& vorgang);
