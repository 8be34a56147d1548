#pragma once

#include "passwordcheck.h"
#include "passwordhash.h"

#include <QDate>
#include <QHash>
#include <QMap>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <memory>

// What a session keeps between requests: the local variables of the command
// language (FIRMA, FIL, PERSONAL ...), the lists that "listelkwtmp" prepared,
// and whether a password check has signed the connection on.
struct SessionState {
    static constexpr int kMaxLists = 4;
    QHash<QString, QString> locals;
    QMap<qint64, QStringList> lists;
    qint64 nextListId = 1;
    bool signedOn = false;
    // Company and personnel code of the user whose password check signed on.
    std::pair<QString, QString> signedOnUser;
};

// "setlkwnr"'s statements, prepared on their first use and kept for the
// connection: on PostgreSQL the one that does it all (in decide), on SQLite
// the decision, the update and the history row.
struct AssignmentStatements {
    std::unique_ptr<QSqlQuery> decide;
    std::unique_ptr<QSqlQuery> update;
    std::unique_ptr<QSqlQuery> record;
};

// The server classes and their members, run against one namespace database.
// Every failure throws ServerError.
class ServerClasses
{
public:
    // A query's result, row by row, columns side by side.
    struct Rows {
        int columns = 0;
        QVariantList values;
        qsizetype count() const { return columns ? values.size() / columns : 0; }
    };

    // origin: where password checks come from (the default: no connection, no throttle).
    ServerClasses(QSqlDatabase& db, SessionState& state, const PasswordHash& passwords,
                  CheckOrigin origin = CheckOrigin());

    static bool hasClass(const QString& className);

    // Class methods: "listelkwtmp", "setlkwnr" (Auftrag.Lkw), "Xecute" (QN.Windows),
    // "PasswortPruefen" (QN.ParPersEdv).
    QVariant invoke(const QString& className, const QString& method, const QVariantList& args);
    // Queries: "ParLkw", "ListeLkw" (Auftrag.Lkw), "Liste" (QN.XW), "UserViaPasswort"
    // (QN.ParPersEdv), "ConnStrg" (QN.KassaSW).
    Rows query(const QString& className, const QString& queryName, const QVariantList& args);
    // Stored objects: the properties of the object with this id.
    QVariantMap open(const QString& className, const QString& id);
    // Instance methods of a stored object (the conversion methods).
    QVariant call(const QString& className, const QString& id, const QString& method,
                  const QVariantList& args);
    // Stores the given properties of an existing object in one transaction.
    void save(const QString& className, const QString& id, const QVariantMap& properties);

    // Date as the server writes it: "DD.MM.YYYY".
    static QString dateText(const QString& isoDate);

private:
    QVariant setlkwnr(const QVariantList& args);
    QVariant listelkwtmp(const QVariantList& args);
    QVariant xecute(const QVariantList& args);
    QVariant passwortPruefen(const QVariantList& args);
    Rows parLkw(const QVariantList& args);
    Rows listeLkw(const QVariantList& args);
    Rows verlauf(const QVariantList& args);
    Rows liste(const QVariantList& args);
    Rows userViaPasswort(const QVariantList& args);
    Rows connStrg(const QVariantList& args);

    QSqlDatabase& m_db;
    SessionState& m_state;
    const PasswordHash& m_passwords;
    const CheckOrigin m_origin;
    AssignmentStatements m_assignment;
};
