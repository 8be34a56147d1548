#pragma once

#include "dbconnection.h"

#include <QString>
#include <optional>

// Details of the signed-on user as read from the server at sign-on.
struct Benutzer {
    QString BerGrp;
    QString PName;
    QString Pnr;
    QString AbtBez;
    QString AbtNr;
    QString HAbtNr;
    QString DW;
    QString Fax;
    QString EMail;
};

struct Ablehnung {
    QString verbindungsString;
    QString grund;
};

// What "Anmelden" gave, until a sign-on with it succeeds.
struct Vormerkung {
    QString name;
    QString passwort;
};

// The program-wide session: who is signed on, for which company and branch,
// against which server, and the one connection object. Data only; every
// routine reads and writes it directly. One per process (`global`).
struct Global {
    QString gFirma;
    QString gFiliale;
    QString gWJ;
    QString gProfil;
    QString gBenutzerInfo; // personnel code "|" user name
    Benutzer gBenutzer;
    QString gPersonal;
    QString gPasswort; // clear text, never stored so
    QString gServerIP;
    QString gServerObjekt;
    QString gPort;
    QString gNamespace;
    QString gVerbindungsString;
    qint32 gVerbindungen = 0; // open uses of the connection; may fall below 0
    // Shared, because a routine entered again while events run during a wait may
    // replace it while another routine still uses the old object.
    DbConnectionPtr gFactory;
    bool gAnmeldFehler = false;
    bool gAnmeldServerFehler = false;
    // A user is signed on: from the first successful sign-on until the server
    // no longer takes it.
    bool gAngemeldet = false;
    // The connection string the server refused for good (a namespace it does
    // not have), with the server's reason: it is not tried again.
    Ablehnung gAbgelehnt;
    // Personnel code and password given by the sign-on window's "Anmelden",
    // written to the profile once a sign-on with them has succeeded.
    std::optional<Vormerkung> gVorgemerkt;
    QString gKommandozeile;
    bool gKommandozeileGelesen = false; // the command line has been taken into gKommandozeile
};

extern Global global;

// The connection object; throws DbError when there is none yet.
DbConnection& factory();
