// dorvanel-test-host: the Linux side of the Windows build's tests under Wine
// (testhost.h). Listens on 127.0.0.1 (a free port, printed on the first line of
// its output, or the one given with --port) and answers one request per
// connection, a line of tab-separated fields:
//   start ARGS...   starts dorvanel-server --demo with the arguments in a data
//                   folder of its own: "ok ID PORT", or "error LOG"
//   stop ID         stops it and removes its folder: "1" when it ended cleanly
//   kill ID         kills it (SIGKILL)
//   running ID      "1" or "0"
//   log ID          what it logged
//   pdftotext ARGS  pdftotext's exit code on one line, then its output; a
//                   Windows path ("C:\\...") names the file Wine keeps there
//   quit            stops every server and ends
#include "serverprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <memory>

namespace
{
struct Server {
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<ServerProcess> process;
};

std::map<QString, Server> servers;
int nextId = 1;

// The Linux path of a file a program under Wine names by drive letter: drive
// Z: is the Linux root, the others are links in the prefix's dosdevices.
QString unixPath(const QString& argument)
{
    const QString path = QDir::fromNativeSeparators(argument);
    if (path.size() < 3 || !path.at(0).isLetter() || path.at(1) != QLatin1Char(':') ||
        path.at(2) != QLatin1Char('/'))
        return argument;
    const QChar drive = path.at(0).toLower();
    if (drive == QLatin1Char('z'))
        return path.mid(2);
    const QString prefix =
        qEnvironmentVariable("WINEPREFIX", QDir::homePath() + QStringLiteral("/.wine"));
    return prefix + QStringLiteral("/dosdevices/") + drive + QLatin1Char(':') + path.mid(2);
}

QByteArray answer(const QStringList& request)
{
    const QString command = request.value(0);
    const QStringList arguments = request.mid(1);
    if (command == QLatin1String("start")) {
        Server server;
        server.dir = std::make_unique<QTemporaryDir>();
        server.process =
            std::make_unique<ServerProcess>(server.dir->filePath(QStringLiteral("data")), arguments,
                                            server.dir->filePath(QStringLiteral("server.log")));
        if (!server.process->start())
            return "error\t" + server.process->log().toUtf8();
        const QString id = QString::number(nextId++);
        const quint16 port = server.process->port();
        servers[id] = std::move(server);
        return "ok\t" + id.toUtf8() + '\t' + QByteArray::number(port) + '\n';
    }
    if (command == QLatin1String("pdftotext")) {
        QStringList unixArguments;
        for (const QString& argument : arguments)
            unixArguments.append(unixPath(argument));
        QProcess pdftotext;
        pdftotext.start(QStringLiteral("pdftotext"), unixArguments);
        if (!pdftotext.waitForFinished(30000) || pdftotext.exitStatus() != QProcess::NormalExit)
            return "-1\n";
        return QByteArray::number(pdftotext.exitCode()) + '\n' + pdftotext.readAllStandardOutput();
    }
    const auto found = servers.find(request.value(1));
    if (found == servers.end())
        return "error\tno such server\n";
    ServerProcess& process = *found->second.process;
    if (command == QLatin1String("stop")) {
        const bool clean = process.stop();
        servers.erase(found);
        return clean ? "1\n" : "0\n";
    }
    if (command == QLatin1String("kill")) {
        process.kill();
        return "ok\n";
    }
    if (command == QLatin1String("running"))
        return process.isRunning() ? "1\n" : "0\n";
    if (command == QLatin1String("log"))
        return process.log().toUtf8();
    return "error\tunknown request\n";
}

void serve(QTcpSocket* socket)
{
    QByteArray line;
    while (!line.contains('\n') && socket->waitForReadyRead(30000))
        line += socket->readAll();
    const QStringList request =
        QString::fromUtf8(line.left(line.indexOf('\n'))).split(QLatin1Char('\t'));
    if (request.value(0) == QLatin1String("quit")) {
        socket->write("ok\n");
        socket->waitForBytesWritten(5000);
        QCoreApplication::quit();
        return;
    }
    socket->write(answer(request));
    socket->waitForBytesWritten(30000);
    socket->disconnectFromHost();
    if (socket->state() != QAbstractSocket::UnconnectedState)
        socket->waitForDisconnected(5000);
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const qsizetype portOption = arguments.indexOf(QStringLiteral("--port"));
    const quint16 port = portOption > 0 ? quint16(arguments.value(portOption + 1).toUInt()) : 0;

    QTcpServer listener;
    if (!listener.listen(QHostAddress::LocalHost, port)) {
        std::fprintf(stderr, "dorvanel-test-host: %s\n", qPrintable(listener.errorString()));
        return 1;
    }
    std::printf("%u\n", unsigned(listener.serverPort()));
    std::fflush(stdout);
    QObject::connect(&listener, &QTcpServer::newConnection, [&listener] {
        while (QTcpSocket* socket = listener.nextPendingConnection()) {
            serve(socket);
            delete socket;
        }
    });
    const int status = app.exec();
    servers.clear();
    return status;
}
