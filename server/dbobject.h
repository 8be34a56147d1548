#pragma once

#include "dberror.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <memory>

// Values that travel between client and server are texts (QString), integers
// (qint64, or int) and dates (QDate), held in a QVariant. A null QVariant is the
// empty value.

// A server object: a stored object opened by id, or the class-level object of a
// server class. Properties are read and set by name, methods called by name.
// Every object accepts "sys_close"; stored objects accept "sys_save", which stores
// the properties set before. Every failure throws DbError.
class DbObject
{
public:
    virtual ~DbObject() = default;

    virtual QVariant property(const QString& name) = 0;
    virtual void setProperty(const QString& name, const QVariant& value) = 0;
    virtual QVariant call(const QString& method, const QVariantList& args = {}) = 0;
};
using DbObjectPtr = std::shared_ptr<DbObject>;

// A server query. Execute runs it with the query's arguments in order, Next
// moves to the next row (true while one is available), Column gives a value of
// the current row counted from 1; Column without a current row throws DbError.
// A result set is a server object too: "sys_close" closes it.
class DbResultSet : public DbObject
{
public:
    virtual void Execute(const QVariantList& args) = 0;
    virtual bool Next() = 0;
    virtual QVariant Column(int number) = 0;

    template <typename... Args> void Execute(const Args&... args)
    {
        Execute(QVariantList{QVariant::fromValue(args)...});
    }
};
using DbResultSetPtr = std::shared_ptr<DbResultSet>;
