#include "demodata.h"

#include "database.h"
#include "schema.h"
#include "sevenbit.h"
#include "sqlglobals.h"

#include <QRandomGenerator>
#include <QSqlQuery>
#include <QStringList>

namespace
{
const QStringList kTypes = {QStringLiteral("BV"), QStringLiteral("SR"), QStringLiteral("LS"),
                            QStringLiteral("AU")};

void insert(QSqlDatabase& db, const QString& sql, const QVariantList& values)
{
    QSqlQuery query(db);
    query.prepare(sql);
    for (const QVariant& v : values)
        query.addBindValue(v);
    execOrThrow(query);
}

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
    QSqlQuery query(db);
    query.prepare(
        QStringLiteral("INSERT INTO documents (company, doc_type, doc_number, doc_date, truck_key)"
                       " VALUES (?, ?, ?, ?, ?)"));
    for (int i = 0; i < count; ++i) {
        const QString type = kTypes.at(int(random.bounded(kTypes.size())));
        const qint64 number = next[type]++;
        const QDate date = today.addDays(-qint64(random.bounded(days)));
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
    for (int i = 0; i < trucks.size(); ++i)
        insert(
            db,
            QStringLiteral("INSERT INTO trucks (company, truck_key, description) VALUES (?, ?, ?)"),
            {QStringLiteral("1"), QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0')),
             SevenBit::toStored(trucks.at(i))});
    for (int i = 0; i < 3; ++i)
        insert(
            db,
            QStringLiteral("INSERT INTO trucks (company, truck_key, description) VALUES (?, ?, ?)"),
            {QStringLiteral("2"), QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0')),
             SevenBit::toStored(QStringLiteral("Zweigwerk LKW %1 Köln").arg(i + 1))});

    addDocuments(db, QStringLiteral("1"), 3000, 120, today, random);
    addDocuments(db, QStringLiteral("2"), 200, 120, today, random);
    // A number of more than eight digits.
    insert(
        db,
        QStringLiteral(
            "INSERT INTO documents (company, doc_type, doc_number, doc_date) VALUES (?, ?, ?, ?)"),
        {QStringLiteral("1"), QStringLiteral("LS"), qint64(123456789),
         today.toString(Qt::ISODate)});

    const QString department = QStringLiteral(
        "INSERT INTO departments (company, abtnr, abtbez, habtnr) VALUES (?, ?, ?, ?)");
    insert(db, department,
           {QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("Gesch{ftsleitung"),
            QStringLiteral("")});
    insert(db, department,
           {QStringLiteral("1"), QStringLiteral("10"), QStringLiteral("Disposition"),
            QStringLiteral("1")});
    insert(db, department,
           {QStringLiteral("1"), QStringLiteral("20"), QStringLiteral("Buchhaltung S}d"),
            QStringLiteral("1")});
    insert(db, department,
           {QStringLiteral("2"), QStringLiteral("10"), QStringLiteral("Disposition K|ln"),
            QStringLiteral("")});

    const QString person =
        QStringLiteral("INSERT INTO persons (company, pnr, fax, email) VALUES (?, ?, ?, ?)");
    insert(db, person,
           {QStringLiteral("1"), QStringLiteral("100"), QStringLiteral("+49 89 123456-99"),
            QStringLiteral("anna.b{cker@example.com")});
    insert(db, person,
           {QStringLiteral("1"), QStringLiteral("101"), QStringLiteral(""),
            QStringLiteral("ines.nagel@example.com")});
    insert(db, person,
           {QStringLiteral("1"), QStringLiteral("102"), QStringLiteral("+49 89 123456-98"),
            QStringLiteral("otto.abel@example.com")});
    insert(db, person,
           {QStringLiteral("1"), QStringLiteral("104"), QStringLiteral(""),
            QStringLiteral("j}rgen.m}ller@example.com")});
    insert(db, person,
           {QStringLiteral("2"), QStringLiteral("200"), QStringLiteral(""),
            QStringLiteral("xaver.zeller@example.com")});

    const QString user = QStringLiteral(
        "INSERT INTO users (company, code, password, aktiv, pname, pnr, abtnr, dw, bergrp)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    const QString one = QStringLiteral("1");
    insert(db, user,
           {one, kUser, passwords.hash(one, kPassword), QStringLiteral("J"),
            QStringLiteral("Anna B{cker"), QStringLiteral("100"), QStringLiteral("10"),
            QStringLiteral("21"), QStringLiteral("1")});
    insert(db, user,
           {one, QStringLiteral("INA"), passwords.hash(one, QStringLiteral("inaktiv")),
            QStringLiteral("N"), QStringLiteral("Ines Nagel"), QStringLiteral("101"),
            QStringLiteral("10"), QStringLiteral("22"), QStringLiteral("1")});
    insert(db, user,
           {one, QStringLiteral("OAB"), passwords.hash(one, QStringLiteral("ohneabt")),
            QStringLiteral("J"), QStringLiteral("Otto Abel"), QStringLiteral("102"),
            QStringLiteral("99"), QStringLiteral("23"), QStringLiteral("2")});
    insert(db, user,
           {one, QStringLiteral("OPE"), passwords.hash(one, QStringLiteral("ohneper")),
            QStringLiteral("J"), QStringLiteral("Olga Peters"), QStringLiteral("999"),
            QStringLiteral("20"), QStringLiteral("24"), QStringLiteral("2")});
    insert(db, user,
           {one, QStringLiteral("M]L"), passwords.hash(one, QStringLiteral("mueller")),
            QStringLiteral("J"), QStringLiteral("J}rgen M}ller"), QStringLiteral("104"),
            QStringLiteral("20"), QStringLiteral("25"), QStringLiteral("1")});
    insert(db, user,
           {QStringLiteral("2"), QStringLiteral("XYZ"),
            passwords.hash(QStringLiteral("2"), kPassword), QStringLiteral("J"),
            QStringLiteral("Xaver Zeller"), QStringLiteral("200"), QStringLiteral("10"),
            QStringLiteral("31"), QStringLiteral("1")});

    const QString server =
        QStringLiteral("INSERT INTO servers (id, name, firma, fil, ip, port, namespace, type)"
                       " VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    insert(db, server,
           {1, QStringLiteral("Demo lokal Firma 1"), one, QStringLiteral("0"),
            QStringLiteral("127.0.0.1"), QStringLiteral("1973"), ns, 0});
    insert(db, server,
           {2, QStringLiteral("Demo lokal Firma 2"), QStringLiteral("2"), QStringLiteral("0"),
            QStringLiteral("127.0.0.1"), QStringLiteral("1973"), ns, 0});
    insert(db, server,
           {3, QStringLiteral("Testsystem"), one, QStringLiteral("1"), QStringLiteral("192.0.2.10"),
            QStringLiteral("1973"), QStringLiteral("TEST"), 0});

    SqlGlobals globals(db);
    globals.set(QStringLiteral("FA"), {QStringLiteral("0")},
                QStringLiteral("1`%1").arg(today.year()));
    globals.set(QStringLiteral("FA"), {QStringLiteral("1")},
                QStringLiteral("Spedition Demo M}nchen"));
    globals.set(QStringLiteral("FA"), {QStringLiteral("2")}, QStringLiteral("Spedition Demo K|ln"));
    Schema::markFinished(db);
    transaction.commit();
}

void DemoData::generateDocuments(QSqlDatabase& db, int count, const QDate& today)
{
    QRandomGenerator random{quint32(count)};
    WriteTransaction transaction(db);
    addDocuments(db, QStringLiteral("1"), count, 365, today, random);
    transaction.commit();
}
