#pragma once

#include "interpreter.h"

#include <QSqlDatabase>

// The command language's globals, kept in the namespace database's table
// "globals" (name, subscripts joined by U+0001, value).
class SqlGlobals : public Interpreter::Globals
{
public:
    // readOnly: setting a global fails with <PROTECT> (before the sign-on).
    explicit SqlGlobals(QSqlDatabase& db, bool readOnly = false) : m_db(db), m_readOnly(readOnly) {}

    std::optional<QString> get(const QString& name, const QStringList& subscripts) override;
    void set(const QString& name, const QStringList& subscripts, const QString& value) override;

    static QString joinSubscripts(const QStringList& subscripts);

private:
    QSqlDatabase& m_db;
    bool m_readOnly = false;
};
