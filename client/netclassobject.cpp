/*
 * Stands for a server class rather than a stored object. It has no properties, and each method
 * call becomes one Invoke request on the shared channel. callEach writes all requests at once and
 * then reads the answers in order. A password check answered with 1 is handed to NetConnection,
 * which may keep it for repeating the sign-on after a reconnect.
 */
#include "netclassobject.h"

#include "netconnection.h"
#include "netvalues.h"

#include <classnames.h>
#include <messages.h>

#include <QScopeGuard>

NetClassObject::NetClassObject(std::shared_ptr<NetChannel> channel, QString className,
                               QString target)
    : m_channel(std::move(channel)), m_className(std::move(className)), m_target(std::move(target))
{
}

QVariant NetClassObject::property(const QString& name)
{
    // Any property name is refused with UnknownMember.
    throw DbError(Wire::Error::UnknownMember,
                  QStringLiteral("Klasse %1 hat keine Eigenschaft \"%2\"").arg(m_className, name));
}

void NetClassObject::setProperty(const QString& name, const QVariant&)
{
    // Setting goes through property, so it fails with the same error and sends nothing.
    property(name);
}

QVariant NetClassObject::call(const QString& method, const QVariantList& args)
{
    // A class object holds nothing on the server, so closing it needs no round trip.
    if (method == Wire::Member::sys_close)
        return {};
    const QVariant value = NetValues::fromWire(
        m_channel->request(invokeRequest(method, args)).value(Wire::Key::Value));
    // Only an answer of 1 counts as a fitting password; passwordFitted then decides whether the
    // arguments are kept for m_target.
    if (NetConnection::isPasswordCheck(m_className, method) && value.toLongLong() == 1)
        NetConnection::passwordFitted(m_channel, m_target, args);
    return value;
}

void NetClassObject::callEach(const QString& method, const QList<QVariantList>& args,
                              const std::function<void(qsizetype, const DbError*)>& answered)
{
    QList<QCborMap> requests;
    requests.reserve(args.size());
    for (const QVariantList& a : args)
        requests.append(invokeRequest(method, a));
    const QList<qint64> ids = m_channel->send(requests);
    // read counts the answers taken. If answered throws for call 1 of four, read is 2 and the
    // guard forgets the last two ids.
    qsizetype read = 0;
    // Answers left unread when answered() throws are dropped as they come.
    const auto unread = qScopeGuard([&] {
        for (qsizetype j = read; j < ids.size(); ++j)
            m_channel->forget(ids.at(j));
    });
    while (read < ids.size()) {
        // Lost connections and time-outs throw out of receive; a server refusal of one call is
        // passed on as that call's error, and the rest continue.
        const std::optional<DbError> error = NetChannel::errorOf(m_channel->receive(ids.at(read)));
        ++read;
        answered(read - 1, error ? &*error : nullptr);
    }
}

QCborMap NetClassObject::invokeRequest(const QString& method, const QVariantList& args) const
{
    QCborMap request;
    request.insert(Wire::Key::Op, Wire::Op::Invoke);
    request.insert(Wire::Key::ClassName, m_className);
    request.insert(Wire::Key::Method, method);
    request.insert(Wire::Key::Args, NetValues::toWire(args));
    return request;
}
