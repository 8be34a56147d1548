/*
 * Fills the session's connection and sign-on data from the command line or the stored profile,
 * checks the form of each value, and mirrors the values into the server and sign-on windows where
 * those exist. AnmeldedatenLesen picks the source. ProfilLesen reads the profile, asks the server
 * for the WJ value and looks up the personnel code by password. VerbindungsdatenUebernehmen takes
 * edited values back from the windows. Each of them rebuilds the connection string from server,
 * port and namespace.
 */
#include "profil.h"

#include "dbcall.h"
#include "global.h"
#include "ignoreerrors.h"
#include "verbindung.h"
#include "windowaccess.h"

#include "namespacename.h"

#include "settingsstore.h"
#include "textkonvert.h"

#include <QRegularExpression>

namespace
{
// Window field names, matching sitzungsWerte index for index: index 3 is the port field and gPort.
const QString kFelder[] = {QStringLiteral("BFIRMA"),     QStringLiteral("BFIL"),
                           QStringLiteral("BSERVERIP"),  QStringLiteral("BPORT"),
                           QStringLiteral("BNAMESPACE"), QStringLiteral("BWJ")};

// The session values behind the server window's fields, in the order of kFelder.
QString* sitzungsWerte(int i)
{
    // i must be 0 to 5; both loops in this file use exactly that range.
    QString* werte[] = {&global.gFirma, &global.gFiliale,   &global.gServerIP,
                        &global.gPort,  &global.gNamespace, &global.gWJ};
    return werte[i];
}

void felderSchreiben()
{
    if (ServerWindowPort* w = windows().serverWindow()) {
        for (int i = 0; i < 6; ++i)
            w->setFieldText(kFelder[i], *sitzungsWerte(i));
    }
}

void benutzerSchreiben(const QString& text)
{
    if (SignOnWindowPort* s = windows().signOnWindow())
        s->setUserText(text);
}

void profilVorgabe()
{
    // An unset profile name reads as the group "Login".
    if (global.gProfil.isEmpty())
        global.gProfil = QStringLiteral("Login");
}
} // namespace

bool istNumerisch(const QString& text)
{
    // Examples: " -3.5 " and ".5" match; ".", "1.2.3" and "" do not.
    static const QRegularExpression number(QStringLiteral(R"(^\s*[+-]?\s*(\d+\.?\d*|\.\d+)\s*$)"));
    return number.match(text).hasMatch();
}

bool istNummer(const QString& text)
{
    // "0123" passes; "", "-1" and ten digits do not.
    static const QRegularExpression nummer(QStringLiteral("^[0-9]{1,9}$"));
    return nummer.match(text).hasMatch();
}

bool istPort(const QString& text)
{
    static const QRegularExpression ziffern(QStringLiteral("^[0-9]{1,5}$"));
    // The digit pattern is tested first, so "abc" and "123456" fail before the range test, while
    // "0" and "65536" fail the range.
    return ziffern.match(text).hasMatch() && text.toInt() >= 1 && text.toInt() <= 65535;
}

bool istNamespace(const QString& text)
{
    return Wire::isValidNamespace(text);
}

QString verbindungsdatenFehler(const QString& firma, const QString& filiale, const QString& port,
                               const QString& ns)
{
    const auto fehler = [](const char* feld, const QString& wert, const char* form) {
        return QStringLiteral("%1: \"%2\" ist %3.")
            .arg(QLatin1String(feld), wert, QString::fromUtf8(form));
    };
    // The values are checked in order, and the first bad one decides the message.
    if (!istNummer(firma))
        return fehler("Firma", firma, "keine Nummer (nur Ziffern)");
    if (!istNummer(filiale))
        return fehler("Filiale", filiale, "keine Nummer (nur Ziffern)");
    if (!istPort(port))
        return fehler("Port", port, "kein gültiger Port (1 bis 65535)");
    if (!istNamespace(ns))
        return fehler("Namespace", ns,
                      "kein gültiger Namespace (Buchstaben, Ziffern, \"_\", \"%\" oder \"-\")");
    return {};
}

QString standardServer()
{
    // Blanks are trimmed at each step, so a value of only blanks counts as unset and the next
    // source is used.
    QString server = qEnvironmentVariable("DORVANEL_SERVER").trimmed();
    if (server.isEmpty()) {
        QSettings betrieb(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("dorvanel"),
                          QStringLiteral("dorvanel"));
        server = betrieb.value(QStringLiteral("Client/DefaultServer")).toString().trimmed();
    }
    return server.isEmpty() ? QStringLiteral("127.0.0.1") : server;
}

void VerbindungsStringBauen()
{
    global.gVerbindungsString = QStringLiteral("cn_iptcp:") + global.gServerIP + QLatin1Char('[') +
                                global.gPort + QStringLiteral("]:") + global.gNamespace;
}

QString PasswortVerschleiern(const QString& text)
{
    // Exclusive-or with 6 on each character code: its own inverse, for texts of
    // any length.
    QString result = text;
    for (QChar& c : result)
        c = QChar(static_cast<char16_t>(c.unicode() ^ 6u));
    return result;
}

void AnmeldedatenLesen()
{
    const QString zeile = global.gKommandozeile;
    if (!zeile.isEmpty()) {
        // Pieces 1 to 8 of the blank-separated line are company, branch, personnel code, password,
        // server, port, namespace and WJ.
        auto piece = [&zeile](int n) { return StrPiece(zeile, QStringLiteral(" "), n); };
        // The personnel code must be at most three characters long and must not read as a number;
        // otherwise the line is ignored and the profile is used.
        const QString personal = piece(3);
        // Company and branch go into server commands: numbers of digits only.
        if (istNummer(piece(1)) && istNummer(piece(2)) && personal.size() <= 3 &&
            !istNumerisch(personal)) {
            global.gFirma = piece(1);
            global.gFiliale = piece(2);
            global.gPersonal = personal;
            global.gPasswort = piece(4);
            // Example: "1 0 ABC pw" leaves server, port and namespace empty, so they fall back to
            // standardServer(), 1973 and QUARNO.
            global.gServerIP = piece(5).isEmpty() ? standardServer() : piece(5);
            global.gPort = istPort(piece(6)) ? piece(6) : QStringLiteral("1973");
            global.gNamespace = istNamespace(piece(7)) ? piece(7) : QStringLiteral("QUARNO");
            global.gWJ = piece(8);
            VerbindungsStringBauen();
            // The line is cleared so that a later call reads the profile instead of the same line.
            global.gKommandozeile.clear();
            felderSchreiben();
            benutzerSchreiben(global.gPersonal);
            VerbindungsStringBauen();
            return;
        }
    }

    ProfilLesen(false);
    SignOnWindowPort* anmeldung = windows().signOnWindow();
    // Signing on without asking needs a password and a personnel code, no earlier sign-on or
    // server error, and a sign-on window that is not marked as lacking a default entry, which
    // ProfilLesen marks when no server object is stored.
    const bool genuegt = !global.gPasswort.isEmpty() && !global.gAnmeldServerFehler &&
                         !global.gAnmeldFehler && !global.gPersonal.isEmpty() &&
                         !(anmeldung && anmeldung->keinDefaultEintrag());
    if (!genuegt) {
        if (anmeldung && !anmeldung->isShown())
            anmeldung->showModal();
        // After the modal window closes, the values typed there replace the session's values.
        VerbindungsdatenUebernehmen();
    }
    VerbindungsStringBauen();
}

void ProfilLesen(bool nurVerbindung)
{
    profilVorgabe();
    {
        // The store is opened in its own block and dropped before the server is asked for WJ.
        auto store = SettingsStore::open();
        store->beginGroup(global.gProfil);
        global.gServerObjekt = store->value(QStringLiteral("ServerObjekt")).toString();
        if (global.gServerObjekt.isEmpty()) {
            if (SignOnWindowPort* s = windows().signOnWindow())
                s->setKeinDefaultEintrag(true);
        }
        // A value not of its form (a profile edited by hand) counts as missing.
        const auto wert = [&store](const char* key, bool (*form)(const QString&),
                                   const QString& vorgabe) {
            const QString v = store->value(QLatin1String(key), vorgabe).toString();
            // A null form accepts any value. Example: a stored port of 70000 fails istPort and
            // gives 1973.
            return !form || form(v) ? v : vorgabe;
        };
        global.gServerIP = wert("Server", nullptr, standardServer());
        global.gFirma = wert("Firma", istNummer, QStringLiteral("1"));
        global.gFiliale = wert("Filiale", istNummer, QStringLiteral("0"));
        global.gPort = wert("Port", istPort, QStringLiteral("1973"));
        global.gNamespace = wert("Namespace", istNamespace, QStringLiteral("QUARNO"));
    }
    VerbindungsStringBauen();

    bool failed = false;
    // This runs before the nurVerbindung return, so both modes refresh WJ.
    global.gWJ = dbcall(QStringLiteral("S P0=$P(^FA(0),\"`\",2) W P0"), failed);
    if (nurVerbindung)
        return;

    QString gespeichertesPasswort;
    {
        auto store = SettingsStore::open();
        store->beginGroup(global.gProfil);
        global.gPersonal = store->value(QStringLiteral("Name")).toString();
        gespeichertesPasswort = store->value(QStringLiteral("Passwort")).toString();
    }
    // After a server error during sign-on the stored password is not reloaded:
    // what the user typed stays in the field.
    if (!global.gAnmeldServerFehler) {
        // Applying the scrambling again gives back the typed password.
        global.gPasswort = PasswortVerschleiern(gespeichertesPasswort);
        if (SignOnWindowPort* s = windows().signOnWindow())
            s->setPasswordText(global.gPasswort);
        // The personnel code comes from the password lookup and replaces the stored Name; it is
        // empty when the lookup fails.
        global.gPersonal = PersonalViaPasswort(global.gPasswort);
        benutzerSchreiben(global.gPersonal);
    }
    felderSchreiben();
    benutzerSchreiben(global.gPersonal);
}

void VerbindungsdatenUebernehmen()
{
    if (ServerWindowPort* w = windows().serverWindow()) {
        // An id of 255 leaves the server object as it was.
        if (w->currentId() != 255)
            global.gServerObjekt = QString::number(w->currentId());
        // Copies the six fields back in the order of kFelder, the reverse of felderSchreiben.
        for (int i = 0; i < 6; ++i)
            *sitzungsWerte(i) = w->fieldText(kFelder[i]);
    }
    if (SignOnWindowPort* s = windows().signOnWindow())
        global.gPasswort = s->passwordText();
    // Before the string is rebuilt: the lookup uses the open connection, or the
    // previous connection data.
    global.gPersonal = PersonalViaPasswort(global.gPasswort);
    VerbindungsStringBauen();
}

QString PersonalViaPasswort(const QString& passwort)
{
    // Paired with VerbindungFreigeben below, so the use count returns to where it was.
    VerbindungOeffnen(false, false);
    QString result;
    DbResultSetPtr abfrage;
    // Every step that fails is skipped; an unknown password and a lost
    // connection alike give the empty personnel code.
    ignoreErrors([&] {
        abfrage =
            factory().OpenQuery(QStringLiteral("QN.ParPersEdv"), QStringLiteral("UserViaPasswort"));
    });
    ignoreErrors([&] {
        if (abfrage)
            abfrage->Execute(passwort, global.gFirma, QString());
    });
    ignoreErrors([&] {
        if (abfrage)
            abfrage->Next();
    });
    ignoreErrors([&] {
        // Column throws when Next found no row; the error is ignored here and the result stays
        // empty.
        if (abfrage)
            result = TextKonvert(abfrage->Column(1).toString(), QStringLiteral("QUARNO"));
    });
    // The query is closed and released even after a failure, since no step above lets an error
    // out.
    ObjektSchliessen(abfrage);
    VerbindungFreigeben(false);
    return result;
}
