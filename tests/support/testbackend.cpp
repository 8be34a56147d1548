/*
 * Gives tests their database URLs: with DORVANEL_TEST_POSTGRES set, every freshDatabaseUrl call
 * yields the base URL with a schema_prefix of its own, otherwise both functions return empty for
 * SQLite.
 */
#include "testbackend.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QUrl>
#include <QUrlQuery>

namespace
{
// Atomic, so calls from several threads still each get their own number.
QAtomicInteger<int> g_counter;
}

QString TestBackend::postgresUrl()
{
    return qEnvironmentVariable("DORVANEL_TEST_POSTGRES");
}

QString TestBackend::freshDatabaseUrl()
{
    const QString base = postgresUrl();
    if (base.isEmpty())
        return {};
    QUrl url(base);
    QUrlQuery query(url);
    // Removed first so a prefix already in the base URL is replaced, not followed by a second one;
    // process 4711 on its third call gets "t4711_2_".
    query.removeQueryItem(QStringLiteral("schema_prefix"));
    // Process id and a counter: parallel test programs never share a schema.
    query.addQueryItem(QStringLiteral("schema_prefix"), QStringLiteral("t%1_%2_")
                                                            .arg(QCoreApplication::applicationPid())
                                                            .arg(g_counter.fetchAndAddRelaxed(1)));
    url.setQuery(query);
    return url.toString();
}
