/*
 * Reads and writes globals as rows keyed by name and joined subscripts, one statement each, with a
 * write transaction around each set; before sign-on only the one read is let through.
 */
#include "sqlglobals.h"

#include "database.h"
#include "servererror.h"
#include "sqldialect.h"

#include <messages.h>

#include <QSqlQuery>

namespace
{
// Qt Sql binds a null QString as NULL, which the NOT NULL columns refuse: an
// unsubscripted global or an empty value is the empty text.
QString text(const QString& s)
{
    return s.isNull() ? QStringLiteral("") : s;
}
} // namespace

QString SqlGlobals::joinSubscripts(const QStringList& subscripts)
{
    // E.g. ("A","B") gives A U+0001 B, and no subscripts give the empty text, the same key that
    // set() stores.
    return text(subscripts.join(QChar(0x01)));
}

std::optional<QString> SqlGlobals::get(const QString& name, const QStringList& subscripts)
{
    const bool wj = name == QLatin1String("FA") && subscripts.size() == 1 &&
                    subscripts.first() == QLatin1String("0");
    if (m_beforeSignOn && !wj)
        throw ServerError(Wire::Error::NotSignedOn,
                          QStringLiteral("Nicht angemeldet: vor der Anmeldung ist nur ^FA(0) "
                                         "lesbar, nicht ^%1")
                              .arg(name));
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT %1 FROM globals WHERE name = ? AND subscripts = ?")
                      .arg(SqlDialect::readText(m_db, QStringLiteral("value"))));
    query.addBindValue(name);
    query.addBindValue(joinSubscripts(subscripts));
    execOrThrow(query);
    // No row means the global is undefined, which is not the same as a stored empty value.
    if (!query.next())
        return std::nullopt;
    return SqlDialect::textValue(query.value(0)).toString();
}

void SqlGlobals::set(const QString& name, const QStringList& subscripts, const QString& value)
{
    // Before sign-on a write fails as the interpreter's <PROTECT> error naming the global, not as
    // a ServerError like get().
    if (m_beforeSignOn)
        throw Interpreter::Error{QStringLiteral("<PROTECT>"), QLatin1Char('^') + name};
    WriteTransaction transaction(m_db);
    QSqlQuery query(m_db);
    // Setting an existing name and subscripts replaces its value, so one row per key is kept.
    query.prepare(
        QStringLiteral("INSERT INTO globals (name, subscripts, value) VALUES (?, ?, ?)"
                       " ON CONFLICT (name, subscripts) DO UPDATE SET value = excluded.value"));
    query.addBindValue(name);
    query.addBindValue(joinSubscripts(subscripts));
    query.addBindValue(text(value));
    execOrThrow(query);
    transaction.commit();
}
