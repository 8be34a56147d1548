#pragma once

#include <QDateTime>
#include <QString>

// Appends one entry to the trace file: the folder named by the environment
// variable "Temp" (the user's cache folder, ~/.cache/dorvanel, where it is not
// set), file "dorvanel.nlt", readable by its owner only. One quoted line of five fields: time
// stamp, place, event, detail, level, ended by CR LF, in the system's 8-bit code page (UTF-8
// on Linux, the ANSI code page on Windows). Never fails its caller: an entry that cannot be
// written is lost.
void VerlaufSchreiben(const QString& ort, const QString& ereignis, const QString& detail,
                      quint8 level);

namespace TraceLog
{
// The file VerlaufSchreiben writes to now.
QString filePath();
// The line written for an entry at the given local time, without CR LF.
QString formatEntry(const QDateTime& when, const QString& ort, const QString& ereignis,
                    const QString& detail, quint8 level);
} // namespace TraceLog
