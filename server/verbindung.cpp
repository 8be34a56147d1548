/*
 * Keeps the session's one server connection in global.gFactory. Verbinden builds a new connection
 * object through the registry and retries in series of three attempts, ten seconds apart; on
 * success it sends the context command. VerbindungOeffnen and VerbindungFreigeben count uses in
 * global.gVerbindungen and keep the server window's lock off while any use is open. Warten waits
 * on the installed Clock while events run.
 */
#include "verbindung.h"

#include "global.h"
#include "ignoreerrors.h"
#include "windowaccess.h"

#include "clock.h"
#include "messageboxes.h"

#include <cmath>

namespace
{
// Depth of Verbinden calls on the stack. Waits and message boxes run events, so
// a timer or a window being loaded can call Verbinden again while a series of
// attempts is in progress; that inner call leaves the connecting to the outer
// series instead of starting a series of its own.
int verbindenTiefe = 0;

struct TiefeZaehler {
    // The depth is counted in the constructor and destructor, so every way out of Verbinden, an
    // exception included, lowers it again.
    TiefeZaehler() { ++verbindenTiefe; }
    ~TiefeZaehler() { --verbindenTiefe; }
};

bool istVerbunden(const DbConnectionPtr& connection)
{
    try {
        return connection && connection->IsConnected();
    } catch (const DbError&) {
        return false;
    }
}

void lockSchalten(bool on)
{
    ignoreErrors([on] {
        if (ServerWindowPort* w = windows().serverWindow())
            w->setLockEnabled(on);
    });
}
} // namespace

QString kontextBefehl()
{
    // Example: firma 1, filiale 0 and personal ABC give S FIRMA=1,FIL=0,PERSONAL="ABC".
    return QStringLiteral("S FIRMA=") + global.gFirma + QStringLiteral(",FIL=") + global.gFiliale +
           QStringLiteral(",PERSONAL=\"") + global.gPersonal + QLatin1Char('"');
}

void Verbinden(bool dauerhaft)
{
    if (istVerbunden(global.gFactory) || verbindenTiefe > 0)
        return;
    TiefeZaehler tiefe;

    quint8 versuche = 0;
    bool zweiteSerie = false;
    for (;;) {
        // Errors creating the object go to the caller.
        DbConnectionPtr connection = DbConnectionRegistry::create(kConnectionProgId);
        // The object is stored before connecting, so after a failed attempt gFactory holds the
        // new, unconnected object.
        global.gFactory = connection;
        if (connection->Connect(global.gVerbindungsString) && connection->IsConnected()) {
            DbObjectPtr qnWindows = connection->ClassObject(QStringLiteral("QN.Windows"));
            qnWindows->call(QStringLiteral("Xecute"), {kontextBefehl()});
            qnWindows->call(QStringLiteral("Xecute"), {QStringLiteral("D ^%XTT")});
            ObjektSchliessen(qnWindows);
            return;
        }
        // With dauerhaft true the counter is never raised, and the loop ends only on success.
        // Otherwise the third failure of the first series shows the server window and restarts the
        // count at 0; the third failure of the second series ends here.
        if (!dauerhaft && ++versuche >= 3) {
            if (!zweiteSerie) {
                messageBox(QStringLiteral("Anmeldung an Caché"),
                           QStringLiteral("Server nach 3 Versuchen nicht erreichbar!\r\n"
                                          "Bitte Kontrollieren Sie die Verbindungsdaten"),
                           Msg::Icon::Warning);
                if (ServerWindowPort* w = windows().serverWindow())
                    w->showModal();
                zweiteSerie = true;
                versuche = 0;
                // Skips the wait, so the second series starts right after the server window
                // closes.
                continue;
            }
            messageBox(QStringLiteral("Anmeldung an Caché"),
                       QStringLiteral("Der Server ist nicht erreichbar!\r\n"
                                      "Bitte Versuchen Sie die Anmeldung zu einem späteren "
                                      "Zeitpunk noch ein mal."),
                       Msg::Icon::Critical);
            ignoreErrors([] {
                if (ServerWindowPort* w = windows().serverWindow())
                    w->hideWindow();
            });
            global.gBenutzerInfo.clear();
            if (istVerbunden(connection))
                ignoreErrors([&] { connection->Disconnect(); });
            if (SignOnWindowPort* w = windows().signOnWindow())
                w->cancel();
            return;
        }
        qint32 elapsed = 0;
        // 1000 hundredths give ten seconds between attempts.
        Warten(1000, elapsed);
    }
}

void VerbindungOeffnen(bool sanduhr, bool dauerhaft)
{
    if (sanduhr)
        windows().setBusyPointer(true);
    Verbinden(dauerhaft);
    lockSchalten(false);
    ++global.gVerbindungen;
}

void VerbindungFreigeben(bool zeigerZurueck)
{
    if (zeigerZurueck)
        windows().setBusyPointer(false);
    // Example: two opens give 2; the first release leaves 1 and the lock off, and the second gives
    // 0 and switches the lock on.
    --global.gVerbindungen;
    if (global.gVerbindungen < 1)
        lockSchalten(true);
}

void VerbindungTrennen()
{
    // Uses still held are forgotten; their later releases take the count below zero, which still
    // switches the lock on.
    global.gVerbindungen = 0;
    lockSchalten(false);
    ignoreErrors([] {
        if (istVerbunden(global.gFactory))
            global.gFactory->Disconnect();
    });
}

void ObjektSchliessen(DbObjectPtr& object)
{
    ignoreErrors([&] {
        if (object)
            object->call(QStringLiteral("sys_close"));
    });
    // The reference is dropped even when the close failed.
    object.reset();
}

void ObjektSchliessen(DbResultSetPtr& object)
{
    ignoreErrors([&] {
        if (object)
            object->call(QStringLiteral("sys_close"));
    });
    object.reset();
}

void Warten(qint32 hundredths, qint32& elapsed)
{
    Clock& clock = Clock::instance();
    const double duration = hundredths / 100.0;
    const double start = clock.timer();
    for (;;) {
        const double now = clock.timer();
        // The second test ends the wait once the timer has wrapped past midnight to below start.
        if (!(now < start + duration && now + 0.01 > start))
            break;
        const int remaining = static_cast<int>(std::ceil((start + duration - now) * 1000.0));
        // Example: 1000 hundredths from start 3600.0 run until 3610.0 in steps of at most 50 ms,
        // and elapsed becomes 10.
        clock.waitEvents(qBound(1, remaining, 50));
    }
    elapsed = static_cast<qint32>(std::lround(clock.timer() - start));
}
