#include "rowreader.h"

#include "database.h"
#include "sqldialect.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QStringDecoder>
#include <charconv>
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

// Most texts are plain ASCII: they need no decoder.
bool isAscii(QByteArrayView bytes)
{
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// As SqlDialect::textValue() decodes: a leading U+FEFF stays.
QString decode(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder(bytes);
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
    const QByteArrayView bytes = blob(column);
    if (bytes.isNull())
        return QStringLiteral("");
    return isAscii(bytes) ? QString::fromLatin1(bytes) : decode(bytes);
}

void RowReader::appendText(QString& to, int column) const
{
    if (m_query) {
        to += text(column);
        return;
    }
    const QByteArrayView bytes = blob(column);
    if (isAscii(bytes))
        to += QLatin1StringView(bytes);
    else
        to += decode(bytes);
}

QByteArrayView RowReader::blob(int column) const
{
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(m_statement.get(), column));
    return bytes ? QByteArrayView(bytes, sqlite3_column_bytes(m_statement.get(), column))
                 : QByteArrayView();
}

void RowReader::appendNumber(QString& to, int column) const
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number(column)).ptr;
    to += QLatin1StringView(digits, end - digits);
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
