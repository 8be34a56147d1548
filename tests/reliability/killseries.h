#pragma once

#include <QString>
#include <QStringList>

// What a series of server kills left behind.
struct KillFigures {
    int rounds = 0;
    int acknowledged = 0; // setlkwnr calls the server confirmed before it died
    int cutOffStored = 0; // calls in flight at the kill, found stored after all
    int cutOffAbsent = 0; // calls in flight at the kill, found not stored
    int historyRows = 0;  // rows in the assignment history at the end
    qint64 milliseconds = 0;
    QStringList problems; // anything acknowledged but lost, half written or damaged
};

enum class Sending {
    OneByOne, // each call waits for its answer; the server is killed after a random answer
    AllAtOnce // all calls go out before the first answer is read, as "Speichern" sends
              // them; the server is killed as a random answer leaves it
};

// Runs `rounds` series of `calls` setlkwnr calls through the network connector;
// in each, the server is killed with SIGKILL at a random point, started again,
// and the database checked: every acknowledged assignment there with its history
// row, each call sent but not answered either wholly stored or not at all,
// integrity_check "ok".
KillFigures runKillSeries(const QString& dataDir, int rounds, int calls, quint32 seed,
                          Sending sending = Sending::OneByOne);
