#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>

// The fuzz entry functions. libFuzzer calls them through fuzzmain.cpp; the
// regression test replays stored inputs through the same functions in the
// ordinary build. Each returns 0 and stops the process with qFatal when an
// input breaks one of the properties the function checks.
namespace Fuzz
{

using Entry = int (*)(const uint8_t* data, size_t size);

// A byte stream cut into frames, fed whole and in pieces.
int frame(const uint8_t* data, size_t size);
// A byte stream of request frames to one session on the demo namespace.
int session(const uint8_t* data, size_t size);
// One "Xecute" command line.
int interpreter(const uint8_t* data, size_t size);
// One connection string.
int connectionString(const uint8_t* data, size_t size);
// One import file, loaded into an empty namespace.
int dataFile(const uint8_t* data, size_t size);
// Texts for TextKonvert, TextErsetzen, StrPiece and PasswortVerschleiern.
int text(const uint8_t* data, size_t size);

// The entry of a target by its folder name (frame, session, ...); null when unknown.
Entry entry(const QString& target);
// The folder names of all targets.
QStringList targets();

// A QCoreApplication for Qt Sql's drivers, made once when there is none yet.
void ensureApplication();
// A fresh folder for a target's files, on a RAM disk where there is one
// (commits wait for the disk); removed at the process's end.
QString scratchFolder();

// Stops the process with the target's name and the broken property.
[[noreturn]] void fail(const char* target, const QString& what);

} // namespace Fuzz
