#include "postgresparams.h"

#include "storage.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace
{
constexpr int kMaxIdentifierBytes = 63;
}

bool PostgresParams::isPostgresUrl(const QString& url)
{
    return url.startsWith(QLatin1String("postgresql://")) ||
           url.startsWith(QLatin1String("postgres://"));
}

QString PostgresParams::withoutPassword(const QString& text)
{
    // user:password@ before the host, and a password=... among the options;
    // by hand, since a URL that is refused may be one QUrl cannot read.
    static const QRegularExpression userInfo(
        QStringLiteral("^((?:[A-Za-z][A-Za-z0-9+.-]*://)?[^/?#@:]*:)[^/?#]*@"));
    static const QRegularExpression option(QStringLiteral("([?&]password=)[^&#]*"));
    QString shown = text;
    shown.replace(userInfo, QStringLiteral("\\1***@"));
    shown.replace(option, QStringLiteral("\\1***"));
    return shown;
}

std::optional<PostgresParams> PostgresParams::fromUrl(const QString& text, QString* error)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!isPostgresUrl(text) || !url.isValid()) {
        *error =
            QStringLiteral("\"%1\" ist keine PostgreSQL-URL (postgresql://benutzer@rechner:port/"
                           "datenbank)")
                .arg(withoutPassword(text));
        return std::nullopt;
    }
    PostgresParams params;
    params.host = url.host();
    params.port = url.port(-1);
    params.user = url.userName(QUrl::FullyDecoded);
    params.password = url.password(QUrl::FullyDecoded);
    params.database = url.path(QUrl::FullyDecoded).mid(1);
    if (params.database.isEmpty() || params.database.contains(QLatin1Char('/'))) {
        *error = QStringLiteral("%1: Name der Datenbank fehlt (…/datenbank)").arg(params.display());
        return std::nullopt;
    }
    // libpq takes the options as "key=value" separated by blanks; nothing may break out of one.
    static const QRegularExpression key(QStringLiteral("^[a-z_]{1,40}$"));
    static const QRegularExpression value(QStringLiteral("^[^\\s;'\\\\]{0,400}$"));
    static const QRegularExpression prefix(QStringLiteral("^[a-z][a-z0-9_]{0,31}$"));
    QStringList options;
    const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    for (const auto& [name, itemValue] : items) {
        if (name == QLatin1String("schema_prefix")) {
            if (!prefix.match(itemValue).hasMatch()) {
                *error = QStringLiteral("schema_prefix \"%1\": Kleinbuchstaben, Ziffern und _ "
                                        "erwartet, zuerst ein Buchstabe")
                             .arg(itemValue);
                return std::nullopt;
            }
            params.schemaPrefix = itemValue;
        } else if (key.match(name).hasMatch() && value.match(itemValue).hasMatch()) {
            options.append(name + QLatin1Char('=') + itemValue);
        } else {
            *error = QStringLiteral("Verbindungsoption \"%1\" ist ungültig").arg(name);
            return std::nullopt;
        }
    }
    params.options = options.join(QLatin1Char(';'));
    return params;
}

QString PostgresParams::schemaName(const QString& ns) const
{
    const QString name = schemaPrefix + ns.toLower();
    return name.toUtf8().size() <= kMaxIdentifierBytes ? name : QString();
}

QString PostgresParams::namespaceOf(const QString& schema) const
{
    if (!schema.startsWith(schemaPrefix))
        return {};
    const QString ns = Storage::canonicalNamespace(schema.mid(schemaPrefix.size()));
    return Storage::isValidNamespace(ns) && schemaName(ns) == schema ? ns : QString();
}

QString PostgresParams::quoted(const QString& schema)
{
    return QLatin1Char('"') + schema + QLatin1Char('"');
}

void PostgresParams::configure(QSqlDatabase& db) const
{
    db.setHostName(host);
    if (port >= 0)
        db.setPort(port);
    db.setUserName(user);
    db.setPassword(password);
    db.setDatabaseName(database);
    db.setConnectOptions(options);
}

QString PostgresParams::display() const
{
    QUrl url;
    url.setScheme(QStringLiteral("postgresql"));
    url.setHost(host);
    url.setPort(port);
    url.setUserName(user);
    url.setPath(QLatin1Char('/') + database);
    return url.toString();
}
