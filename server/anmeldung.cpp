/*
 * Signs a user on. It reads the sign-on data and takes a connection use, then opens the user
 * object by company and converted personnel code and has the server check the password and active
 * flag. On success the user's, department's and person's details fill global.gBenutzer. A
 * QN.Windows Xecute then sets the server process's context. Each server step is wrapped so that a
 * DbError is reported once and the sign-on ends with false, while a guard gives back the
 * connection use on every path.
 */
#include "anmeldung.h"

#include "cachefehlermeldung.h"
#include "global.h"
#include "ignoreerrors.h"
#include "profil.h"
#include "verbindung.h"
#include "windowaccess.h"

#include "messageboxes.h"
#include "textkonvert.h"
#include "tracelog.h"

#include <QScopeGuard>

namespace
{
QStringList& programmArgumente()
{
    // A function-local static, so the list exists before setKommandozeile first stores into it,
    // whatever the order of static initialisation.
    static QStringList arguments;
    return arguments;
}

QString text(const DbObjectPtr& object, const char* property)
{
    return object->property(QString::fromLatin1(property)).toString();
}

// The display form of a property, through the object's conversion method.
QString anzeige(const DbObjectPtr& object, const char* property, const char* method)
{
    return object
        ->call(QString::fromLatin1(method), {object->property(QString::fromLatin1(property))})
        .toString();
}

DbObjectPtr oeffnen(const char* className, const QString& key)
{
    // Stored objects are keyed as company, "||", key: company 01 with key 42 opens "01||42".
    return factory().OpenById(QString::fromLatin1(className),
                              global.gFirma + QStringLiteral("||") + key);
}

// The server checks the password of the user object; it never gives it out.
bool passwortStimmt()
{
    DbObjectPtr benutzerKlasse = factory().ClassObject(QStringLiteral("QN.ParPersEdv"));
    const auto schliessen = qScopeGuard([&] { ObjektSchliessen(benutzerKlasse); });
    // The personnel code is converted the same way as when the user object is opened, so both
    // address the same record, and only a result of exactly 1 counts as a match.
    const QVariant passt =
        benutzerKlasse->call(QStringLiteral("PasswortPruefen"),
                             {global.gFirma + QStringLiteral("||") +
                                  TextKonvert(global.gPersonal, QStringLiteral("GUIQUARNO"), true),
                              global.gPasswort});
    return passt.toLongLong() == 1;
}

void fensterVerbergen()
{
    // Each window is hidden in its own ignoreErrors, so a failure with the first does not keep the
    // second shown.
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
        // Taken only once per process, so a later sign-on keeps the first command line even if
        // setKommandozeile was called again.
        global.gKommandozeile = programmArgumente().join(QLatin1Char(' '));
        global.gKommandozeileGelesen = true;
    }
    AnmeldedatenLesen();
    VerbindungOeffnen(false, false);
    // The use is given back on every path: success, refusal, a reported server
    // error (with the mouse pointer) and an error that goes on to the caller.
    bool zeigerZurueck = false;
    const auto freigeben = qScopeGuard([&] { VerbindungFreigeben(zeigerZurueck); });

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
            // Makes the guard restore the mouse pointer when it frees the connection use.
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
    if (global.gPersonal.isEmpty()) {
        VerlaufSchreiben(QStringLiteral("cacheapi.user_anmeld"),
                         QStringLiteral("Kein Benutzer mit diesem Passwort"),
                         QStringLiteral("Firma ") + global.gFirma, 0);
        return abgewiesen();
    }

    DbObjectPtr benutzer;
    if (!geschuetzt(QStringLiteral("Anmeldung mit nicht existierendem Personalcode"), [&] {
            benutzer = oeffnen("QN.ParPersEdv",
                               TextKonvert(global.gPersonal, QStringLiteral("GUIQUARNO"), true));
        }))
        return false;

    // Exact and case-sensitive, both.
    if (!passwortStimmt() || text(benutzer, "Aktiv") != QLatin1String("J"))
        return abgewiesen();

    Benutzer& b = global.gBenutzer;
    b.PName = anzeige(benutzer, "PNAME", "PNAMELogicalToODBC");
    // gBenutzerInfo is cleared at entry and set only here, so a refusal leaves it empty.
    global.gBenutzerInfo = global.gPersonal + QLatin1Char('|') + b.PName;
    b.Pnr = text(benutzer, "PNR");
    // Kept local because it only serves to open the department object below.
    const QString abteilungsNummer = text(benutzer, "ABTNR");
    b.DW = text(benutzer, "DW");
    b.BerGrp = text(benutzer, "BERGRP");

    if (!geschuetzt(QStringLiteral("Abteilungsermittlung"), [&] {
            DbObjectPtr abteilung = oeffnen("QN.ParPersAbt", abteilungsNummer);
            b.AbtBez = anzeige(abteilung, "abtbez", "ABTBEZlogicaltoodbc");
            b.AbtNr = text(abteilung, "ABTNR");
            b.HAbtNr = text(abteilung, "HAbtNr");
            ObjektSchliessen(abteilung);
        }))
        return false;

    if (!geschuetzt(QStringLiteral("PersBasis Nummern"), [&] {
            DbObjectPtr person = oeffnen("QN.PersBasis", b.Pnr);
            b.Fax = text(person, "Fax");
            b.EMail = anzeige(person, "email", "EMailLogicalToODBC");
            ObjektSchliessen(person);
            // The person lookup is keyed by b.Pnr, which was read from the user object closed
            // here.
            ObjektSchliessen(benutzer);
        }))
        return false;

    if (!geschuetzt(QStringLiteral("Firma Filiale Personal Setzen"), [] {
            DbObjectPtr qnWindows = factory().ClassObject(QStringLiteral("QN.Windows"));
            // The server runs the command from kontextBefehl to set company, branch and user for
            // its process.
            qnWindows->call(QStringLiteral("Xecute"), {kontextBefehl()});
            ObjektSchliessen(qnWindows);
        }))
        return false;

    // Reset here because an earlier failed sign-on may have left it true.
    global.gAnmeldFehler = false;
    fensterVerbergen();
    return true;
}
