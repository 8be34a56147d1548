/*
 * Fills a namespace with a fixed demo data set and adds benchmark documents. create runs inside
 * one write transaction and inserts, in order, trucks for companies 1 and 2, random documents
 * through addDocuments, departments, persons, users, server entries and ^FA globals, then marks
 * the schema finished and commits. Display texts go through SevenBit::toStored, and passwords go
 * through PasswordStore. Because the random generator has a fixed seed, the same today yields the
 * same rows. Any failing insert throws out of execOrThrow, so commit is never reached.
 */
#include "demodata.h"

#include "database.h"
#include "passwordstore.h"
#include "schema.h"
#include "sevenbit.h"
#include "sqlglobals.h"

#include <QRandomGenerator>
#include <QSqlQuery>
#include <QStringList>

namespace
{
// Document types that addDocuments chooses from with equal chance. Each type keeps its own number
// sequence per company.
const QStringList kTypes = {QStringLiteral("BV"), QStringLiteral("SR"), QStringLiteral("LS"),
                            QStringLiteral("AU")};

// Binds the values positionally in list order, so the list must match the placeholders in sql one
// for one.
void insert(QSqlDatabase& db, const QString& sql, const QVariantList& values)
{
    QSqlQuery query(db);
    query.prepare(sql);
    for (const QVariant& v : values)
        query.addBindValue(v);
    execOrThrow(query);
}

// The keys are ordered so that a random index picks the same truck on every run with the same
// seed.
QStringList truckKeys(QSqlDatabase& db, const QString& company)
{
    QSqlQuery query(db);
    query.prepare(
        QStringLiteral("SELECT truck_key FROM trucks WHERE company = ? ORDER BY truck_key"));
    query.addBindValue(company);
    execOrThrow(query);
    QStringList keys;
    while (query.next())
        keys.append(query.value(0).toString());
    return keys;
}

// Documents for one company, numbered on from the highest existing number per type.
void addDocuments(QSqlDatabase& db, const QString& company, int count, int days, const QDate& today,
                  QRandomGenerator& random)
{
    const QStringList trucks = truckKeys(db, company);
    // Holds the next free number per type. It starts one above the highest stored number but never
    // below 1000: with no documents it is 1000, and with a maximum of 1500 it is 1501.
    QHash<QString, qint64> next;
    for (const QString& type : kTypes) {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("SELECT COALESCE(MAX(doc_number), 0) FROM documents"
                                     " WHERE company = ? AND doc_type = ?"));
        query.addBindValue(company);
        query.addBindValue(type);
        execOrThrow(query);
        query.next();
        next.insert(type, qMax<qint64>(query.value(0).toLongLong() + 1, 1000));
    }
    // One prepared statement is reused for every row, and all five values are rebound on each
    // pass.
    QSqlQuery query(db);
    query.prepare(
        QStringLiteral("INSERT INTO documents (company, doc_type, doc_number, doc_date, truck_key)"
                       " VALUES (?, ?, ?, ?, ?)"));
    for (int i = 0; i < count; ++i) {
        const QString type = kTypes.at(int(random.bounded(kTypes.size())));
        const qint64 number = next[type]++;
        // bounded(days) yields 0 to days-1, so with 120 the dates run from today back to 119 days
        // earlier.
        const QDate date = today.addDays(-qint64(random.bounded(days)));
        // A null string binds SQL NULL. Only about one document in three gets a random truck, and
        // only when the company has trucks.
        QVariant truck{QMetaType(QMetaType::QString)};
        if (!trucks.isEmpty() && random.bounded(3) == 0)
            truck = trucks.at(int(random.bounded(trucks.size())));
        query.bindValue(0, company);
        query.bindValue(1, type);
        query.bindValue(2, number);
        query.bindValue(3, date.toString(Qt::ISODate));
        query.bindValue(4, truck);
        execOrThrow(query);
    }
}
} // namespace

void DemoData::create(QSqlDatabase& db, const PasswordHash& passwords, const QString& ns,
                      const QDate& today)
{
    // The fixed seed makes the whole sequence repeatable. Both addDocuments calls draw from this
    // one generator, so reordering or resizing them changes the documents of both companies.
    QRandomGenerator random(1973);
    WriteTransaction transaction(db);

    const QStringList trucks = {
        QStringLiteral("MAN TGX 18.510 Müller"),  QStringLiteral("Mercedes Actros Bäckerei"),
        QStringLiteral("DAF XF Kühltransport"),   QStringLiteral("Scania R450 Großraum"),
        QStringLiteral("Volvo FH Österreich"),    QStringLiteral("Iveco S-Way Übersee"),
        QStringLiteral("MAN TGS Kipper § 3"),     QStringLiteral("Renault T Straße"),
        QStringLiteral("Mercedes Arocs Äpfel"),   QStringLiteral("DAF CF Göttingen"),
        QStringLiteral("Scania S500 Fähre"),      QStringLiteral("Volvo FM Würzburg"),
        QStringLiteral("MAN TGL Stückgut"),       QStringLiteral("Iveco Daily Bäder"),
        QStringLiteral("Mercedes Atego Lörrach"), QStringLiteral("DAF LF Gefahrgut § 7"),
        QStringLiteral("Scania P280 Fürth"),      QStringLiteral("Volvo FL Nürnberg"),
        QStringLiteral("MAN TGM Überführung"),    QStringLiteral("Renault D Maß"),
    };
    // Company 1's truck keys are the position padded to two digits: i = 0 gives "01" and the last
    // gives "20".
    for (int i = 0; i < trucks.size(); ++i)
        insert(
            db,
            QStringLiteral("INSERT INTO trucks (company, truck_key, description) VALUES (?, ?, ?)"),
            {QStringLiteral("1"), QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0')),
             SevenBit::toStored(trucks.at(i))});
    // Company 2 gets its own keys "01" to "03", which is allowed because its rows differ in
    // company.
    for (int i = 0; i < 3; ++i)
        insert(
            db,
            QStringLiteral("INSERT INTO trucks (company, truck_key, description) VALUES (?, ?, ?)"),
            {QStringLiteral("2"), QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0')),
             SevenBit::toStored(QStringLiteral("Zweigwerk LKW %1 Köln").arg(i + 1))});

    // Company 1 gets 3000 documents and company 2 gets 200, all dated within the last 120 days.
    // Their numbers start at 1000 per type in an empty namespace.
    addDocuments(db, QStringLiteral("1"), 3000, 120, today, random);
    addDocuments(db, QStringLiteral("2"), 200, 120, today, random);
    // A number of more than eight digits.
    insert(
        db,
        QStringLiteral(
            "INSERT INTO documents (company, doc_type, doc_number, doc_date) VALUES (?, ?, ?, ?)"),
        {QStringLiteral("1"), QStringLiteral("LS"), qint64(123456789),
         today.toString(Qt::ISODate)});

    // The demo's people and places as they are shown; stored in the server's
    // 7-bit convention like every text a client reads through TextKonvert.
    const auto stored = [](const char* shown) {
        return SevenBit::toStored(QString::fromUtf8(shown));
    };
    // The fourth field links departments "10" and "20" of company 1 to department "1". It is empty
    // for the others.
    struct Department {
        const char *company, *abtnr, *abtbez, *habtnr;
    };
    for (const Department& d :
         std::initializer_list<Department>{{"1", "1", "Geschäftsleitung", ""},
                                           {"1", "10", "Disposition", "1"},
                                           {"1", "20", "Buchhaltung Süd", "1"},
                                           {"2", "10", "Disposition Köln", ""}})
        insert(db,
               QStringLiteral(
                   "INSERT INTO departments (company, abtnr, abtbez, habtnr) VALUES (?, ?, ?, ?)"),
               {QString::fromUtf8(d.company), QString::fromUtf8(d.abtnr), stored(d.abtbez),
                QString::fromUtf8(d.habtnr)});

    // Only the email goes through the 7-bit conversion. Numbers and fax are stored as given.
    struct Person {
        const char *company, *pnr, *fax, *email;
    };
    for (const Person& p :
         std::initializer_list<Person>{{"1", "100", "+49 89 123456-99", "anna.bäcker@example.com"},
                                       {"1", "101", "", "ines.nagel@example.com"},
                                       {"1", "102", "+49 89 123456-98", "otto.abel@example.com"},
                                       {"1", "104", "", "jürgen.müller@example.com"},
                                       {"2", "200", "", "xaver.zeller@example.com"}})
        insert(db,
               QStringLiteral("INSERT INTO persons (company, pnr, fax, email) VALUES (?, ?, ?, ?)"),
               {QString::fromUtf8(p.company), QString::fromUtf8(p.pnr), QString::fromUtf8(p.fax),
                stored(p.email)});

    // Passwords only as keyed hashes.
    struct User {
        // The third and fourth users point at department "99" and person "999", which none of the
        // rows above contain.
        const char *company, *code, *password, *aktiv, *pname, *pnr, *abtnr, *dw, *bergrp;
    };
    // The QByteArray outlives the loop below, so the constData pointers placed in the user list
    // stay valid while it runs.
    const QByteArray demoPassword = kPassword.toUtf8();
    PasswordStore store(db, passwords);
    for (const User& u : std::initializer_list<User>{
             {"1", "ABC", demoPassword.constData(), "J", "Anna Bäcker", "100", "10", "21", "1"},
             {"1", "INA", "inaktiv", "N", "Ines Nagel", "101", "10", "22", "1"},
             {"1", "OAB", "ohneabt", "J", "Otto Abel", "102", "99", "23", "2"},
             {"1", "OPE", "ohneper", "J", "Olga Peters", "999", "20", "24", "2"},
             {"1", "MÜL", "mueller", "J", "Jürgen Müller", "104", "20", "25", "1"},
             {"2", "XYZ", demoPassword.constData(), "J", "Xaver Zeller", "200", "10", "31", "1"}}) {
        // The company is passed to store.stored as well as bound, so the stored password value
        // depends on the company.
        const QString company = QString::fromUtf8(u.company);
        insert(db,
               QStringLiteral("INSERT INTO users (company, code, password, aktiv, pname, pnr, "
                              "abtnr, dw, bergrp) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
               {company, stored(u.code), store.stored(company, QString::fromUtf8(u.password)),
                QString::fromUtf8(u.aktiv), stored(u.pname), QString::fromUtf8(u.pnr),
                QString::fromUtf8(u.abtnr), QString::fromUtf8(u.dw), QString::fromUtf8(u.bergrp)});
    }

    // The first two entries point at the namespace being filled and the third at "TEST". Every
    // entry is inserted with type 0.
    struct ServerEntry {
        int id;
        const char *name, *firma, *fil, *ip, *port;
        QString ns;
    };
    for (const ServerEntry& e : std::initializer_list<ServerEntry>{
             {1, "Demo lokal Firma 1", "1", "0", "127.0.0.1", "1973", ns},
             {2, "Demo lokal Firma 2", "2", "0", "127.0.0.1", "1973", ns},
             {3, "Testsystem", "1", "1", "192.0.2.10", "1973", QStringLiteral("TEST")}})
        insert(db,
               QStringLiteral("INSERT INTO servers (id, name, firma, fil, ip, port, namespace, "
                              "type) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
               {e.id, QString::fromUtf8(e.name), QString::fromUtf8(e.firma),
                QString::fromUtf8(e.fil), QString::fromUtf8(e.ip), QString::fromUtf8(e.port), e.ns,
                0});

    // ^FA(1) and ^FA(2) hold the company names in stored form. ^FA(0) is built from today's year.
    SqlGlobals globals(db);
    globals.set(QStringLiteral("FA"), {QStringLiteral("0")},
                QStringLiteral("1`%1").arg(today.year()));
    globals.set(QStringLiteral("FA"), {QStringLiteral("1")}, stored("Spedition Demo München"));
    globals.set(QStringLiteral("FA"), {QStringLiteral("2")}, stored("Spedition Demo Köln"));
    // Marked inside the same transaction, so the finished mark is committed only together with the
    // data.
    Schema::markFinished(db);
    transaction.commit();
}

void DemoData::generateDocuments(QSqlDatabase& db, int count, const QDate& today)
{
    // Seeded from count, so the same count, today and existing numbers give the same documents.
    QRandomGenerator random{quint32(count)};
    WriteTransaction transaction(db);
    // Only company 1, dated over the last 365 days. Because create stores LS number 123456789, new
    // LS documents are numbered from 123456790.
    addDocuments(db, QStringLiteral("1"), count, 365, today, random);
    transaction.commit();
}
