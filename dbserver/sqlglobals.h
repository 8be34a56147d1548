#pragma once

#include "interpreter.h"

#include <QSqlDatabase>

// The command language's globals, kept in the namespace database's table
// "globals" (name, subscripts joined by U+0001, value).
class SqlGlobals : public Interpreter::Globals
{
public:
    // beforeSignOn: only the global the sign-on needs can be read, ^FA(0) with
    // the "WJ" value (any other fails with 16, ServerError), and setting one
    // fails with <PROTECT>.
    explicit SqlGlobals(QSqlDatabase& db, bool beforeSignOn = false)
        : m_db(db), m_beforeSignOn(beforeSignOn)
    {
    }

    std::optional<QString> get(const QString& name, const QStringList& subscripts) override;
    void set(const QString& name, const QStringList& subscripts, const QString& value) override;

    static QString joinSubscripts(const QStringList& subscripts);

private:
    QSqlDatabase& m_db;
    bool m_beforeSignOn = false;
};
