#pragma once

#include <QString>

// Sign-on data from the command line, else from the stored profile completed in
// the sign-on window (shown modally when the profile does not suffice). Leaves
// company, branch, personnel code, password and connection string in the session.
void AnmeldedatenLesen();

// Reads the stored profile (section "Login" of "Cache Login") into the session
// and the server window's fields, and the company's "WJ" value from the server.
// With nurVerbindung true only the connection part.
void ProfilLesen(bool nurVerbindung);

// Takes the connection data shown in the server window and the password typed
// in the sign-on window into the session, and rebuilds the connection string.
void VerbindungsdatenUebernehmen();

// The personnel code of the user with this password in the session's company;
// empty when there is none or anything fails. Reports nothing.
QString PersonalViaPasswort(const QString& passwort);

// Scrambles (and, applied again, unscrambles) a password for the profile.
QString PasswortVerschleiern(const QString& text);

// "cn_iptcp:" + server address + "[" + port + "]:" + namespace, from the session.
void VerbindungsStringBauen();

// The default server address where neither the command line nor the profile
// names one. An operator sets it without rebuilding: the environment variable
// DORVANEL_SERVER, else "DefaultServer" in section [Client] of the machine-wide
// file dorvanel/dorvanel.ini in the system configuration folder (/etc/xdg);
// 127.0.0.1 where nobody set it.
QString standardServer();

// The forms of the connection values; a value of another form never reaches
// the server. Company and branch: digits only (at most nine). Port: digits
// only, 1 to 65535. Namespace: 1 to 64 letters, digits, "_", "%" or "-".
bool istNummer(const QString& text);
bool istPort(const QString& text);
bool istNamespace(const QString& text);

// The German message for the first connection value that is not of its form,
// naming its field ("Firma", "Filiale", "Port", "Namespace"); empty when all are.
QString verbindungsdatenFehler(const QString& firma, const QString& filiale, const QString& port,
                               const QString& ns);

// True when the text reads as a number: optional blanks, sign, digits with at
// most one decimal point, optional blanks. The empty text is not numeric.
bool istNumerisch(const QString& text);
