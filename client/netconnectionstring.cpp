/*
 * Checks a connection string and splits it into host, port and namespace. Each failed check
 * returns nothing and writes a reason, quoting the whole text, to error.
 */
#include "netconnectionstring.h"

std::optional<NetAddress> parseConnectionString(const QString& text, QString* error)
{
    const auto invalid = [&](const QString& reason) {
        *error = QStringLiteral("Ungültiger Verbindungsstring \"%1\": %2").arg(text, reason);
        return std::nullopt;
    };
    static const QString prefix = QStringLiteral("cn_iptcp:");
    if (!text.startsWith(prefix, Qt::CaseInsensitive))
        return invalid(QStringLiteral("er beginnt nicht mit \"cn_iptcp:\""));
    for (const QChar c : text) {
        if (c.isSpace() || c.unicode() < 0x20)
            return invalid(QStringLiteral("er enthält Leer- oder Steuerzeichen"));
    }
    // Searching from the end lets the host hold brackets and colons: "cn_iptcp:[::1][5000]:ABC"
    // gives host "[::1]", port "5000" and namespace "ABC".
    const qsizetype close = text.lastIndexOf(QLatin1String("]:"));
    const qsizetype open = close < 0 ? -1 : text.lastIndexOf(QLatin1Char('['), close);
    if (close < 0 || open < prefix.size())
        return invalid(QStringLiteral("Port in eckigen Klammern fehlt"));
    NetAddress address;
    address.host = text.mid(prefix.size(), open - prefix.size());
    const QString port = text.mid(open + 1, close - open - 1);
    address.ns = text.mid(close + 2);
    if (address.host.isEmpty())
        return invalid(QStringLiteral("Serveradresse fehlt"));
    // The length and ASCII-digit checks run before toInt, so signs and blanks fail, an empty port
    // fails in toInt, and "65536" fails the range test.
    bool ok = port.size() <= 5;
    for (const QChar c : port)
        ok = ok && c.isDigit() && c.unicode() < 0x80;
    const int number = ok ? port.toInt(&ok) : 0;
    if (!ok || number < 1 || number > 65535)
        return invalid(QStringLiteral("Port \"%1\" ist keine Zahl von 1 bis 65535").arg(port));
    address.port = quint16(number);
    if (address.ns.isEmpty())
        return invalid(QStringLiteral("Namespace fehlt"));
    return address;
}
