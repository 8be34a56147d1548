#pragma once

#include "dberror.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>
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

    // Calls the method once for each argument list, in order, and tells
    // answered(i, error) as the answer to call i comes: error is null when the
    // call succeeded, else the server's refusal of that call alone. An object
    // on a remote server sends all calls before it waits for the first answer.
    // A lost connection, a time-out or an unreadable answer throws DbError;
    // the calls not answered by then were not told.
    virtual void callEach(const QString& method, const QList<QVariantList>& args,
                          const std::function<void(qsizetype, const DbError*)>& answered)
    {
        for (qsizetype i = 0; i < args.size(); ++i) {
            try {
                call(method, args.at(i));
            } catch (const DbError& e) {
                if (isConnectionError(e))
                    throw;
                answered(i, &e);
                continue;
            }
            answered(i, nullptr);
        }
    }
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
