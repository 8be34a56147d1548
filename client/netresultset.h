#pragma once

#include "dbobject.h"
#include "netchannel.h"

#include <QCborArray>
#include <memory>

// A server query. Execute sends the query and receives the first batch of
// rows. While the rows of one batch are read, the fetches for the next ones
// are already on their way (at most kFetchesAhead, and never past the end the
// server announced); Next takes their answers as it reaches them.
class NetResultSet : public DbResultSet
{
public:
    // Enough to keep a slow line busy: at a 20 ms round trip a batch of 10,000
    // rows takes 15 ms at 100 Mbit/s, so with two under way the line stood idle
    // between them. Four batches are a few hundred KB held for the client.
    static constexpr int kFetchesAhead = 4;

    NetResultSet(std::shared_ptr<NetChannel> channel, QString className, QString queryName,
                 int batchRows);
    ~NetResultSet() override;

    void Execute(const QVariantList& args) override;
    bool Next() override;
    QVariant Column(int number) override;

    QVariant property(const QString& name) override;
    void setProperty(const QString& name, const QVariant& value) override;
    // "sys_close" ends the query on the server.
    QVariant call(const QString& method, const QVariantList& args = {}) override;

private:
    void closeOnServer();
    void forgetFetchesAhead();
    void takeBatch(const QCborMap& response);
    // Sends fetches until kFetchesAhead are under way or they cover the rows left.
    void fetchAhead();
    QCborMap fetchRequest() const;

    std::shared_ptr<NetChannel> m_channel;
    QString m_className;
    QString m_queryName;
    int m_batchRows;
    QCborArray m_rows;
    QCborArray m_row; // the current one
    qsizetype m_position = -1;
    qint64 m_columns = 0;
    qint64 m_handle = 0; // 0: no rows left on the server
    bool m_more = false;
    // Rows the server still holds after the last batch taken; -1 when it did not say.
    qint64 m_left = -1;
    // Ids of the fetches sent ahead, oldest first.
    QList<qint64> m_ahead;
};
