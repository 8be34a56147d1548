#pragma once

#include <QString>
#include <QStringList>

struct LoadSettings {
    int clients = 100;
    int milliseconds = 60000;   // of mixed work
    int idleConnections = 1000; // held open after the work
    int thinkMs = 0;            // a client's pause between operations, on average
    int settleMs = 2000;        // waits before reading the server's memory
    QString dataDir;
    quint32 seed = 1;
};

struct LoadFigures {
    qint64 refreshes = 0; // truck list, document list and all its rows
    qint64 saves = 0;     // setlkwnr acknowledged
    qint64 signOns = 0;   // a fresh connection and the sign-on's reads
    qint64 xecutes = 0;
    qint64 slowestMs = 0;       // longest single operation of any client
    int lostWrites = 0;         // acknowledged assignments not found stored afterwards
    int idleHeld = 0;           // idle connections that still answered a ping at the end
    qint64 stalledClientMs = 0; // a client's sign-on while another sat on half a frame
    qint64 rssStartKb = 0;      // server memory: after start,
    qint64 rssWorkKb = 0;       // at the end of the work,
    qint64 rssIdleKb = 0;       // with the idle connections open,
    qint64 rssAfterKb = 0;      // and once everyone has left
    QStringList errors;         // every failure (at most the first 20 texts)
    qint64 errorCount = 0;

    qint64 operations() const { return refreshes + saves + signOns + xecutes; }
};

// Starts a server on settings.dataDir (with room for every connection) and
// runs the clients through the network connector, each in its own thread,
// while one more connection sends half a frame and stalls; then opens the
// idle connections, pings each, and closes them all.
LoadFigures runLoad(const LoadSettings& settings);
