// reliability_load [clients] [seconds] [idle] [think ms]: clients through the network
// connector for a bounded time, then idle connections; prints the figures.
#include "loadrun.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>

// Reads up to four positional arguments (client count, seconds of work, idle connections, mean
// pause in ms), which default to 100, 60, 1000 and 0, and runs the load in a temporary data
// folder. The seconds become milliseconds for the settings (60 gives 60000) and are turned back
// into a double to report operations per second. The exit status is 0 only when no error was
// counted, no acknowledged write was lost and every idle connection answered its last ping;
// otherwise it is 1, so a script can act on the result.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QTemporaryDir dir;
    LoadSettings settings;
    settings.clients = args.value(1, QStringLiteral("100")).toInt();
    settings.milliseconds = args.value(2, QStringLiteral("60")).toInt() * 1000;
    settings.idleConnections = args.value(3, QStringLiteral("1000")).toInt();
    settings.thinkMs = args.value(4, QStringLiteral("0")).toInt();
    settings.dataDir = dir.filePath(QStringLiteral("data"));
    const LoadFigures f = runLoad(settings);
    const double seconds = settings.milliseconds / 1000.0;
    std::printf("Clients:                    %d für %.0f s, Pause zwischen Vorgängen im Mittel "
                "%d ms\n",
                settings.clients, seconds, settings.thinkMs);
    std::printf("Vorgänge:                   %lld (%.0f/s): %lld Aktualisierungen, %lld "
                "Speichern, %lld Anmeldungen, %lld Xecute\n",
                f.operations(), double(f.operations()) / seconds, f.refreshes, f.saves, f.signOns,
                f.xecutes);
    std::printf("längster Vorgang:           %lld ms\n", f.slowestMs);
    std::printf("Anmeldung neben halbem Frame: %lld ms\n", f.stalledClientMs);
    std::printf("verlorene Schreibvorgänge:  %d\n", f.lostWrites);
    std::printf("Leerlaufverbindungen:       %d von %d beantworten am Ende ein ping\n", f.idleHeld,
                settings.idleConnections);
    std::printf("Server-Speicher (RSS):      Start %lld KiB, nach der Last %lld KiB, mit den "
                "Leerlaufverbindungen %lld KiB, danach %lld KiB\n",
                f.rssStartKb, f.rssWorkKb, f.rssIdleKb, f.rssAfterKb);
    std::printf("Fehler:                     %lld\n", f.errorCount);
    for (const QString& error : f.errors)
        std::printf("FEHLER: %s\n", qPrintable(error));
    return f.errorCount == 0 && f.lostWrites == 0 && f.idleHeld == settings.idleConnections ? 0 : 1;
}
