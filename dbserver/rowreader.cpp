#include "rowreader.h"

#include "database.h"
#include "sqldialect.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QStringDecoder>
#include <sqlite3.h>

namespace
{
// The connection's own handle when it is Qt's SQLite driver, else null.
sqlite3* sqliteHandle(const QSqlDatabase& db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}
} // namespace

RowReader::RowReader(QSqlDatabase& db, const QString& sql, const QStringList& values)
{
    m_handle = sqliteHandle(db);
    if (!m_handle) {
        m_query = std::make_unique<QSqlQuery>(db);
        m_query->setForwardOnly(true);
        m_query->prepare(sql);
        for (const QString& value : values)
            m_query->addBindValue(value);
        execOrThrow(*m_query);
        return;
    }
    for (const QString& value : values)
        SqlDialect::checkText(value);
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* statement = nullptr;
    const int prepared =
        sqlite3_prepare_v2(m_handle, text.constData(), int(text.size()), &statement, nullptr);
    m_statement.reset(statement);
    if (prepared != SQLITE_OK)
        fail();
    for (int i = 0; i < values.size(); ++i) {
        // As UTF-8 SQLite takes a text as it is, a leading U+FEFF included.
        const QByteArray value = values.at(i).toUtf8();
        if (sqlite3_bind_text(m_statement.get(), i + 1, value.constData(), int(value.size()),
                              SQLITE_TRANSIENT) != SQLITE_OK)
            fail();
    }
}

RowReader::~RowReader() = default;

void RowReader::Finalize::operator()(sqlite3_stmt* statement) const
{
    sqlite3_finalize(statement);
}

bool RowReader::next()
{
    if (m_query)
        return m_query->next();
    const int step = sqlite3_step(m_statement.get());
    if (step == SQLITE_ROW)
        return true;
    if (step != SQLITE_DONE)
        fail();
    return false;
}

QString RowReader::text(int column) const
{
    if (m_query)
        return SqlDialect::textValue(m_query->value(column)).toString();
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(m_statement.get(), column));
    const int size = sqlite3_column_bytes(m_statement.get(), column);
    if (!bytes)
        return QStringLiteral("");
    // Most texts are plain ASCII: no decoder for them.
    bool ascii = true;
    for (int i = 0; i < size && ascii; ++i)
        ascii = static_cast<unsigned char>(bytes[i]) < 0x80;
    if (ascii)
        return QString::fromLatin1(bytes, size);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(bytes, size));
}

QString RowReader::plain(int column) const
{
    if (m_query)
        return m_query->value(column).toString();
    const auto* bytes =
        reinterpret_cast<const char*>(sqlite3_column_text(m_statement.get(), column));
    return bytes ? QString::fromUtf8(bytes, sqlite3_column_bytes(m_statement.get(), column))
                 : QStringLiteral("");
}

qint64 RowReader::number(int column) const
{
    if (m_query)
        return m_query->value(column).toLongLong();
    return sqlite3_column_int64(m_statement.get(), column);
}

void RowReader::fail() const
{
    const int code = sqlite3_extended_errcode(m_handle);
    const QString message = QString::fromUtf8(sqlite3_errmsg(m_handle));
    throwStorageError(
        QSqlError(QString(), message, QSqlError::StatementError, QString::number(code)));
}
