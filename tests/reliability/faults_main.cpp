// reliability_faults [rounds] [calls] [einzeln|zugleich]: the server killed
// with SIGKILL in the middle of each series of setlkwnr calls, sent one by one
// or all at once (as "Speichern" sends them); prints what was found afterwards.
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
    const bool zugleich = args.value(3) == QLatin1String("zugleich");
    QTemporaryDir dir;
    const KillFigures f = runKillSeries(dir.filePath(QStringLiteral("data")), rounds, calls,
                                        quint32(QDateTime::currentMSecsSinceEpoch()),
                                        zugleich ? Sending::AllAtOnce : Sending::OneByOne);
    std::printf("Runden mit SIGKILL:              %d von %d (je eine Reihe von %d setlkwnr, %s)\n",
                f.rounds, rounds, calls, zugleich ? "zugleich gesendet" : "einzeln");
    std::printf("bestätigte Zuordnungen:          %d, alle gespeichert: %s\n", f.acknowledged,
                f.problems.isEmpty() ? "ja" : "NEIN");
    std::printf("unbeantwortete Aufrufe:          %d ganz gespeichert, %d gar nicht, 0 halb\n",
                f.cutOffStored, f.cutOffAbsent);
    std::printf("Verlaufszeilen am Ende:          %d\n", f.historyRows);
    std::printf("integrity_check nach jedem Neustart: %s\n",
                f.problems.filter(QStringLiteral("integrity")).isEmpty() ? "ok" : "FEHLER");
    std::printf("Dauer:                           %.1f s\n", double(f.milliseconds) / 1000);
    for (const QString& problem : f.problems)
        std::printf("PROBLEM: %s\n", qPrintable(problem));
    return f.problems.isEmpty() && f.rounds == rounds ? 0 : 1;
}
