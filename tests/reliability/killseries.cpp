/*
 * Runs rounds of setlkwnr calls against a server process, kills the process with SIGKILL part way
 * through each round, restarts it and compares its SQLite file with what the answers promised.
 * Before each round the stored state is read straight from the file into a hash, using the same
 * keys the client uses; each answered call then updates that expectation. After the restart, a
 * call that was sent but got no answer must be either fully stored or absent, and every other
 * document must match exactly. Counts and problem texts are collected in KillFigures.
 */
#include "killseries.h"
#include <demosignon.h>

#include "cuttingproxy.h"
#include "serverprocess.h"

#include "dberror.h"
#include "netconnection.h"

#include <QDate>
#include <QElapsedTimer>
#include <QHash>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

namespace
{
struct Document {
    QString type;
    qint64 number = 0;
    QDate date;
    // As the client writes it: the number with leading zeros to eight digits.
    QString key() const
    {
        // For example, type "X" with number 42 gives "X  00000042"; readStored builds the same
        // form from database rows.
        return type + QStringLiteral("  ") + QString::number(number).rightJustified(8, u'0');
    }
};

struct Stored {
    QString truck; // empty: none
    // Number of assignment_history rows for the document.
    int history = 0;
    // new_truck of the document's history row with the highest id.
    QString lastNewTruck;
};

// A connection of its own to the namespace's file, closed on destruction.
class DirectDb
{
public:
    explicit DirectDb(const QString& path)
    {
        // The connection name is fixed, so only one DirectDb may exist at a time. Each use below
        // is scoped so that it ends before the next one begins.
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        m_db.setDatabaseName(path);
        m_db.open();
    }
    ~DirectDb()
    {
        m_db.close();
        // The handle is released before removeDatabase, so the connection is no longer held when
        // it is removed.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlQuery query(const QString& sql)
    {
        QSqlQuery q(m_db);
        q.exec(sql);
        return q;
    }

private:
    QString m_name = QStringLiteral("killseries");
    QSqlDatabase m_db;
};

QHash<QString, Stored> readStored(DirectDb& db)
{
    QHash<QString, Stored> stored;
    QSqlQuery documents = db.query(QStringLiteral(
        "SELECT doc_type, doc_number, truck_key FROM documents WHERE company = '1'"));
    while (documents.next())
        stored[documents.value(0).toString() + QStringLiteral("  ") +
               documents.value(1).toString().rightJustified(8, u'0')]
            .truck = documents.value(2).toString();
    QSqlQuery history = db.query(QStringLiteral(
        "SELECT doc_type, doc_number, new_truck FROM assignment_history WHERE company = '1'"
        " ORDER BY id"));
    // Rows come ordered by id, so the last one read sets lastNewTruck. A history row with no
    // matching documents row still creates an entry, and its truck stays empty.
    while (history.next()) {
        Stored& s = stored[history.value(0).toString() + QStringLiteral("  ") +
                           history.value(1).toString().rightJustified(8, u'0')];
        ++s.history;
        s.lastNewTruck = history.value(2).toString();
    }
    return stored;
}
} // namespace

KillFigures runKillSeries(const QString& dataDir, int rounds, int calls, quint32 seed,
                          Sending sending)
{
    KillFigures figures;
    QElapsedTimer clock;
    clock.start();
    QRandomGenerator random(seed);
    ServerProcess server(dataDir);
    if (!server.start()) {
        figures.problems.append(QStringLiteral("Server startet nicht: ") + server.log());
        return figures;
    }

    QList<Document> documents;
    // The leading empty entry is a choice as well, so a call may also clear a document's truck.
    QStringList trucks = {QString()};
    {
        DirectDb db(server.databasePath());
        // At least 400 rows, or as many as the calls of a round. As long as the table has that
        // many rows, the keys within one round stay distinct.
        QSqlQuery q = db.query(QStringLiteral("SELECT doc_type, doc_number, doc_date FROM "
                                              "documents WHERE company = '1' ORDER BY doc_number"
                                              " LIMIT %1")
                                   .arg(qMax(calls, 400)));
        while (q.next())
            documents.append({q.value(0).toString(), q.value(1).toLongLong(),
                              QDate::fromString(q.value(2).toString(), Qt::ISODate)});
        QSqlQuery t = db.query(QStringLiteral("SELECT truck_key FROM trucks WHERE company = '1'"));
        while (t.next())
            trucks.append(t.value(0).toString());
    }
    // With two real trucks besides the empty entry, the do-while below can always find a value
    // different from the current one.
    if (documents.isEmpty() || trucks.size() < 3) {
        figures.problems.append(QStringLiteral("keine Demodaten"));
        return figures;
    }

    for (int round = 0; round < rounds; ++round) {
        QHash<QString, Stored> expected;
        {
            DirectDb db(server.databasePath());
            expected = readStored(db);
        }
        // Kept unchanged so the final check can tell which documents gained history in this round.
        const QHash<QString, Stored> before = expected;

        // Calls all at once reach the server through a proxy that kills it as one arrives.
        CuttingProxy proxy;
        proxy.setUpstream(server.port());
        QString connectionString = server.connectionString();
        // Only AllAtOnce goes through the proxy: the proxy's port replaces the server's port where
        // it appears in brackets in the connection string.
        if (sending == Sending::AllAtOnce)
            connectionString.replace(QStringLiteral("[%1]").arg(server.port()),
                                     QStringLiteral("[%1]").arg(proxy.port()));
        NetConnection connection(3000, 10000);
        if (!connection.Connect(connectionString)) {
            figures.problems.append(
                QStringLiteral("Runde %1: %2").arg(round).arg(connection.lastError()));
            break;
        }
        if (!demoAnmelden(connection)) {
            figures.problems.append(QStringLiteral("Runde %1: Anmeldung misslungen").arg(round));
            break;
        }
        DbObjectPtr lkw = connection.ClassObject(QStringLiteral("Auftrag.Lkw"));

        QStringList keys;
        QStringList newTrucks;
        QList<QVariantList> args;
        for (int i = 0; i < calls; ++i) {
            // Rounds walk on through the document list. With 400 documents and 100 calls, round 1
            // uses indexes 100 to 199 and round 4 starts again at 0.
            const Document& document = documents.at((round * calls + i) % documents.size());
            const QString key = document.key();
            // Always a change, so that the history shows whether the call got through.
            QString truck;
            do {
                truck = trucks.at(int(random.bounded(quint32(trucks.size()))));
            } while (truck == expected.value(key).truck);
            keys.append(key);
            newTrucks.append(truck);
            args.append({QStringLiteral("1"), key, truck, document.date});
        }
        // The kill point lies between a tenth and nine tenths of the calls. With 1000 calls it is
        // 100 plus a value below 800, so somewhere from 100 to 899.
        const int killAfter = calls / 10 + int(random.bounded(quint32(calls * 8 / 10)));
        // Calls sent and not answered when the server died.
        QList<int> cutOff;
        // Applies an answered call to the expectation in the way the server should have stored it.
        const auto acknowledge = [&](int i) {
            Stored& s = expected[keys.at(i)];
            s.truck = newTrucks.at(i);
            ++s.history;
            s.lastNewTruck = newTrucks.at(i);
            ++figures.acknowledged;
        };
        if (sending == Sending::AllAtOnce) {
            // The proxy kills the server and drops the connection right after the killAfter-th
            // answer, so calls sent after that one stay unanswered.
            proxy.cutAfterAnswer(killAfter, server.processId());
            int answered = 0;
            try {
                lkw->callEach(
                    QStringLiteral("setlkwnr"), args, [&](qsizetype i, const DbError* error) {
                        if (error)
                            figures.problems.append(QStringLiteral("Runde %1: %2 abgelehnt: %3")
                                                        .arg(round)
                                                        .arg(keys.at(i), error->description()));
                        else
                            acknowledge(int(i));
                        // answered ends as one past the index of the last call answered.
                        answered = int(i) + 1;
                    });
            } catch (const DbError&) {
            }
            // Calls the proxy passed on but whose answers never arrived are the ones whose outcome
            // is unknown.
            for (int i = answered; i < proxy.passedCalls(); ++i)
                cutOff.append(i);
        } else {
            std::atomic<int> acknowledged = 0;
            const int delayMicroseconds = int(random.bounded(2000u));
            const pid_t pid = pid_t(server.processId());
            // A second thread kills the server once killAfter calls have been acknowledged, after
            // a random delay below 2 ms, so the kill lands at varying points of the next call.
            std::thread killer([&] {
                while (acknowledged.load() < killAfter)
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds));
                ::kill(pid, SIGKILL);
            });
            for (int i = 0; i < calls; ++i) {
                try {
                    lkw->call(QStringLiteral("setlkwnr"), args.at(i));
                } catch (const DbError&) {
                    // The first failing call is the one in flight when the kill landed; the calls
                    // after it were never sent.
                    cutOff.append(i);
                    break;
                }
                acknowledge(i);
                ++acknowledged;
            }
            // Should every call have got through before the kill landed, it lands now.
            acknowledged = calls;
            killer.join();
        }
        server.kill();
        lkw.reset();
        connection.Disconnect();

        if (!server.start()) {
            figures.problems.append(
                QStringLiteral("Runde %1: Neustart misslingt: %2").arg(round).arg(server.log()));
            break;
        }
        DirectDb db(server.databasePath());
        // The file must pass SQLite's integrity check after the abrupt stop.
        QSqlQuery check = db.query(QStringLiteral("PRAGMA integrity_check"));
        const QString verdict =
            check.next() ? check.value(0).toString() : QStringLiteral("keine Antwort");
        if (verdict != QLatin1String("ok"))
            figures.problems.append(
                QStringLiteral("Runde %1: integrity_check: %2").arg(round).arg(verdict));
        const QHash<QString, Stored> found = readStored(db);
        for (const int i : std::as_const(cutOff)) {
            const QString& key = keys.at(i);
            const Stored want = expected.value(key);
            const Stored have = found.value(key);
            // Fully stored means the new truck is in place and there is exactly one more history
            // row, naming that truck.
            const bool wholly = have.truck == newTrucks.at(i) && have.history == want.history + 1 &&
                                have.lastNewTruck == newTrucks.at(i);
            // Not stored means the truck and the history count are as before the call. Anything in
            // between is reported as half written.
            const bool notAtAll = have.truck == want.truck && have.history == want.history;
            if (wholly)
                ++figures.cutOffStored;
            else if (notAtAll)
                ++figures.cutOffAbsent;
            else
                figures.problems.append(
                    QStringLiteral("Runde %1: %2 halb geschrieben").arg(round).arg(key));
            // These documents are removed so the check below does not judge them against an
            // acknowledgement they never got.
            expected.remove(key);
        }
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            const Stored& want = it.value();
            const Stored have = found.value(it.key());
            // lastNewTruck is compared only for documents whose history grew this round; for the
            // others, truck and count are compared.
            if (have.truck != want.truck || have.history != want.history ||
                (want.history > before.value(it.key()).history &&
                 have.lastNewTruck != want.lastNewTruck))
                figures.problems.append(
                    QStringLiteral("Runde %1: %2 erwartet LKW \"%3\" mit %4 Verlaufszeilen, "
                                   "gefunden \"%5\" mit %6")
                        .arg(round)
                        .arg(it.key(), want.truck)
                        .arg(want.history)
                        .arg(have.truck)
                        .arg(have.history));
        }
        ++figures.rounds;
    }
    {
        DirectDb db(server.databasePath());
        QSqlQuery q = db.query(QStringLiteral("SELECT COUNT(*) FROM assignment_history"));
        // The count is -1 if the query returns no row, and it takes in the history rows of every
        // company.
        figures.historyRows = q.next() ? q.value(0).toInt() : -1;
    }
    server.stop();
    figures.milliseconds = clock.elapsed();
    return figures;
}
