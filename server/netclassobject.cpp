/*
 * Stands for a server class by name: call sends each method as an Invoke request with the class
 * name and the arguments in wire form, and returns the decoded value, except sys_close, which is
 * answered locally. The class has no properties, so reading or writing any name throws
 * UnknownMember.
 */
#include "netclassobject.h"

#include "netconnection.h"
#include "netvalues.h"

#include <messages.h>

NetClassObject::NetClassObject(std::shared_ptr<NetChannel> channel, QString className,
                               QString target)
    : m_channel(std::move(channel)), m_className(std::move(className)), m_target(std::move(target))
{
}

QVariant NetClassObject::property(const QString& name)
{
    throw DbError(Wire::Error::UnknownMember,
                  QStringLiteral("Klasse %1 hat keine Eigenschaft \"%2\"").arg(m_className, name));
}

void NetClassObject::setProperty(const QString& name, const QVariant&)
{
    // Writing goes through property so that it throws the same error with the same text.
    property(name);
}

QVariant NetClassObject::call(const QString& method, const QVariantList& args)
{
    // A class object holds nothing on the server, so closing it needs no round trip.
    if (method == QLatin1String("sys_close"))
        return {};
    QCborMap request;
    request.insert(Wire::Key::Op, Wire::Op::Invoke);
    request.insert(Wire::Key::ClassName, m_className);
    request.insert(Wire::Key::Method, method);
    request.insert(Wire::Key::Args, NetValues::toWire(args));
    const QVariant value = NetValues::fromWire(m_channel->request(request).value(Wire::Key::Value));
    // When NetConnection counts the call as a password check and the reply is 1, the arguments are
    // remembered under m_target.
    if (NetConnection::isPasswordCheck(m_className, method) && value.toLongLong() == 1)
        NetConnection::rememberSignOn(m_target, args);
    return value;
}
