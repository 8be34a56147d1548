#pragma once

#include <QString>

// Runs one command line of the server's command language through "Xecute" of
// QN.Windows and returns its output. On a failure the error is reported, failed
// is set to true (never back to false) and the output so far is returned.
QString dbcall(const QString& befehl, bool& failed);
