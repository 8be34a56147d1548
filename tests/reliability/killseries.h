#pragma once

#include <QString>
#include <QStringList>

// What a series of server kills left behind.
struct KillFigures {
    int rounds = 0;
    int acknowledged = 0; // setlkwnr calls the server confirmed before it died
    int cutOffStored = 0; // the call in flight at the kill, found stored after all
    int cutOffAbsent = 0; // the call in flight at the kill, found not stored
    int historyRows = 0;  // rows in the assignment history at the end
    qint64 milliseconds = 0;
    QStringList problems; // anything acknowledged but lost, half written or damaged
};

// Runs `rounds` series of `calls` setlkwnr calls through the network connector;
// in each, the server is killed with SIGKILL at a random point, started again,
// and the database checked: every acknowledged assignment there with its history
// row, the call cut off either wholly stored or not at all, integrity_check "ok".
KillFigures runKillSeries(const QString& dataDir, int rounds, int calls, quint32 seed);
