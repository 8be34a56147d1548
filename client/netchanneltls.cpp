/*
 * Reads the encryption mode and CA file from environment variables, falling back to the
 * machine-wide settings file, and decides for each host whether the connection uses TLS.
 */
#include "netchanneltls.h"

#include <QHostAddress>
#include <QSettings>

NetChannelTls NetChannelTls::fromMachine()
{
    QSettings machine(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("dorvanel"),
                      QStringLiteral("dorvanel"));
    const auto setting = [&](const char* variable, const QString& key) {
        const QString value = qEnvironmentVariable(variable).trimmed();
        // An environment variable that is set but blank counts as unset.
        return value.isEmpty() ? machine.value(key).toString().trimmed() : value;
    };
    NetChannelTls tls;
    const QString mode = setting("DORVANEL_TLS", QStringLiteral("Client/Tls")).toLower();
    // Any other mode text, or none at all, leaves Auto; the comparison ignores case.
    if (mode == QLatin1String("always"))
        tls.mode = Mode::Always;
    else if (mode == QLatin1String("off"))
        tls.mode = Mode::Off;
    tls.caFile = setting("DORVANEL_CA_FILE", QStringLiteral("Client/CaFile"));
    return tls;
}

bool NetChannelTls::useTlsFor(const QString& host) const
{
    switch (mode) {
    case Mode::Always:
        return true;
    case Mode::Off:
        return false;
    case Mode::Auto:
        break;
    }
    // In Auto mode, only "localhost" or a loopback address goes unencrypted. Any other host name
    // does not parse as a QHostAddress, so it is not loopback and gets TLS.
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return false;
    return !QHostAddress(host).isLoopback();
}
