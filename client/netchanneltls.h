#pragma once

#include <QString>

// Whether and how the connector encrypts, as set on the client's machine:
// the environment (DORVANEL_TLS, DORVANEL_CA_FILE) before the machine-wide
// dorvanel.ini (section [Client], keys Tls and CaFile).
struct NetChannelTls {
    enum class Mode {
        Auto,   // TLS for every address but loopback
        Always, // TLS for loopback too
        Off,    // plain TCP everywhere, only where the operator allows it explicitly
    };
    Mode mode = Mode::Auto;
    // PEM file of the CA the server's certificate must come from; empty: the system's CAs.
    QString caFile;

    static NetChannelTls fromMachine();
    bool useTlsFor(const QString& host) const;
};
