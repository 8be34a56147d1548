/*
 * Holds one server object, opened by class and id, as a local property map. load fills the map,
 * property and setProperty work on it alone, and "sys_save" sends only the names changed since the
 * last load or save. Every other method call goes to the server. A partial load is completed by
 * loading again on the first read of a name not yet given, but only while nothing is changed,
 * because load drops all changes.
 */
#include "netstoredobject.h"

#include "netvalues.h"

#include <classnames.h>
#include <messages.h>

NetStoredObject::NetStoredObject(std::shared_ptr<NetChannel> channel, QString className, QString id)
    : m_channel(std::move(channel)), m_className(std::move(className)), m_id(std::move(id))
{
}

void NetStoredObject::load()
{
    QCborMap request;
    request.insert(Wire::Key::Op, Wire::Op::Open);
    request.insert(Wire::Key::ClassName, m_className);
    request.insert(Wire::Key::ObjectId, m_id);
    // A failing request throws here, before the map is touched, so the earlier properties and
    // changes stay.
    const QCborMap response = m_channel->request(request);
    const QCborMap props = response.value(Wire::Key::Props).toMap();
    m_properties.clear();
    for (auto it = props.constBegin(); it != props.constEnd(); ++it)
        m_properties.insert(it.key().toString(), NetValues::fromWire(it.value()));
    m_partial = response.value(Wire::Key::Partial).toBool();
    m_changed.clear();
}

QVariant NetStoredObject::property(const QString& name)
{
    requireOpen();
    if (m_partial && !m_properties.contains(name) && m_changed.isEmpty())
        load();
    requireProperty(name);
    return m_properties.value(name);
}

void NetStoredObject::setProperty(const QString& name, const QVariant& value)
{
    requireOpen();
    // Only names the last load gave can be set; an unknown name throws instead of being added.
    requireProperty(name);
    NetValues::toWire(value); // refuses a value that cannot travel now, not at "sys_save"
    m_properties.insert(name, value);
    m_changed.insert(name);
}

QVariant NetStoredObject::call(const QString& method, const QVariantList& args)
{
    requireOpen();
    if (method == Wire::Member::sys_close) {
        m_closed = true;
        return {};
    }
    QCborMap request;
    request.insert(Wire::Key::ClassName, m_className);
    request.insert(Wire::Key::ObjectId, m_id);
    // With arguments, "sys_save" is sent to the server as an ordinary method call.
    if (method == Wire::Member::sys_save && args.isEmpty()) {
        QCborMap changed;
        for (const QString& name : std::as_const(m_changed))
            changed.insert(name, NetValues::toWire(m_properties.value(name)));
        request.insert(Wire::Key::Op, Wire::Op::Save);
        request.insert(Wire::Key::Props, changed);
        m_channel->request(request);
        // Changes are cleared only after the request returned, so a save that throws keeps them
        // for another try.
        m_changed.clear();
        return qint64(1);
    }
    request.insert(Wire::Key::Op, Wire::Op::Call);
    request.insert(Wire::Key::Method, method);
    request.insert(Wire::Key::Args, NetValues::toWire(args));
    return NetValues::fromWire(m_channel->request(request).value(Wire::Key::Value));
}

void NetStoredObject::requireOpen() const
{
    if (m_closed)
        throw DbError(DbErrors::NoObject,
                      QStringLiteral("Objekt %1 \"%2\" ist geschlossen").arg(m_className, m_id));
}

void NetStoredObject::requireProperty(const QString& name) const
{
    if (!m_properties.contains(name))
        throw DbError(
            Wire::Error::UnknownMember,
            QStringLiteral("Klasse %1 hat keine Eigenschaft \"%2\"").arg(m_className, name));
}
