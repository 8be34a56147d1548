#pragma once

#include "dbconnection.h"

#include <QString>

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
    QString gKommandozeile;
    bool gKommandozeileGelesen = false; // the command line has been taken into gKommandozeile
};

extern Global global;

// The connection object; throws DbError when there is none yet.
DbConnection& factory();
