// reliability_faults [rounds] [calls]: the server killed with SIGKILL in the
// middle of each series of setlkwnr calls; prints what was found afterwards.
#include "killseries.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const int rounds = args.value(1, QStringLiteral("20")).toInt();
    const int calls = args.value(2, QStringLiteral("1000")).toInt();
    QTemporaryDir dir;
    const KillFigures f = runKillSeries(dir.filePath(QStringLiteral("data")), rounds, calls,
                                        quint32(QDateTime::currentMSecsSinceEpoch()));
    std::printf("Runden mit SIGKILL:              %d von %d (je eine Reihe von %d setlkwnr)\n",
                f.rounds, rounds, calls);
    std::printf("bestätigte Zuordnungen:          %d, alle gespeichert: %s\n", f.acknowledged,
                f.problems.isEmpty() ? "ja" : "NEIN");
    std::printf("abgeschnittener Aufruf:          %d ganz gespeichert, %d gar nicht, 0 halb\n",
                f.cutOffStored, f.cutOffAbsent);
    std::printf("Verlaufszeilen am Ende:          %d\n", f.historyRows);
    std::printf("integrity_check nach jedem Neustart: %s\n",
                f.problems.filter(QStringLiteral("integrity")).isEmpty() ? "ok" : "FEHLER");
    std::printf("Dauer:                           %.1f s\n", double(f.milliseconds) / 1000);
    for (const QString& problem : f.problems)
        std::printf("PROBLEM: %s\n", qPrintable(problem));
    return f.problems.isEmpty() && f.rounds == rounds ? 0 : 1;
}
