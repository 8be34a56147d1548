#pragma once

#include <QString>
#include <optional>

// Where a connection string leads: "cn_iptcp:" + address + "[" + port + "]:" + namespace.
struct NetAddress {
    QString host;
    quint16 port = 0;
    QString ns;
};

// Splits a connection string. The address is everything between the prefix
// and the last "[" (so IPv6 addresses work); the port must be 1..65535, the
// namespace not empty; no blanks anywhere. Gives nothing, with the reason in
// error, for anything else.
std::optional<NetAddress> parseConnectionString(const QString& text, QString* error);
