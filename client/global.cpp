/*
 * Holds the single session object and the access to its connection.
 */
#include "global.h"

Global global;

DbConnection& factory()
{
    if (!global.gFactory)
        throw DbError(DbErrors::NoObject, QStringLiteral("Keine Verbindung zum Server"));
    return *global.gFactory;
}
