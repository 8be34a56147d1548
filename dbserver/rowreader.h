#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

// Reads the rows of one SELECT with text parameters, for the lists that run to
// a hundred thousand rows. On SQLite it goes through SQLite's own interface:
// Qt SQL makes a QVariant of every value, which was most of a list's time. On
// PostgreSQL it is a forward-only QSqlQuery. Texts bound and read behave as
// with execOrThrow() and SqlDialect::textValue(): a text with NUL fails with
// 12, a column read through SqlDialect::readText() arrives as stored.
class RowReader
{
public:
    // Runs the statement; throws ServerError on failure.
    RowReader(QSqlDatabase& db, const QString& sql, const QStringList& values);
    ~RowReader();
    RowReader(const RowReader&) = delete;
    RowReader& operator=(const RowReader&) = delete;

    // Steps to the next row; false after the last one.
    bool next();
    // A column read through SqlDialect::readText(); "" for NULL.
    QString text(int column) const;
    // A column as plain text (dates); "" for NULL.
    QString plain(int column) const;
    qint64 number(int column) const;
    // The same, appended to a text without a copy of their own.
    void appendText(QString& to, int column) const;
    void appendNumber(QString& to, int column) const;

private:
    [[noreturn]] void fail() const;
    // A column's bytes on SQLite; null for NULL.
    QByteArrayView blob(int column) const;

    struct Finalize {
        void operator()(sqlite3_stmt* statement) const;
    };
    sqlite3* m_handle = nullptr;
    std::unique_ptr<sqlite3_stmt, Finalize> m_statement;
    std::unique_ptr<QSqlQuery> m_query;
};
