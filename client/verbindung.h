#pragma once

#include "dbconnection.h"
#include "dbobject.h"

#include <QString>
#include <functional>

// Makes sure the connection is up. When it is not, creates a new connection
// object and connects with the session's connection string, three attempts ten
// seconds apart; then asks the user to check the connection data in the server
// window, tries three more times and, failing those, ends the program through
// the sign-on window's cancel action. With dauerhaft true it retries without
// limit and without a message. After connecting it tells the server process
// company, branch and user. A server that refuses the connection data (a
// namespace it does not have) is not unreachable: its message is shown at
// once, and like data not of their form they are not tried (see
// verbindungsdatenFehler); the caller finds no connection.
void Verbinden(bool dauerhaft = false);

// Makes sure the connection is up for a request of the signed-on session (the
// main window's): one attempt, never a series that ends the program. Throws
// DbError NotConnected with a German text when the server cannot be reached or
// refused the connection data, and NotSignedOn (16) when the server no longer
// takes the sign-on (the user was deactivated, the password changed).
void VerbindenAngemeldet();

// Takes a use of the connection (connecting when needed) and holds off the
// idle timer.
void VerbindungOeffnen(bool sanduhr = false, bool dauerhaft = false);

// Gives back a use; at the last one the idle timer starts counting.
void VerbindungFreigeben(bool zeigerZurueck = false);

// Drops the connection and forgets all uses.
void VerbindungTrennen();

// One guarded server access: takes a use of the connection (connecting when
// needed), runs the steps and gives the use back on every path. A server error
// is reported once through CacheFehlermeldung with the operation text, the
// mouse pointer comes back, and the result is false. Without a connection
// because the connection data cannot be used (verbindungsdatenFehler), the
// steps do not run and the result is false, without a further box. The steps close what they
// open (ObjektSchliessen).
bool mitVerbindung(const QString& vorgang, const std::function<void()>& schritte);

// Closes a server object or result set, ignoring errors, and drops the reference.
void ObjektSchliessen(DbObjectPtr& object);
void ObjektSchliessen(DbResultSetPtr& object);

// Waits the given hundredths of a second while window events run; elapsed
// receives the whole seconds waited. Ends early when the timer passes midnight.
void Warten(qint32 hundredths, qint32& elapsed);

// True when the connection object exists and is connected; a failing
// question counts as not connected.
bool istVerbunden(const DbConnectionPtr& connection);

// The command that tells the server process company, branch and user.
QString kontextBefehl();
