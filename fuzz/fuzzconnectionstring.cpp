/*
 * Fuzz target for the connection-string parser. A rejection must come with a reason, and an
 * accepted address must have a host, a namespace and a nonzero port, with no blanks or control
 * characters in host or namespace. Writing the address back in the same format must parse to the
 * same host, port and namespace.
 */
#include "fuzzentries.h"

#include <netconnectionstring.h>

int Fuzz::connectionString(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    const std::optional<NetAddress> address = parseConnectionString(text, &error);
    if (!address) {
        if (error.isEmpty())
            fail("connectionstring", QStringLiteral("abgelehnt ohne Grund"));
        return 0;
    }
    if (address->host.isEmpty() || address->ns.isEmpty() || address->port == 0)
        fail("connectionstring", QStringLiteral("angenommen, aber unvollständig"));
    for (const QString& part : {address->host, address->ns}) {
        for (const QChar c : part) {
            if (c.isSpace() || c.unicode() < 0x20)
                fail("connectionstring", QStringLiteral("Leer- oder Steuerzeichen angenommen"));
        }
    }
    // What was read, written again, reads the same.
    const QString rebuilt = QStringLiteral("cn_iptcp:") + address->host + QLatin1Char('[') +
                            QString::number(address->port) + QStringLiteral("]:") + address->ns;
    QString again;
    // The rebuilt text has the form cn_iptcp:host[port]:ns, so host "h", port 80 and namespace "N"
    // give "cn_iptcp:h[80]:N".
    const std::optional<NetAddress> reread = parseConnectionString(rebuilt, &again);
    if (!reread || reread->host != address->host || reread->port != address->port ||
        reread->ns != address->ns)
        fail("connectionstring", QStringLiteral("\"%1\" liest sich anders").arg(rebuilt));
    return 0;
}
