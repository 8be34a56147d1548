#pragma once

#include <QStringList>

// Signs the user on against the server's user table: gathers the sign-on data,
// checks password and active flag, reads the user's details into the session
// and tells the server process company, branch and user. True on success.
bool user_anmeld();

// The program's arguments (without the program name), taken into the session's
// command line at the first sign-on, joined with single blanks.
void setKommandozeile(const QStringList& arguments);
