#pragma once

#include "dbconnection.h"
#include "dbobject.h"

#include <QString>

// Makes sure the connection is up. When it is not, creates a new connection
// object and connects with the session's connection string, three attempts ten
// seconds apart; then asks the user to check the connection data in the server
// window, tries three more times and, failing those, ends the program through
// the sign-on window's cancel action. With dauerhaft true it retries without
// limit and without a message. After connecting it tells the server process
// company, branch and user.
void Verbinden(bool dauerhaft = false);

// Takes a use of the connection (connecting when needed) and holds off the
// idle timer.
void VerbindungOeffnen(bool sanduhr = false, bool dauerhaft = false);

// Gives back a use; at the last one the idle timer starts counting.
void VerbindungFreigeben(bool zeigerZurueck = false);

// Drops the connection and forgets all uses.
void VerbindungTrennen();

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
