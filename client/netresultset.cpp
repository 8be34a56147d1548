#include "netresultset.h"

#include "netvalues.h"

#include <classnames.h>
#include <messages.h>

NetResultSet::NetResultSet(std::shared_ptr<NetChannel> channel, QString className,
                           QString queryName, int batchRows)
    : m_channel(std::move(channel)), m_className(std::move(className)),
      m_queryName(std::move(queryName)), m_batchRows(batchRows)
{
}

NetResultSet::~NetResultSet()
{
    forgetFetchesAhead();
}

void NetResultSet::Execute(const QVariantList& args)
{
    closeOnServer();
    m_rows = QCborArray();
    m_row = QCborArray();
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
    fetchAhead();
}

bool NetResultSet::Next()
{
    if (m_position + 1 < m_rows.size()) {
        ++m_position;
        m_row = m_rows.at(m_position).toArray();
        return true;
    }
    if (!m_more) {
        m_position = m_rows.size();
        return false;
    }
    QCborMap response;
    if (m_ahead.isEmpty()) {
        // Only after a fetch failed: ask for the rows now, as the first time.
        response = m_channel->request(fetchRequest());
    } else {
        // A failed fetch is taken off as well: the next Next goes on with the one after it.
        response = m_channel->receive(m_ahead.takeFirst());
        if (const std::optional<DbError> error = NetChannel::errorOf(response))
            throw *error;
    }
    takeBatch(response);
    fetchAhead();
    m_position = 0;
    if (m_rows.isEmpty()) {
        m_position = -1;
        return false;
    }
    m_row = m_rows.at(0).toArray();
    return true;
}

QVariant NetResultSet::Column(int number)
{
    if (m_position < 0 || m_position >= m_rows.size())
        throw DbError(DbErrors::NoCurrentRow, QStringLiteral("Keine aktuelle Zeile"));
    const QCborArray& row = m_row;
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
    if (method == Wire::Member::sys_close) {
        closeOnServer();
        m_rows = QCborArray();
        m_row = QCborArray();
        m_position = -1;
        m_more = false;
        return {};
    }
    throw DbError(Wire::Error::UnknownMember,
                  QStringLiteral("Abfrage %1 hat keine Methode \"%2\"").arg(m_queryName, method));
}

void NetResultSet::forgetFetchesAhead()
{
    // Their answers are dropped when they come.
    for (const qint64 id : std::as_const(m_ahead))
        m_channel->forget(id);
    m_ahead.clear();
}

void NetResultSet::closeOnServer()
{
    forgetFetchesAhead();
    if (m_handle == 0 || !m_more)
        return;
    const qint64 handle = m_handle;
    m_handle = 0;
    QCborMap request;
    request.insert(Wire::Key::Op, Wire::Op::Close);
    request.insert(Wire::Key::Handle, handle);
    try {
        m_channel->request(request);
    } catch (const DbError& e) {
        // The server may have dropped it already, or a fetch sent ahead took the
        // last rows; only a lost connection matters.
        if (e.number() != Wire::Error::UnknownHandle)
            throw;
    }
}

void NetResultSet::takeBatch(const QCborMap& response)
{
    m_rows = response.value(Wire::Key::Rows).toArray();
    m_more = response.value(Wire::Key::More).toBool(false);
    m_left = m_more ? response.value(Wire::Key::Left).toInteger(-1) : 0;
    if (!m_more)
        m_handle = 0;
}

void NetResultSet::fetchAhead()
{
    // Each fetch under way brings at most m_batchRows rows, and at least one
    // while rows are left: so none asks past the end. A server that does not
    // say how many rows are left gets one fetch ahead.
    while (m_more && m_ahead.size() < kFetchesAhead &&
           (m_left < 0 ? m_ahead.isEmpty() : m_left > qint64(m_ahead.size()) * m_batchRows)) {
        try {
            m_ahead.append(m_channel->send(fetchRequest()));
        } catch (const DbError&) {
            // No connection: Next finds out when it needs the rows, as it always did.
            return;
        }
    }
}

QCborMap NetResultSet::fetchRequest() const
{
    QCborMap request;
    request.insert(Wire::Key::Op, Wire::Op::Fetch);
    request.insert(Wire::Key::Handle, m_handle);
    request.insert(Wire::Key::Batch, m_batchRows);
    return request;
}
