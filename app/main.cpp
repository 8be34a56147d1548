/*
 * Entry point: every argument is first scanned for --help and --version, which print to stdout and
 * exit 0. Otherwise the application object is built, setupApplication installs the seams,
 * translations and windows on it, and runApplication's result becomes the exit code.
 */
#include "application.h"

#include <cstdio>
#include <cstring>

namespace
{
// The text of --help, also the source of the manual page dorvanel(1).
const char kHelp[] =
    R"(Aufruf: dorvanel [Firma Filiale Personal Passwort [Server [Port [Namespace [WJ]]]]]

LKW-Zuordnung: ordnet den Belegen der Disposition LKW zu und speichert die
Zuordnung auf dem Datenbankserver dorvanel-server.

Ohne Argumente meldet sich das Programm mit dem gespeicherten Profil an, sonst
zeigt es das Anmeldefenster. Mit Argumenten meldet es sich sofort an:
Firma und Filiale (Zahlen), Personalcode (bis zu drei Zeichen) und Passwort;
Server, Port und Namespace sind ohne Angabe der Standardserver, 1973 und QUARNO.

Optionen:
  --help     Zeigt diese Hilfe.
  --version  Zeigt die Version.

Umgebung:
  DORVANEL_SERVER   Standardserver, wo weder Kommandozeile noch Profil einen
                    nennen (sonst DefaultServer in /etc/xdg/dorvanel/dorvanel.ini,
                    sonst 127.0.0.1).
  DORVANEL_TLS      auto (Standard): TLS für jede Adresse außer Loopback;
                    always: auch Loopback; off: nie (sonst Tls in dorvanel.ini).
  DORVANEL_CA_FILE  PEM-Datei der CA, die das Zertifikat des Servers
                    unterschrieben hat (sonst CaFile in dorvanel.ini, sonst die
                    CAs des Systems).
)";
} // namespace

int main(int argc, char* argv[])
{
    // Answered before the window system is opened, so that they work without a display.
    for (int i = 1; i < argc; ++i) {
        // Each argument is checked for both options in turn, so whichever comes first wins. An
        // option anywhere in the list still answers: with "dorvanel 1 0 --help" the help is
        // printed and nothing is signed on.
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            // DORVANEL_VERSION is joined to the literal at compile time, so the build must define
            // it as a quoted string.
            std::puts("dorvanel " DORVANEL_VERSION);
            return 0;
        }
    }
    // Built only after the option scan, because setupApplication needs the object to exist.
    Application app(argc, argv);
    setupApplication(app);
    return runApplication(app);
}
