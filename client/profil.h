#pragma once

#include <QString>

// Sign-on data from the command line, else from the stored profile completed in
// the sign-on window (shown modally when the profile does not suffice). Leaves
// company, branch, personnel code, password and connection string in the session.
// A command line or profile whose connection values are not of their form is
// not used to connect: a German box names the value, and the sign-on window
// comes with them in its fields to correct them.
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
// Why the session's connection data cannot be used: a value not of its form,
// or the server refused the connection string (see gAbgelehnt). Empty when
// they can; otherwise nothing connects with them.
QString verbindungsdatenFehler();

// "Anmelden" of the sign-on window gave this personnel code and password:
// ProfilLesen reads them as "Name" and "Passwort" from now on, and they are
// written to the profile once a sign-on with them succeeds, so that a refused
// password never takes the place of a stored one.
void AnmeldedatenVormerken(const QString& name, const QString& passwort);
// A sign-on succeeded: writes what "Anmelden" gave to the profile.
void AnmeldedatenSpeichern();

// True when a sign-on from the stored profile (where the sign-on from the
// running program takes its connection data) leads to another server,
// namespace, company or branch than the session uses now.
bool anderesAnmeldeziel();

// True when the text reads as a number: optional blanks, sign, digits with at
// most one decimal point, optional blanks. The empty text is not numeric.
bool istNumerisch(const QString& text);
