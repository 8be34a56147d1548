#pragma once

#include "serverconfig.h"

#include <QString>
#include <QStringList>

// The command line of dorvanel-server (docs/server.md).
struct ServerOptions {
    ServerConfig config;
    QString ns = QStringLiteral("QUARNO"); // namespace of --demo, --generate, --import, --export
    bool demo = false;                     // create the demo namespace when it is missing
    int generate = 0;                      // add this many documents before serving
    QString importFile;                    // load this file, then exit
    QString exportFile;                    // write this file, then exit
    bool migrate = false; // copy the namespace from dataDir to databaseUrl, then exit
    // A change of one user of the namespace (company||code), then exit.
    enum class UserCommand { None, Deactivate, Activate, SetPassword };
    UserCommand userCommand = UserCommand::None;
    QString user;

    // Parses the arguments (with the program name first). On failure gives
    // false with the message in error; --help and --version exit the process.
    bool parse(const QStringList& arguments, QString* error);
};
