#pragma once

#include "dbobject.h"
#include "netchannel.h"

#include <QSet>
#include <QVariantMap>
#include <memory>

// A stored server object, opened by id: its properties as read when it was
// opened, changed here and stored by "sys_save"; other methods run on the server.
// Before the sign-on the server gives part of a user's properties only; the
// first read of another one opens the object again.
class NetStoredObject : public DbObject
{
public:
    NetStoredObject(std::shared_ptr<NetChannel> channel, QString className, QString id);

    // Opens the object on the server: reads its properties as stored now.
    void load();

    QVariant property(const QString& name) override;
    void setProperty(const QString& name, const QVariant& value) override;
    QVariant call(const QString& method, const QVariantList& args = {}) override;

private:
    void requireOpen() const;
    void requireProperty(const QString& name) const;

    std::shared_ptr<NetChannel> m_channel;
    QString m_className;
    QString m_id;
    QVariantMap m_properties;
    QSet<QString> m_changed;
    bool m_closed = false;
    bool m_partial = false; // the server gave only some properties
};
