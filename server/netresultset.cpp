/*
 * Runs a named server query and reads its rows in batches of m_batchRows. Execute sends the query
 * and keeps the column count, the server handle and the first batch. Next walks the batch and,
 * once it is used up and the server reported more, fetches the next one with the handle. takeBatch
 * zeroes the handle once no rows are left, so closeOnServer sends Close only for a query that is
 * still open on the server.
 */
#include "netresultset.h"

#include "netvalues.h"

#include <messages.h>

NetResultSet::NetResultSet(std::shared_ptr<NetChannel> channel, QString className,
                           QString queryName, int batchRows)
    : m_channel(std::move(channel)), m_className(std::move(className)),
      m_queryName(std::move(queryName)), m_batchRows(batchRows)
{
}

void NetResultSet::Execute(const QVariantList& args)
{
    // A new run first ends the previous one on the server and forgets its rows.
    closeOnServer();
    m_rows = QCborArray();
    m_position = -1;
    m_more = false;
    QCborMap request;
    request.insert(Wire::Key::Op, Wire::Op::Query);
    request.insert(Wire::Key::ClassName, m_className);
    request.insert(Wire::Key::Query, m_queryName);
    request.insert(Wire::Key::Args, NetValues::toWire(args));
    request.insert(Wire::Key::Batch, m_batchRows);
    const QCborMap response = m_channel->request(request);
    m_columns = response.value(Wire::Key::Columns).toInteger();
    m_handle = response.value(Wire::Key::Handle).toInteger(0);
    takeBatch(response);
}

bool NetResultSet::Next()
{
    // Example: a batch of two rows moves the position from -1 to 0, then to 1; the third call
    // either fetches the next batch or ends.
    if (m_position + 1 < m_rows.size()) {
        ++m_position;
        return true;
    }
    if (!m_more) {
        // Past the end, the position equals the row count, so Column throws NoCurrentRow.
        m_position = m_rows.size();
        return false;
    }
    QCborMap request;
    request.insert(Wire::Key::Op, Wire::Op::Fetch);
    request.insert(Wire::Key::Handle, m_handle);
    request.insert(Wire::Key::Batch, m_batchRows);
    takeBatch(m_channel->request(request));
    m_position = 0;
    if (m_rows.isEmpty()) {
        m_position = -1;
        return false;
    }
    return true;
}

QVariant NetResultSet::Column(int number)
{
    if (m_position < 0 || m_position >= m_rows.size())
        throw DbError(DbErrors::NoCurrentRow, QStringLiteral("Keine aktuelle Zeile"));
    const QCborArray row = m_rows.at(m_position).toArray();
    // Numbers are 1-based and are checked against the row's own size: number 1 reads element 0.
    if (number < 1 || number > row.size())
        throw DbError(Wire::Error::Arguments,
                      QStringLiteral("Spalte %1 gibt es nicht (die Abfrage %2 hat %3)")
                          .arg(number)
                          .arg(m_queryName)
                          .arg(row.size()));
    return NetValues::fromWire(row.at(number - 1));
}

QVariant NetResultSet::property(const QString& name)
{
    throw DbError(Wire::Error::UnknownMember,
                  QStringLiteral("Abfrage %1 hat keine Eigenschaft \"%2\"").arg(m_queryName, name));
}

void NetResultSet::setProperty(const QString& name, const QVariant&)
{
    property(name);
}

QVariant NetResultSet::call(const QString& method, const QVariantList&)
{
    if (method == QLatin1String("sys_close")) {
        closeOnServer();
        m_rows = QCborArray();
        m_position = -1;
        m_more = false;
        return {};
    }
    throw DbError(Wire::Error::UnknownMember,
                  QStringLiteral("Abfrage %1 hat keine Methode \"%2\"").arg(m_queryName, method));
}

void NetResultSet::closeOnServer()
{
    if (m_handle == 0 || !m_more)
        return;
    const qint64 handle = m_handle;
    // The handle is cleared before the request, so a close that fails is not sent again by a later
    // call.
    m_handle = 0;
    QCborMap request;
    request.insert(Wire::Key::Op, Wire::Op::Close);
    request.insert(Wire::Key::Handle, handle);
    try {
        m_channel->request(request);
    } catch (const DbError& e) {
        // The server may have dropped it already; only a lost connection matters.
        if (e.number() != Wire::Error::UnknownHandle)
            throw;
    }
}

void NetResultSet::takeBatch(const QCborMap& response)
{
    // Each batch replaces the rows before it, and a reply without More counts as the last batch.
    m_rows = response.value(Wire::Key::Rows).toArray();
    m_more = response.value(Wire::Key::More).toBool(false);
    if (!m_more)
        m_handle = 0;
}
