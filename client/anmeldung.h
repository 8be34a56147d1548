#pragma once

#include <QStringList>

// Signs the user on against the server's user table: gathers the sign-on data,
// checks password and active flag, reads the user's details into the session
// and tells the server process company, branch and user. True on success.
bool user_anmeld();

// Signs on anew while a user is signed on ("Anmelden" from the running
// program): takes over the connection data and the password the windows show,
// drops the connection and signs on. True on success. Until a sign-on
// succeeds the old one stays whole: after a failure company, branch, user and
// connection data are the old ones again, and the next request connects to
// the old server, whose sign-on the connector repeats.
bool erneutAnmelden();

// The program's arguments (without the program name), taken into the session's
// command line at the first sign-on, joined with single blanks.
void setKommandozeile(const QStringList& arguments);
