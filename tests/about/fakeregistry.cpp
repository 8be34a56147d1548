/*
 * Keeps values under lower-cased paths and names, so lookups ignore case, and hands out numbered
 * handles for opened keys. open counts every attempt, refused or not; read looks up a handle's
 * path, and close drops the handle, so openKeys counts handles never closed.
 */
#include "fakeregistry.h"

void FakeRegistry::setValue(const QString& path, const QString& name, quint32 type,
                            const QByteArray& data)
{
    m_keys[path.toLower()][name.toLower()] = Value{type, data};
}

bool FakeRegistry::open(Root root, const QString& path, quint32 access, Key& key)
{
    ++m_opens;
    if (root != Root::LocalMachine || (access & ~KeyRead) != 0 || !m_keys.contains(path.toLower()))
        return false;
    key = m_next++;
    m_open.insert(key, path.toLower());
    return true;
}

bool FakeRegistry::read(Key key, const QString& name, Value& value)
{
    const auto keyIt = m_open.constFind(key);
    if (keyIt == m_open.constEnd())
        return false;
    const QMap<QString, Value>& values = m_keys.value(*keyIt);
    const auto it = values.constFind(name.toLower());
    if (it == values.constEnd())
        return false;
    value = *it;
    return true;
}

void FakeRegistry::close(Key key)
{
    m_open.remove(key);
}
