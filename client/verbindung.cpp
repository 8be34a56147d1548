#include "verbindung.h"

#include "cachefehlermeldung.h"
#include "global.h"
#include "ignoreerrors.h"
#include "profil.h"
#include "windowaccess.h"

#include "clock.h"
#include "messageboxes.h"

#include <classnames.h>
#include <messages.h>

#include <QScopeGuard>
#include <cmath>
#include <optional>

namespace
{
// Depth of Verbinden calls on the stack. Waits and message boxes run events, so
// a timer or a window being loaded can call Verbinden again while a series of
// attempts is in progress; that inner call leaves the connecting to the outer
// series instead of starting a series of its own.
int verbindenTiefe = 0;

struct TiefeZaehler {
    TiefeZaehler() { ++verbindenTiefe; }
    ~TiefeZaehler() { --verbindenTiefe; }
};

// Reaching the idle timer creates the server window, which connects and loads
// its list; switching the timer off never does, so that a disconnect on the way
// out of the program creates no window and makes no connection.
void lockSchalten(bool on, bool anlegen)
{
    ignoreErrors([on, anlegen] {
        WindowAccess& w = windows();
        if (ServerWindowPort* server = anlegen ? w.serverWindow() : w.loadedServerWindow())
            server->setLockEnabled(on);
    });
}

// Company and branch are numbers; the personnel code goes in as a string
// literal of the server's command language, its quotes doubled.
QString befehlsWert(const QString& feld, const QString& wert)
{
    if (!istNummer(wert))
        throw DbError(DbErrors::InvalidValue,
                      QStringLiteral("%1 \"%2\" ist keine Nummer.").arg(feld, wert));
    return wert;
}
} // namespace

bool istVerbunden(const DbConnectionPtr& connection)
{
    try {
        return connection && connection->IsConnected();
    } catch (const DbError&) {
        return false;
    }
}

QString kontextBefehl()
{
    QString personal = global.gPersonal;
    personal.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QStringLiteral("S FIRMA=") + befehlsWert(QStringLiteral("Die Firma"), global.gFirma) +
           QStringLiteral(",FIL=") + befehlsWert(QStringLiteral("Die Filiale"), global.gFiliale) +
           QStringLiteral(",PERSONAL=\"") + personal + QLatin1Char('"');
}

namespace
{
enum class Versuch { Verbunden, NichtErreichbar, Abgelehnt };

// One attempt: a new connection object, connected with the session's
// connection string; once connected, the server process hears company,
// branch and user. A refusal by the server is noted in the session, so that
// the same connection data are not tried again.
Versuch verbindungsversuch()
{
    // Errors creating the object go to the caller.
    DbConnectionPtr connection = DbConnectionRegistry::create(kConnectionProgId);
    global.gFactory = connection;
    if (!connection->Connect(global.gVerbindungsString) || !connection->IsConnected()) {
        if (connection->lastRefusal() == 0)
            return Versuch::NichtErreichbar;
        global.gAbgelehnt = {global.gVerbindungsString, connection->lastError()};
        return Versuch::Abgelehnt;
    }
    // A connection whose server process does not know company, branch and
    // user is no connection: the next Verbinden tries again.
    auto trennen = qScopeGuard([&] { ignoreErrors([&] { connection->Disconnect(); }); });
    DbObjectPtr qnWindows = connection->ClassObject(Wire::Class::Windows);
    // Both at once: one wait for the server instead of two.
    std::optional<DbError> fehler;
    qnWindows->callEach(Wire::Member::Xecute, {{kontextBefehl()}, {QStringLiteral("D ^%XTT")}},
                        [&](qsizetype, const DbError* e) {
                            if (e && !fehler)
                                fehler = *e;
                        });
    ObjektSchliessen(qnWindows);
    if (fehler)
        throw *fehler;
    trennen.dismiss();
    return Versuch::Verbunden;
}

QString ablehnungsText()
{
    return global.gAbgelehnt.grund +
           QStringLiteral("\r\nBitte korrigieren Sie die Verbindungsdaten (Anmeldung, "
                          "\"Server\").");
}
} // namespace

void Verbinden(bool dauerhaft)
{
    if (istVerbunden(global.gFactory) || verbindenTiefe > 0)
        return;
    // Connection data of another form, or refused by the server, lead
    // nowhere: the sign-on names them and asks for others.
    if (!verbindungsdatenFehler().isEmpty())
        return;
    TiefeZaehler tiefe;

    quint8 versuche = 0;
    bool zweiteSerie = false;
    for (;;) {
        const Versuch versuch = verbindungsversuch();
        if (versuch == Versuch::Verbunden)
            return;
        if (versuch == Versuch::Abgelehnt) {
            // The server answered: trying again cannot help, and the server
            // is not unreachable. Its own words say what is wrong.
            ignoreErrors([] {
                if (ServerWindowPort* w = windows().loadedServerWindow())
                    w->hideWindow();
            });
            messageBox(QStringLiteral("Anmeldung an Caché"), ablehnungsText(), Msg::Icon::Warning);
            return;
        }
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
                continue;
            }
            messageBox(QStringLiteral("Anmeldung an Caché"),
                       QStringLiteral("Der Server ist nicht erreichbar!\r\n"
                                      "Bitte Versuchen Sie die Anmeldung zu einem späteren "
                                      "Zeitpunk noch ein mal."),
                       Msg::Icon::Critical);
            ignoreErrors([] {
                if (ServerWindowPort* w = windows().loadedServerWindow())
                    w->hideWindow();
            });
            global.gBenutzerInfo.clear();
            if (istVerbunden(global.gFactory))
                ignoreErrors([] { global.gFactory->Disconnect(); });
            if (SignOnWindowPort* w = windows().signOnWindow())
                w->cancel();
            return;
        }
        qint32 elapsed = 0;
        Warten(1000, elapsed);
    }
}

void VerbindenAngemeldet()
{
    if (!istVerbunden(global.gFactory)) {
        // A series of attempts is under way (its wait lets this handler run).
        if (verbindenTiefe > 0)
            throw DbError(DbErrors::NotConnected,
                          QStringLiteral("Die Verbindung zum Server wird gerade aufgebaut. Bitte "
                                         "gleich noch einmal versuchen."));
        const QString fehler = verbindungsdatenFehler();
        if (!fehler.isEmpty())
            throw DbError(DbErrors::InvalidValue, fehler);
        TiefeZaehler tiefe;
        switch (verbindungsversuch()) {
        case Versuch::Verbunden:
            break;
        case Versuch::Abgelehnt:
            throw DbError(DbErrors::InvalidValue, ablehnungsText());
        case Versuch::NichtErreichbar:
            throw DbError(DbErrors::NotConnected,
                          QStringLiteral("Der Server ist nicht erreichbar (%1).")
                              .arg(global.gFactory ? global.gFactory->lastError() : QString()));
        }
    }
    if (global.gFactory->signOnLost())
        throw DbError(Wire::Error::NotSignedOn,
                      QStringLiteral("Der Server nimmt die Anmeldung nicht mehr an."));
}

void VerbindungOeffnen(bool sanduhr, bool dauerhaft)
{
    if (sanduhr)
        windows().setBusyPointer(true);
    Verbinden(dauerhaft);
    lockSchalten(false, true);
    ++global.gVerbindungen;
}

void VerbindungFreigeben(bool zeigerZurueck)
{
    if (zeigerZurueck)
        windows().setBusyPointer(false);
    --global.gVerbindungen;
    if (global.gVerbindungen < 1)
        lockSchalten(true, true);
}

void VerbindungTrennen()
{
    global.gVerbindungen = 0;
    lockSchalten(false, false);
    ignoreErrors([] {
        if (istVerbunden(global.gFactory))
            global.gFactory->Disconnect();
    });
}

bool mitVerbindung(const QString& vorgang, const std::function<void()>& schritte)
{
    // A connect whose commands fail has taken no use yet.
    try {
        VerbindungOeffnen(false, false);
    } catch (const DbError& fehler) {
        CacheFehlermeldung(fehler, vorgang);
        windows().setBusyPointer(false);
        return false;
    }
    bool zeigerZurueck = false;
    const auto freigeben = qScopeGuard([&] { VerbindungFreigeben(zeigerZurueck); });
    // Connection data that lead nowhere: where they were found the user heard
    // why, and the sign-on asks for others.
    if (!istVerbunden(global.gFactory) && !verbindungsdatenFehler().isEmpty())
        return false;
    try {
        schritte();
        return true;
    } catch (const DbError& fehler) {
        CacheFehlermeldung(fehler, vorgang);
        zeigerZurueck = true;
    }
    return false;
}

void ObjektSchliessen(DbObjectPtr& object)
{
    ignoreErrors([&] {
        if (object)
            object->call(Wire::Member::sys_close);
    });
    object.reset();
}

void ObjektSchliessen(DbResultSetPtr& object)
{
    ignoreErrors([&] {
        if (object)
            object->call(Wire::Member::sys_close);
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
        if (!(now < start + duration && now + 0.01 > start))
            break;
        const int remaining = static_cast<int>(std::ceil((start + duration - now) * 1000.0));
        clock.waitEvents(qBound(1, remaining, 50));
    }
    elapsed = static_cast<qint32>(std::lround(clock.timer() - start));
}
