#pragma once

#include "dbobject.h"
#include "netchannel.h"

#include <QCborArray>
#include <memory>

// A server query. Execute sends the query and receives the first batch of
// rows; Next asks for the following batches as it reaches them.
class NetResultSet : public DbResultSet
{
public:
    NetResultSet(std::shared_ptr<NetChannel> channel, QString className, QString queryName,
                 int batchRows);

    void Execute(const QVariantList& args) override;
    bool Next() override;
    QVariant Column(int number) override;

    QVariant property(const QString& name) override;
    void setProperty(const QString& name, const QVariant& value) override;
    // "sys_close" ends the query on the server.
    QVariant call(const QString& method, const QVariantList& args = {}) override;

private:
    void closeOnServer();
    void takeBatch(const QCborMap& response);

    std::shared_ptr<NetChannel> m_channel;
    QString m_className;
    QString m_queryName;
    int m_batchRows;
    QCborArray m_rows;
    qsizetype m_position = -1;
    qint64 m_columns = 0;
    qint64 m_handle = 0; // 0: no rows left on the server
    bool m_more = false;
};
