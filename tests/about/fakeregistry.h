#pragma once

#include "registry.h"

#include <QHash>
#include <QMap>
#include <QSet>

// An in-memory registry for a user without write rights: opening a key for
// more than reading is refused, as the real registry does for such users.
class FakeRegistry : public Registry
{
public:
    void setValue(const QString& path, const QString& name, quint32 type, const QByteArray& data);

    bool open(Root root, const QString& path, quint32 access, Key& key) override;
    bool read(Key key, const QString& name, Value& value) override;
    void close(Key key) override;

    int openKeys() const { return int(m_open.size()); }
    int opens() const { return m_opens; }

private:
    // Only the local-machine root holds keys here.
    QMap<QString, QMap<QString, Value>> m_keys;
    QHash<Key, QString> m_open;
    Key m_next = 1;
    int m_opens = 0;
};
