/*
 * Gathers the session's sign-on and connection data into the global fields, from the command line,
 * the stored profile or the server and sign-on windows, and writes it back to those windows. Form
 * checks decide whether the data may be used at all; no server call is made with data that fail
 * them. The connection string is rebuilt after each change. The personnel code is looked up on the
 * server through the password.
 */
#include "profil.h"

#include "dbcall.h"
#include "global.h"
#include "ignoreerrors.h"
#include "verbindung.h"
#include "windowaccess.h"

#include "namespacename.h"

#include "messageboxes.h"
#include "settingsstore.h"
#include "textkonvert.h"

#include <QRegularExpression>
#include <classnames.h>

namespace
{
// Entry i here pairs with entry i of sitzungsWerte, so both lists must keep the same order and six
// entries.
const QString kFelder[] = {QStringLiteral("BFIRMA"),     QStringLiteral("BFIL"),
                           QStringLiteral("BSERVERIP"),  QStringLiteral("BPORT"),
                           QStringLiteral("BNAMESPACE"), QStringLiteral("BWJ")};

// The session values behind the server window's fields, in the order of kFelder.
QString* sitzungsWerte(int i)
{
    // i must be 0 to 5. The array holds the addresses of global fields, so a write through the
    // result changes the session.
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
    if (global.gProfil.isEmpty())
        global.gProfil = QStringLiteral("Login");
}

void unbrauchbarMelden(const QString& einleitung, const QString& fehler)
{
    messageBox(QStringLiteral("Anmeldung an Caché"),
               einleitung + QStringLiteral("\r\n") + fehler +
                   QStringLiteral("\r\nBitte korrigieren Sie die Verbindungsdaten unter "
                                  "\"Server\" (\"Ändern\") oder wählen Sie dort einen Eintrag."),
               Msg::Icon::Warning);
}

// The stored connection values as ProfilLesen takes them: defaults for missing
// keys, a value of another form as it is.
struct ProfilWerte {
    QString server;
    QString firma;
    QString filiale;
    QString port;
    QString ns;
};

ProfilWerte profilWerte(QSettings& store)
{
    const auto wert = [&store](const char* key, const QString& vorgabe) {
        return store.value(QLatin1String(key), vorgabe).toString();
    };
    return {wert("Server", standardServer()), wert("Firma", QStringLiteral("1")),
            wert("Filiale", QStringLiteral("0")), wert("Port", QStringLiteral("1973")),
            wert("Namespace", QStringLiteral("QUARNO"))};
}
} // namespace

bool istNumerisch(const QString& text)
{
    // Allows a sign, blanks around the sign and the number, and digits on at least one side of the
    // point: "+ 12", "3." and ".5" match, while "." and "1e3" do not.
    static const QRegularExpression number(QStringLiteral(R"(^\s*[+-]?\s*(\d+\.?\d*|\.\d+)\s*$)"));
    return number.match(text).hasMatch();
}

bool istNummer(const QString& text)
{
    // One to nine ASCII digits, with no sign or blanks; "0012" matches, while "" and "1234567890"
    // do not.
    static const QRegularExpression nummer(QStringLiteral("^[0-9]{1,9}$"));
    return nummer.match(text).hasMatch();
}

bool istPort(const QString& text)
{
    static const QRegularExpression ziffern(QStringLiteral("^[0-9]{1,5}$"));
    // The pattern keeps toInt at 99999 or less, and the range test then rejects "0" and "70000".
    return ziffern.match(text).hasMatch() && text.toInt() >= 1 && text.toInt() <= 65535;
}

bool istNamespace(const QString& text)
{
    return Wire::isValidNamespace(text);
}

QString verbindungsdatenFehler(const QString& firma, const QString& filiale, const QString& port,
                               const QString& ns)
{
    // Only the first failing field is reported, in the order company, branch, port, namespace. An
    // empty result means all four fit.
    const auto fehler = [](const char* feld, const QString& wert, const char* form) {
        return QStringLiteral("%1: \"%2\" ist %3.")
            .arg(QLatin1String(feld), wert, QString::fromUtf8(form));
    };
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
    // The environment variable wins over the system-wide setting, and both win over the loopback
    // address. Values are trimmed, so a blank value counts as unset.
    QString server = qEnvironmentVariable("DORVANEL_SERVER").trimmed();
    if (server.isEmpty()) {
        QSettings betrieb(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("dorvanel"),
                          QStringLiteral("dorvanel"));
        server = betrieb.value(QStringLiteral("Client/DefaultServer")).toString().trimmed();
    }
    return server.isEmpty() ? QStringLiteral("127.0.0.1") : server;
}

QString verbindungsdatenFehler()
{
    const QString form =
        verbindungsdatenFehler(global.gFirma, global.gFiliale, global.gPort, global.gNamespace);
    if (!form.isEmpty())
        return form;
    // A string the server refused counts as unusable for as long as the current one is the same
    // text. gVerbindungsString must be rebuilt before this call.
    if (!global.gAbgelehnt.verbindungsString.isEmpty() &&
        global.gAbgelehnt.verbindungsString == global.gVerbindungsString)
        return global.gAbgelehnt.grund;
    return {};
}

void AnmeldedatenVormerken(const QString& name, const QString& passwort)
{
    // Held in memory only; AnmeldedatenSpeichern writes it to the profile and then forgets it.
    global.gVorgemerkt = Vormerkung{name, passwort};
}

void AnmeldedatenSpeichern()
{
    if (!global.gVorgemerkt)
        return;
    profilVorgabe();
    auto store = SettingsStore::open();
    store->beginGroup(global.gProfil);
    store->setValue(QStringLiteral("Name"), global.gVorgemerkt->name);
    // Never in clear.
    store->setValue(QStringLiteral("Passwort"), PasswortVerschleiern(global.gVorgemerkt->passwort));
    store->endGroup();
    global.gVorgemerkt.reset();
}

bool anderesAnmeldeziel()
{
    profilVorgabe();
    auto store = SettingsStore::open();
    store->beginGroup(global.gProfil);
    const ProfilWerte profil = profilWerte(*store);
    // The namespace is compared without regard to case and every other value exactly, so "abc"
    // against "ABC" is the same target.
    return profil.server != global.gServerIP || profil.port != global.gPort ||
           profil.ns.compare(global.gNamespace, Qt::CaseInsensitive) != 0 ||
           profil.firma != global.gFirma || profil.filiale != global.gFiliale;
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
    // Each UTF-16 code unit changes on its own, so 'a' (0x61) becomes 'g' (0x67). ProfilLesen
    // restores the stored text by calling this function again.
    for (QChar& c : result)
        c = QChar(static_cast<char16_t>(c.unicode() ^ 6u));
    return result;
}

void AnmeldedatenLesen()
{
    const QString zeile = global.gKommandozeile;
    if (!zeile.isEmpty()) {
        // Pieces are split at single blanks. Piece 1 is the company, then come branch, personnel
        // code, password, server, port, namespace and gWJ.
        auto piece = [&zeile](int n) { return StrPiece(zeile, QStringLiteral(" "), n); };
        const QString personal = piece(3);
        // The line is used only when its third piece has at most three characters and is not
        // numeric: "AB" passes and "12" does not. Otherwise the profile is read and gKommandozeile
        // is kept.
        if (personal.size() <= 3 && !istNumerisch(personal)) {
            global.gFirma = piece(1);
            global.gFiliale = piece(2);
            global.gPersonal = personal;
            global.gPasswort = piece(4);
            global.gServerIP = piece(5).isEmpty() ? standardServer() : piece(5);
            global.gPort = piece(6).isEmpty() ? QStringLiteral("1973") : piece(6);
            global.gNamespace = piece(7).isEmpty() ? QStringLiteral("QUARNO") : piece(7);
            global.gWJ = piece(8);
            // Built before the check, because verbindungsdatenFehler compares the current string
            // with the last refused one.
            VerbindungsStringBauen();
            // Cleared so that a later call reads the profile instead of this line again.
            global.gKommandozeile.clear();
            felderSchreiben();
            benutzerSchreiben(global.gPersonal);
            // Company and branch go into server commands, port and namespace
            // into the connection: a value of another form is never replaced
            // by a default that leads elsewhere. The user corrects it.
            const QString fehler = verbindungsdatenFehler();
            if (fehler.isEmpty()) {
                VerbindungsStringBauen();
                return;
            }
            unbrauchbarMelden(QStringLiteral("Die Kommandozeile wird nicht verwendet:"), fehler);
            SignOnWindowPort* anmeldung = windows().signOnWindow();
            if (anmeldung) {
                anmeldung->setPasswordText(global.gPasswort);
                if (!anmeldung->isShown())
                    anmeldung->showModal();
            }
            // Once the window has closed, its fields and password replace the command-line values,
            // and the personnel code is looked up again.
            VerbindungsdatenUebernehmen();
            VerbindungsStringBauen();
            return;
        }
    }

    ProfilLesen(false);
    SignOnWindowPort* anmeldung = windows().signOnWindow();
    const bool brauchbar = verbindungsdatenFehler().isEmpty();
    // The window is skipped only when password and personnel code are known, neither sign-on error
    // flag is set, a default server entry exists and the data pass the form checks.
    const bool genuegt = !global.gPasswort.isEmpty() && !global.gAnmeldServerFehler &&
                         !global.gAnmeldFehler && !global.gPersonal.isEmpty() &&
                         !(anmeldung && anmeldung->keinDefaultEintrag()) && brauchbar;
    if (!genuegt) {
        if (anmeldung && !anmeldung->isShown()) {
            // A refusal by the server was shown when it came.
            const QString form = verbindungsdatenFehler(global.gFirma, global.gFiliale,
                                                        global.gPort, global.gNamespace);
            if (!form.isEmpty())
                unbrauchbarMelden(
                    QStringLiteral("Das Profil enthält Verbindungsdaten, mit denen sich das "
                                   "Programm nicht verbindet:"),
                    form);
            anmeldung->showModal();
        }
        // Runs even when the window was already shown or is missing, and takes whatever the
        // windows hold now.
        VerbindungsdatenUebernehmen();
    }
    VerbindungsStringBauen();
}

void ProfilLesen(bool nurVerbindung)
{
    profilVorgabe();
    {
        auto store = SettingsStore::open();
        store->beginGroup(global.gProfil);
        // An empty entry marks the sign-on window as having no default entry, and
        // AnmeldedatenLesen then shows it.
        global.gServerObjekt = store->value(QStringLiteral("ServerObjekt")).toString();
        if (global.gServerObjekt.isEmpty()) {
            if (SignOnWindowPort* s = windows().signOnWindow())
                s->setKeinDefaultEintrag(true);
        }
        // A value not of its form (a profile edited by hand) is taken as it
        // is: nothing connects with it, and the sign-on window shows it.
        const ProfilWerte werte = profilWerte(*store);
        global.gServerIP = werte.server;
        global.gFirma = werte.firma;
        global.gFiliale = werte.filiale;
        global.gPort = werte.port;
        global.gNamespace = werte.ns;
    }
    // Rebuilt here so that the check and the server call below use the profile's target.
    VerbindungsStringBauen();

    bool failed = false;
    global.gWJ.clear();
    // The server is asked only with usable data; otherwise gWJ stays empty.
    if (verbindungsdatenFehler().isEmpty())
        global.gWJ = dbcall(QStringLiteral("S P0=$P(^FA(0),\"`\",2) W P0"), failed);
    // With nurVerbindung, the stored name and password and the windows are left as they are.
    if (nurVerbindung)
        return;

    QString gespeichertesPasswort;
    {
        auto store = SettingsStore::open();
        store->beginGroup(global.gProfil);
        global.gPersonal = store->value(QStringLiteral("Name")).toString();
        gespeichertesPasswort =
            PasswortVerschleiern(store->value(QStringLiteral("Passwort")).toString());
    }
    // What "Anmelden" gave counts as stored, although it is written only after
    // a sign-on with it succeeded.
    if (global.gVorgemerkt) {
        global.gPersonal = global.gVorgemerkt->name;
        gespeichertesPasswort = global.gVorgemerkt->passwort;
    }
    // After a server error during sign-on the stored password is not reloaded:
    // what the user typed stays in the field.
    if (!global.gAnmeldServerFehler) {
        global.gPasswort = gespeichertesPasswort;
        if (SignOnWindowPort* s = windows().signOnWindow())
            s->setPasswordText(global.gPasswort);
        // The personnel code comes from the server through the password and replaces the name read
        // above.
        global.gPersonal = PersonalViaPasswort(global.gPasswort);
        benutzerSchreiben(global.gPersonal);
    }
    // The name is written again because the branch above is skipped after a server error.
    felderSchreiben();
    benutzerSchreiben(global.gPersonal);
}

void VerbindungsdatenUebernehmen()
{
    // The lookup of the personnel code uses the open connection or the
    // previous connection data; when those cannot be used, the new ones.
    const bool vorherBrauchbar = verbindungsdatenFehler().isEmpty();
    if (ServerWindowPort* w = windows().serverWindow()) {
        // A current id of 255 leaves the stored server entry as it is; any other id is kept as
        // text.
        if (w->currentId() != 255)
            global.gServerObjekt = QString::number(w->currentId());
        for (int i = 0; i < 6; ++i)
            *sitzungsWerte(i) = w->fieldText(kFelder[i]);
    }
    if (SignOnWindowPort* s = windows().signOnWindow())
        global.gPasswort = s->passwordText();
    // When the previous data failed the form checks, the lookup already uses the new window
    // values; the string is rebuilt again afterwards in every case.
    if (!vorherBrauchbar)
        VerbindungsStringBauen();
    global.gPersonal = PersonalViaPasswort(global.gPasswort);
    VerbindungsStringBauen();
}

QString PersonalViaPasswort(const QString& passwort)
{
    VerbindungOeffnen(false, false);
    QString result;
    DbResultSetPtr abfrage;
    // Every step that fails is skipped; an unknown password and a lost
    // connection alike give the empty personnel code.
    ignoreErrors([&] {
        abfrage = factory().OpenQuery(Wire::Class::ParPersEdv, Wire::Member::UserViaPasswort);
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
        if (abfrage)
            result = TextKonvert(abfrage->Column(1).toString(), QStringLiteral("QUARNO"));
    });
    // Always reached, because ignoreErrors keeps each failure inside its own step.
    ObjektSchliessen(abfrage);
    VerbindungFreigeben(false);
    return result;
}
