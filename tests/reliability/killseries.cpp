#include "killseries.h"
#include <demosignon.h>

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
        return type + QStringLiteral("  ") + QString::number(number).rightJustified(8, u'0');
    }
};

struct Stored {
    QString truck; // empty: none
    int history = 0;
    QString lastNewTruck;
};

// A connection of its own to the namespace's file, closed on destruction.
class DirectDb
{
public:
    explicit DirectDb(const QString& path)
    {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        m_db.setDatabaseName(path);
        m_db.open();
    }
    ~DirectDb()
    {
        m_db.close();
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
    while (history.next()) {
        Stored& s = stored[history.value(0).toString() + QStringLiteral("  ") +
                           history.value(1).toString().rightJustified(8, u'0')];
        ++s.history;
        s.lastNewTruck = history.value(2).toString();
    }
    return stored;
}
} // namespace

KillFigures runKillSeries(const QString& dataDir, int rounds, int calls, quint32 seed)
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
    QStringList trucks = {QString()};
    {
        DirectDb db(server.databasePath());
        QSqlQuery q = db.query(QStringLiteral("SELECT doc_type, doc_number, doc_date FROM "
                                              "documents WHERE company = '1' ORDER BY doc_number"
                                              " LIMIT 400"));
        while (q.next())
            documents.append({q.value(0).toString(), q.value(1).toLongLong(),
                              QDate::fromString(q.value(2).toString(), Qt::ISODate)});
        QSqlQuery t = db.query(QStringLiteral("SELECT truck_key FROM trucks WHERE company = '1'"));
        while (t.next())
            trucks.append(t.value(0).toString());
    }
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
        const QHash<QString, Stored> before = expected;

        NetConnection connection(3000, 10000);
        if (!connection.Connect(server.connectionString())) {
            figures.problems.append(
                QStringLiteral("Runde %1: %2").arg(round).arg(connection.lastError()));
            break;
        }
        if (!demoAnmelden(connection)) {
            figures.problems.append(QStringLiteral("Runde %1: Anmeldung misslungen").arg(round));
            break;
        }
        DbObjectPtr lkw = connection.ClassObject(QStringLiteral("Auftrag.Lkw"));

        std::atomic<int> acknowledged = 0;
        const int killAfter = calls / 10 + int(random.bounded(quint32(calls * 8 / 10)));
        const int delayMicroseconds = int(random.bounded(2000u));
        const pid_t pid = pid_t(server.processId());
        std::thread killer([&] {
            while (acknowledged.load() < killAfter)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds));
            ::kill(pid, SIGKILL);
        });

        QString cutKey;
        QString cutTruck;
        for (int i = 0; i < calls; ++i) {
            const Document& document = documents.at((round * calls + i) % documents.size());
            const QString key = document.key();
            // Always a change, so that the history shows whether the call got through.
            QString truck;
            do {
                truck = trucks.at(int(random.bounded(quint32(trucks.size()))));
            } while (truck == expected.value(key).truck);
            try {
                lkw->call(QStringLiteral("setlkwnr"),
                          {QStringLiteral("1"), key, truck, document.date});
            } catch (const DbError&) {
                cutKey = key;
                cutTruck = truck;
                break;
            }
            Stored& s = expected[key];
            s.truck = truck;
            ++s.history;
            s.lastNewTruck = truck;
            ++acknowledged;
            ++figures.acknowledged;
        }
        // Should every call have got through before the kill landed, it lands now.
        acknowledged = calls;
        killer.join();
        server.kill();
        lkw.reset();
        connection.Disconnect();

        if (!server.start()) {
            figures.problems.append(
                QStringLiteral("Runde %1: Neustart misslingt: %2").arg(round).arg(server.log()));
            break;
        }
        DirectDb db(server.databasePath());
        QSqlQuery check = db.query(QStringLiteral("PRAGMA integrity_check"));
        const QString verdict =
            check.next() ? check.value(0).toString() : QStringLiteral("keine Antwort");
        if (verdict != QLatin1String("ok"))
            figures.problems.append(
                QStringLiteral("Runde %1: integrity_check: %2").arg(round).arg(verdict));
        const QHash<QString, Stored> found = readStored(db);
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            const Stored& want = it.value();
            const Stored have = found.value(it.key());
            if (it.key() == cutKey) {
                Stored stored = want;
                stored.truck = cutTruck;
                ++stored.history;
                stored.lastNewTruck = cutTruck;
                const bool wholly = have.truck == stored.truck && have.history == stored.history &&
                                    have.lastNewTruck == stored.lastNewTruck;
                const bool notAtAll = have.truck == want.truck && have.history == want.history;
                if (wholly)
                    ++figures.cutOffStored;
                else if (notAtAll)
                    ++figures.cutOffAbsent;
                else
                    figures.problems.append(
                        QStringLiteral("Runde %1: %2 halb geschrieben").arg(round).arg(it.key()));
                continue;
            }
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
        figures.historyRows = q.next() ? q.value(0).toInt() : -1;
    }
    server.stop();
    figures.milliseconds = clock.elapsed();
    return figures;
}
