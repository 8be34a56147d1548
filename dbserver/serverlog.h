#pragma once

#include <QString>

// The server's log: one line per event on stderr, with a time stamp.
// Safe to call from every thread. Texts from clients (namespaces, user ids)
// go in as they came: write() escapes what could forge a line or reach the
// terminal.
namespace ServerLog
{
void write(const QString& text);
// The text with control characters, format characters (such as a change of
// writing direction), line and paragraph separators and lone surrogates
// written as \xHH, or \u{HHHH} beyond U+00FF; everything else as it is.
QString escaped(const QString& text);
// Routes qDebug/qWarning output through the log as well.
void install();
} // namespace ServerLog
