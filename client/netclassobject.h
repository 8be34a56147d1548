#pragma once

#include "dbobject.h"
#include "netchannel.h"

#include <memory>

// The class-level object of a server class: class methods by name.
class NetClassObject : public DbObject
{
public:
    // target names server and namespace (for the sign-on kept in netconnection.h).
    NetClassObject(std::shared_ptr<NetChannel> channel, QString className, QString target);

    QVariant property(const QString& name) override;
    void setProperty(const QString& name, const QVariant& value) override;
    // "sys_close" is answered here; everything else goes to the server.
    QVariant call(const QString& method, const QVariantList& args = {}) override;
    // All calls go out at once; the answers are read in order as they come.
    void callEach(const QString& method, const QList<QVariantList>& args,
                  const std::function<void(qsizetype, const DbError*)>& answered) override;

private:
    QCborMap invokeRequest(const QString& method, const QVariantList& args) const;

    std::shared_ptr<NetChannel> m_channel;
    QString m_className;
    QString m_target;
};
