#pragma once

#include <frame.h>
#include <messages.h>

#include <QCborArray>
#include <QCborMap>
#include <initializer_list>
#include <utility>

// One request as the frame that goes on the wire, for tests that speak the
// protocol on a socket of their own (pipelined, or never reading).
inline QByteArray requestFrame(qint64 id, const QString& op,
                               std::initializer_list<std::pair<QString, QCborValue>> fields)
{
    QCborMap map;
    map.insert(Wire::Key::Op, op);
    map.insert(Wire::Key::Id, id);
    for (const auto& field : fields)
        map.insert(field.first, field.second);
    return Frame::encode(map);
}

// The hello to the demo namespace and the demo user's password check, ids 1
// and 2, to be sent at once.
inline QByteArray demoSignOnFrames()
{
    return requestFrame(1, QStringLiteral("hello"),
                        {{QStringLiteral("version"), Wire::kProtocolVersion},
                         {QStringLiteral("namespace"), QStringLiteral("QUARNO")}}) +
           requestFrame(2, QStringLiteral("invoke"),
                        {{QStringLiteral("class"), QStringLiteral("QN.ParPersEdv")},
                         {QStringLiteral("method"), QStringLiteral("PasswortPruefen")},
                         {QStringLiteral("args"), QCborArray{"1||ABC", "demo"}}});
}
