/*
 * Drives a load test against a freshly started server. It reads the company-1 documents and trucks
 * straight from the SQLite file and opens one connection that stalls on half a frame. It then runs
 * each client in its own thread, with a share of the documents no other client touches, until a
 * common deadline, while the main thread times one full sign-on beside the stalled connection.
 * After the threads are joined it compares each client's last acknowledged truck per document with
 * the database, then opens, pings and closes the idle connections, and reads the server's resident
 * memory at four points. Failures from any thread go through Shared under its mutex, and each
 * client merges its counters once, when it ends.
 */
#include "loadrun.h"
#include <demosignon.h>
#include <requestframe.h>

#include "serverprocess.h"

#include "dberror.h"
#include "netconnection.h"

#include <frame.h>
#include <messages.h>

#include <QCborMap>
#include <QDate>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QThread>

#include <atomic>
#include <sys/resource.h>

namespace
{
// The key is built in runLoad as type, two spaces, and the number zero-padded to 8 digits: "LS"
// and 123 give "LS  00000123". The date is passed to setlkwnr together with the key.
struct Document {
    QString key;
    QDate date;
};

// State written by every client thread; the mutex guards figures, both for fail and for each
// client's final merge.
struct Shared {
    QMutex mutex;
    LoadFigures figures;
    void fail(const QString& text)
    {
        QMutexLocker lock(&mutex);
        // Only the first 20 texts are kept but every failure is counted, so errorCount can exceed
        // errors.size().
        if (figures.errors.size() < 20)
            figures.errors.append(text);
        ++figures.errorCount;
    }
};

// Only a Hello carries the protocol version and namespace; other ops such as Ping get just op and
// id.
QByteArray frame(QLatin1StringView op, qint64 id, const QString& ns = QString())
{
    QCborMap map;
    map.insert(Wire::Key::Op, op);
    map.insert(Wire::Key::Id, id);
    if (op == Wire::Op::Hello) {
        map.insert(Wire::Key::Version, Wire::kProtocolVersion);
        map.insert(Wire::Key::Namespace, ns);
    }
    return Frame::encode(map);
}

// Waits for count responses on a raw socket; whether they came and were ok.
bool answered(QTcpSocket& socket, int timeoutMs, int count = 1)
{
    Frame::Reader reader(Wire::kDefaultMaxMessageSize);
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        reader.append(socket.readAll());
        QCborValue message;
        QString error;
        // The reader keeps partial bytes between passes, so a message split across reads is
        // completed on a later pass.
        const auto result = reader.next(&message, &error);
        if (result == Frame::Reader::Result::Message) {
            // A single answer that is not ok fails the whole wait, even after earlier ok answers.
            if (!message.toMap().value(Wire::Key::Ok).toBool())
                return false;
            if (--count == 0)
                return true;
            continue;
        }
        if (result == Frame::Reader::Result::Error)
            return false;
        // Waits for more bytes until the deadline, never for less than 1 ms.
        socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    return false;
}

// Replays a full sign-on on a connection of its own: reads the user, checks the password, reads
// the records named by the user's ABTNR and PNR, and runs one Xecute. Any failure is thrown as
// DbError for the caller to count.
void signOn(const QString& address)
{
    NetConnection connection(3000, 30000);
    if (!connection.Connect(address))
        throw DbError(DbErrors::NotConnected, connection.lastError());
    DbObjectPtr user =
        connection.OpenById(QStringLiteral("QN.ParPersEdv"), QStringLiteral("1||ABC"));
    if (!demoAnmelden(connection))
        throw DbError(DbErrors::Protocol, QStringLiteral("Passwort von ABC abgelehnt"));
    connection.OpenById(QStringLiteral("QN.ParPersAbt"),
                        QStringLiteral("1||") + user->property(QStringLiteral("ABTNR")).toString());
    connection.OpenById(QStringLiteral("QN.PersBasis"),
                        QStringLiteral("1||") + user->property(QStringLiteral("PNR")).toString());
    connection.ClassObject(QStringLiteral("QN.Windows"))
        ->call(QStringLiteral("Xecute"), {QStringLiteral("S FIRMA=1,FIL=0,PERSONAL=\"ABC\"")});
}

// Passes the value returned by listelkwtmp as the only parameter of the QN.XW Liste query and
// reads every row. An empty result is thrown as an error, so a refresh that returns nothing is
// reported rather than counted.
void refresh(NetConnection& connection)
{
    const QVariant list =
        connection.ClassObject(QStringLiteral("Auftrag.Lkw"))
            ->call(QStringLiteral("listelkwtmp"),
                   {QStringLiteral("1"), QString(), QStringLiteral("BV,SR,LS,AU")});
    DbResultSetPtr rows = connection.OpenQuery(QStringLiteral("QN.XW"), QStringLiteral("Liste"));
    rows->Execute(QVariantList{list});
    int count = 0;
    while (rows->Next())
        ++count;
    if (count == 0)
        throw DbError(DbErrors::Protocol, QStringLiteral("leere Belegliste"));
}

// One client: its own documents to assign, so that its last acknowledged
// assignment of each must be what is stored at the end.
void client(Shared& shared, const QString& address, QList<Document> documents,
            const QStringList& trucks, QDeadlineTimer until, quint32 seed, int thinkMs,
            QHash<QString, QString>* lastSaved)
{
    // Seeded per client, so a run with the same settings makes the same choices.
    QRandomGenerator random(seed);
    NetConnection connection(3000, 30000);
    LoadFigures mine;
    // Reconnects and signs on only when IsConnected reports the connection down, so after a lost
    // connection the next pass opens it again.
    const auto connect = [&] {
        if (!connection.IsConnected() &&
            (!connection.Connect(address) || !demoAnmelden(connection)))
            throw DbError(DbErrors::NotConnected, connection.lastError());
    };
    while (!until.hasExpired()) {
        // pick is in 0..9: 0–3 refresh (40 %), 4–6 save (30 %), 7 sign-on, 8–9 Xecute. A client
        // with no documents sends picks 4–6 to the sign-on branch too, since they are below 8.
        const quint32 pick = random.bounded(10u);
        QElapsedTimer took;
        took.start();
        try {
            connect();
            if (pick < 4) {
                refresh(connection);
                ++mine.refreshes;
            } else if (pick < 7 && !documents.isEmpty()) {
                const Document& d = documents.at(int(random.bounded(quint32(documents.size()))));
                const QString truck = trucks.at(int(random.bounded(quint32(trucks.size()))));
                connection.ClassObject(QStringLiteral("Auftrag.Lkw"))
                    ->call(QStringLiteral("setlkwnr"), {QStringLiteral("1"), d.key, truck, d.date});
                // Recorded only after setlkwnr returned without throwing, so the hash holds
                // acknowledged saves. A later save of the same key overwrites the entry, and since
                // no other client owns the key, the entry must match what is stored at the end.
                // Each client has its own hash, so no lock is needed.
                lastSaved->insert(d.key, truck);
                ++mine.saves;
            } else if (pick < 8) {
                signOn(address);
                ++mine.signOns;
            } else {
                connection.ClassObject(QStringLiteral("QN.Windows"))
                    ->call(QStringLiteral("Xecute"), {QStringLiteral("D ^%XTT")});
                ++mine.xecutes;
            }
        } catch (const DbError& e) {
            shared.fail(e.description());
        }
        // Failed operations are timed as well.
        mine.slowestMs = qMax(mine.slowestMs, took.elapsed());
        if (thinkMs > 0)
            QThread::msleep(random.bounded(quint32(2 * thinkMs)));
    }
    // The counters are merged once under the lock; errors were already added through fail as they
    // happened.
    QMutexLocker lock(&shared.mutex);
    LoadFigures& all = shared.figures;
    all.refreshes += mine.refreshes;
    all.saves += mine.saves;
    all.signOns += mine.signOns;
    all.xecutes += mine.xecutes;
    all.slowestMs = qMax(all.slowestMs, mine.slowestMs);
}

void raiseDescriptorLimit()
{
    // Raises the soft limit on open descriptors to the hard limit, because this process holds a
    // socket per client and per idle connection. A failed setrlimit is ignored.
    rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Lets the server's threads end and its memory settle.
void settle(int milliseconds)
{
    QThread::msleep(ulong(milliseconds));
}
} // namespace

LoadFigures runLoad(const LoadSettings& settings)
{
    raiseDescriptorLimit();
    Shared shared;
    LoadFigures& figures = shared.figures;
    // Two connections per client (its own, plus the one signOn opens), every idle connection, and
    // 50 spare: 100 clients and 1000 idle give 1250. The same value is used for the per-address
    // sign-on limit.
    const int room = settings.clients * 2 + settings.idleConnections + 50;
    // All clients come from one address, and connect at once.
    ServerProcess server(settings.dataDir,
                         {QStringLiteral("--max-clients"), QString::number(room),
                          QStringLiteral("--sign-on-max-per-address"), QString::number(room)});
    if (!server.start()) {
        shared.fail(QStringLiteral("Server startet nicht: ") + server.log());
        return figures;
    }
    const QString address = server.connectionString();

    QList<Document> documents;
    // The list starts with an empty string, so a save can also clear a document's truck.
    QStringList trucks = {QString()};
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("load"));
        db.setDatabaseName(server.databasePath());
        db.open();
        QSqlQuery q(db);
        q.exec(QStringLiteral("SELECT doc_type, doc_number, doc_date FROM documents"
                              " WHERE company = '1' ORDER BY doc_number"));
        while (q.next())
            documents.append({q.value(0).toString() + QStringLiteral("  ") +
                                  q.value(1).toString().rightJustified(8, u'0'),
                              QDate::fromString(q.value(2).toString(), Qt::ISODate)});
        q.exec(QStringLiteral("SELECT truck_key FROM trucks WHERE company = '1'"));
        while (q.next())
            trucks.append(q.value(0).toString());
        // The query is released and the database closed before the handle leaves scope, so
        // removeDatabase finds no user of the connection left.
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("load"));
    figures.rssStartKb = server.residentKb();

    // Half a frame, then nothing: must not hold up anyone.
    QTcpSocket staller;
    // The staller says Hello so the server takes it as a client, then writes only the first 6
    // bytes of a Ping and never the rest. It stays like that through all of the work and is
    // aborted only after the threads end, so rssWorkKb still includes it.
    staller.connectToHost(QHostAddress::LocalHost, server.port());
    staller.waitForConnected(3000);
    staller.write(frame(Wire::Op::Hello, 1, QStringLiteral("QUARNO")));
    staller.waitForBytesWritten(1000);
    answered(staller, 3000);
    staller.write(frame(Wire::Op::Ping, 2).left(6));
    staller.waitForBytesWritten(1000);

    // Sized before any thread starts and never resized, so the pointers handed to the threads stay
    // valid.
    QList<QHash<QString, QString>> saved(settings.clients);
    QList<QThread*> threads;
    const QDeadlineTimer until(settings.milliseconds);
    for (int i = 0; i < settings.clients; ++i) {
        QList<Document> own;
        // Round-robin split: client i takes documents i, i+clients, and so on. With 3 clients and
        // 7 documents, client 0 gets 0, 3 and 6. Clients numbered beyond the document count get
        // none and never save.
        for (int d = i; d < documents.size(); d += settings.clients)
            own.append(documents.at(d));
        QHash<QString, QString>* mine = &saved[i];
        // Distinct per client as long as there are fewer than 1000 clients.
        const quint32 seed = settings.seed * 1000 + quint32(i);
        threads.append(QThread::create(
            [&shared, address, own, trucks, until, seed, mine, think = settings.thinkMs] {
                client(shared, address, own, trucks, until, seed, think, mine);
            }));
        threads.last()->start();
    }
    {
        QElapsedTimer took;
        took.start();
        try {
            // Timed while the staller sits on its half frame; the sign-on must not wait for it.
            signOn(address);
        } catch (const DbError& e) {
            shared.fail(QStringLiteral("neben dem stockenden Client: ") + e.description());
        }
        figures.stalledClientMs = took.elapsed();
    }
    for (QThread* thread : threads) {
        thread->wait();
        delete thread;
    }
    figures.rssWorkKb = server.residentKb();
    staller.abort();

    // Every acknowledged assignment is stored.
    {
        QHash<QString, QString> stored;
        {
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("load"));
            db.setDatabaseName(server.databasePath());
            db.open();
            QSqlQuery q(db);
            q.exec(QStringLiteral("SELECT doc_type, doc_number, truck_key FROM documents"
                                  " WHERE company = '1'"));
            while (q.next())
                stored.insert(q.value(0).toString() + QStringLiteral("  ") +
                                  q.value(1).toString().rightJustified(8, u'0'),
                              q.value(2).toString());
        }
        QSqlDatabase::removeDatabase(QStringLiteral("load"));
        for (const auto& client : saved) {
            for (auto it = client.cbegin(); it != client.cend(); ++it) {
                // A document with no row compares as "<fehlt>", so it counts as lost.
                if (stored.value(it.key(), QStringLiteral("<fehlt>")) != it.value()) {
                    ++figures.lostWrites;
                    shared.fail(QStringLiteral("%1: LKW \"%2\" erwartet, \"%3\" gespeichert")
                                    .arg(it.key(), it.value(), stored.value(it.key())));
                }
            }
        }
    }

    // Idle connections, each signed on, then all asked once more.
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    // Stops at the first connection that fails, so idleHeld falls short of idleConnections and
    // load_main exits with 1.
    for (int i = 0; i < settings.idleConnections; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, server.port());
        if (!socket->waitForConnected(3000)) {
            shared.fail(
                QStringLiteral("Leerlaufverbindung %1: %2").arg(i).arg(socket->errorString()));
            break;
        }
        socket->write(demoSignOnFrames());
        // demoSignOnFrames is expected to draw two answers, both ok.
        if (!answered(*socket, 10000, 2)) {
            shared.fail(QStringLiteral("Leerlaufverbindung %1: keine Anmeldung").arg(i));
            break;
        }
        idle.push_back(std::move(socket));
    }
    // A quarter of the settle time before the memory with all idle connections is read.
    settle(settings.settleMs / 4);
    figures.rssIdleKb = server.residentKb();
    // Every ping is written before any answer is read, so the server must hold all of them at
    // once; the answers are then collected one socket at a time, each with its own 10 s.
    for (auto& socket : idle)
        socket->write(frame(Wire::Op::Ping, 2));
    for (auto& socket : idle)
        figures.idleHeld += answered(*socket, 10000) ? 1 : 0;
    for (auto& socket : idle)
        socket->abort();
    idle.clear();

    // Everyone gone: the server's threads end and their memory goes back.
    settle(settings.settleMs);
    figures.rssAfterKb = server.residentKb();
    if (!server.stop())
        shared.fail(QStringLiteral("Server endet nicht sauber: ") + server.log().right(2000));
    return figures;
}
