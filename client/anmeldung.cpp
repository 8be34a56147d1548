#include "anmeldung.h"

#include "cachefehlermeldung.h"
#include "global.h"
#include "ignoreerrors.h"
#include "profil.h"
#include "verbindung.h"
#include "windowaccess.h"

#include "messageboxes.h"
#include "textkonvert.h"

#include <QScopeGuard>
#include <classnames.h>

namespace
{
QStringList& programmArgumente()
{
    static QStringList arguments;
    return arguments;
}

QString text(const DbObjectPtr& object, const char* property)
{
    return object->property(QString::fromLatin1(property)).toString();
}

// The display form of a property, through the object's conversion method.
QString anzeige(const DbObjectPtr& object, const char* property, QLatin1StringView method)
{
    return object->call(method, {object->property(QString::fromLatin1(property))}).toString();
}

DbObjectPtr oeffnen(QLatin1StringView className, const QString& key)
{
    return factory().OpenById(className, global.gFirma + QStringLiteral("||") + key);
}

// The server checks the password of the user object; it never gives it out.
bool passwortStimmt()
{
    DbObjectPtr benutzerKlasse = factory().ClassObject(Wire::Class::ParPersEdv);
    const auto schliessen = qScopeGuard([&] { ObjektSchliessen(benutzerKlasse); });
    const QVariant passt =
        benutzerKlasse->call(Wire::Member::PasswortPruefen,
                             {global.gFirma + QStringLiteral("||") +
                                  TextKonvert(global.gPersonal, QStringLiteral("GUIQUARNO"), true),
                              global.gPasswort});
    return passt.toLongLong() == 1;
}

// Puts back what a sign-on changes of the session; the connection and the
// flags of the attempt stay.
void sitzungZurueck(const Global& vorher)
{
    global.gFirma = vorher.gFirma;
    global.gFiliale = vorher.gFiliale;
    global.gWJ = vorher.gWJ;
    global.gBenutzerInfo = vorher.gBenutzerInfo;
    global.gBenutzer = vorher.gBenutzer;
    global.gPersonal = vorher.gPersonal;
    global.gPasswort = vorher.gPasswort;
    global.gServerIP = vorher.gServerIP;
    global.gServerObjekt = vorher.gServerObjekt;
    global.gPort = vorher.gPort;
    global.gNamespace = vorher.gNamespace;
    global.gVerbindungsString = vorher.gVerbindungsString;
}

void fensterVerbergen()
{
    ignoreErrors([] {
        if (ServerWindowPort* w = windows().loadedServerWindow())
            w->hideWindow();
    });
    ignoreErrors([] {
        if (SignOnWindowPort* s = windows().loadedSignOnWindow())
            s->hideWindow();
    });
}
} // namespace

void setKommandozeile(const QStringList& arguments)
{
    programmArgumente() = arguments;
}

bool user_anmeld()
{
    global.gBenutzerInfo.clear();
    if (!global.gKommandozeileGelesen) {
        global.gKommandozeile = programmArgumente().join(QLatin1Char(' '));
        global.gKommandozeileGelesen = true;
    }
    AnmeldedatenLesen();
    // Connection data not of their form connect nowhere: the user corrects them.
    const QString form =
        verbindungsdatenFehler(global.gFirma, global.gFiliale, global.gPort, global.gNamespace);
    if (!form.isEmpty()) {
        messageBox(QStringLiteral("Anmeldung an Caché"),
                   QStringLiteral("Mit diesen Verbindungsdaten verbindet sich das Programm "
                                  "nicht:\r\n") +
                       form,
                   Msg::Icon::Warning);
        global.gAnmeldFehler = true;
        return false;
    }
    // Data the server refused before are tried once more: the user asks to
    // sign on with them (the namespace may exist by now). Refused again, the
    // server's message comes again.
    const bool nochmals = !verbindungsdatenFehler().isEmpty();
    if (nochmals)
        global.gAbgelehnt = {};
    VerbindungOeffnen(false, false);
    // The use is given back on every path: success, refusal, a reported server
    // error (with the mouse pointer) and an error that goes on to the caller.
    bool zeigerZurueck = false;
    const auto freigeben = qScopeGuard([&] { VerbindungFreigeben(zeigerZurueck); });
    if (!istVerbunden(global.gFactory) && !verbindungsdatenFehler().isEmpty()) {
        global.gAnmeldFehler = true;
        return false;
    }
    // The user could not be looked up while the data were refused.
    if (nochmals && global.gPersonal.isEmpty())
        global.gPersonal = PersonalViaPasswort(global.gPasswort);

    // The server steps are guarded: a failure is reported once, naming the step.
    // Reading the user's properties is not: an error there goes to the caller.
    auto geschuetzt = [&zeigerZurueck](const QString& schritt, auto&& step) {
        try {
            step();
            return true;
        } catch (const DbError& e) {
            global.gAnmeldFehler = true;
            global.gAnmeldServerFehler = true;
            CacheFehlermeldung(e, QStringLiteral("cacheapi.user_anmeld ") + schritt);
            zeigerZurueck = true;
            return false;
        }
    };
    const auto abgewiesen = [] {
        messageBox(QStringLiteral("Anmeldung an Caché."),
                   QStringLiteral("Passwort Falsch oder Benutzer nicht Aktiv."),
                   Msg::Icon::Information);
        global.gAnmeldFehler = true;
        if (SignOnWindowPort* s = windows().loadedSignOnWindow())
            s->selectPassword();
        fensterVerbergen();
        return false;
    };

    // No user has the password typed: a wrong password, not a server error.
    if (global.gPersonal.isEmpty())
        return abgewiesen();

    DbObjectPtr benutzer;
    if (!geschuetzt(QStringLiteral("Anmeldung mit nicht existierendem Personalcode"), [&] {
            benutzer = oeffnen(Wire::Class::ParPersEdv,
                               TextKonvert(global.gPersonal, QStringLiteral("GUIQUARNO"), true));
        }))
        return false;

    // Exact and case-sensitive, both.
    if (!passwortStimmt() || text(benutzer, "Aktiv") != QLatin1String("J"))
        return abgewiesen();

    Benutzer& b = global.gBenutzer;
    b.PName = anzeige(benutzer, "PNAME", Wire::Member::PNAMELogicalToODBC);
    global.gBenutzerInfo = global.gPersonal + QLatin1Char('|') + b.PName;
    b.Pnr = text(benutzer, "PNR");
    const QString abteilungsNummer = text(benutzer, "ABTNR");
    b.DW = text(benutzer, "DW");
    b.BerGrp = text(benutzer, "BERGRP");

    if (!geschuetzt(QStringLiteral("Abteilungsermittlung"), [&] {
            DbObjectPtr abteilung = oeffnen(Wire::Class::ParPersAbt, abteilungsNummer);
            b.AbtBez = anzeige(abteilung, "abtbez", Wire::Member::ABTBEZlogicaltoodbc);
            b.AbtNr = text(abteilung, "ABTNR");
            b.HAbtNr = text(abteilung, "HAbtNr");
            ObjektSchliessen(abteilung);
        }))
        return false;

    if (!geschuetzt(QStringLiteral("PersBasis Nummern"), [&] {
            DbObjectPtr person = oeffnen(Wire::Class::PersBasis, b.Pnr);
            b.Fax = text(person, "Fax");
            b.EMail = anzeige(person, "email", Wire::Member::EMailLogicalToODBC);
            ObjektSchliessen(person);
            ObjektSchliessen(benutzer);
        }))
        return false;

    if (!geschuetzt(QStringLiteral("Firma Filiale Personal Setzen"), [] {
            DbObjectPtr qnWindows = factory().ClassObject(Wire::Class::Windows);
            qnWindows->call(Wire::Member::Xecute, {kontextBefehl()});
            ObjektSchliessen(qnWindows);
        }))
        return false;

    global.gAnmeldFehler = false;
    global.gAngemeldet = true;
    AnmeldedatenSpeichern();
    fensterVerbergen();
    return true;
}

bool erneutAnmelden()
{
    // What the session is signed on to now, kept whole until a sign-on succeeds.
    const Global vorher = global;
    // Also when an error leaves the sign-on. The attempt's connection leads to
    // its server, whose server process heard its company, branch and user: the
    // next request connects anew, to the old server, and repeats the old
    // sign-on there.
    auto zurueck = qScopeGuard([&vorher] {
        VerbindungTrennen();
        sitzungZurueck(vorher);
    });
    VerbindungsdatenUebernehmen();
    VerbindungFreigeben(false);
    VerbindungTrennen();
    if (!user_anmeld())
        return false;
    zurueck.dismiss();
    return true;
}
