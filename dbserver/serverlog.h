#pragma once

#include <QString>

// The server's log: one line per event on stderr, with a time stamp.
// Safe to call from every thread.
namespace ServerLog
{
void write(const QString& text);
// Routes qDebug/qWarning output through the log as well.
void install();
} // namespace ServerLog
