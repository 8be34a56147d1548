#pragma once

#include "interpreter.h"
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
#include <optional>

// What a session keeps between requests: the local variables of the command
// language (FIRMA, FIL, PERSONAL ...), the lists that "listelkwtmp" prepared,
// and whose password check has signed the connection on.
struct SessionState {
    static constexpr int kMaxLists = 4;
    QHash<QString, QString> locals;
    QMap<qint64, QStringList> lists;
    qint64 nextListId = 1;
    bool signedOn = false;
    // Bytes the locals may take once signed on (Interpreter::Limits).
    qint64 localsBytes = Interpreter::kSignedOn.localsBytes;
    // The signed-on user's company and personnel code, as stored: the
    // connection reads and writes this company's data, and the assignment
    // history names this user.
    QString company;
    QString user;

    // A password check that fits an active user signs the connection on, or
    // on anew for that user's company.
    void signOn(const QString& userCompany, const QString& userCode)
    {
        signedOn = true;
        company = userCompany;
        user = userCode;
    }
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

    // One thing a request can do with a class: call a class method (invoke),
    // run a query, open or save a stored object, or call a method of one
    // (call). The table of them, members(), is all that connections can use;
    // adding a member is a row there and its function here.
    struct Member {
        enum class Kind { Invoke, Query, Open, Call, Save };
        // An argument: a text (an integer is taken as its decimal text, null
        // as the empty text), a key (the same, but no integer: "01" is not 1),
        // a whole number (or a text holding one), a date, a date or the empty text.
        enum class Arg { Text, Key, Integer, Date, OptionalDate };
        // Where a request names the company whose data it reads or writes.
        enum class Company { None, FirstArgument, ObjectId };
        using Method = QVariant (ServerClasses::*)(const QVariantList& args);
        using Query = Rows (ServerClasses::*)(const QVariantList& args);

        QLatin1StringView className = {}; // empty: every class (with stored objects, for call)
        Kind kind = Kind::Invoke;
        QLatin1StringView name = {}; // the method or query; empty for open and save
        QList<Arg> args = {};
        qsizetype optionalArgs = 0; // how many of the last args may be left out
        Company company = Company::None;
        // Open to every connection, signed on or not, for any company: what
        // connecting and the sign-on need. Everything else needs a sign-on for
        // the company the request names.
        bool beforeSignOn = false;
        // An open allowed before the sign-on gives only this property there,
        // and for another company than the connection's.
        QLatin1StringView partly = {};
        // Answered together with others of its kind that arrive together,
        // stored with one commit (see Session::handleGroup).
        bool joinsGroup = false;
        Method method = nullptr; // invoke, call
        Query query = nullptr;
    };

    // origin: where password checks come from (the default: no connection, no throttle).
    ServerClasses(QSqlDatabase& db, SessionState& state, const PasswordHash& passwords,
                  CheckOrigin origin = CheckOrigin());

    static const QList<Member>& members();
    // The member a request names; null when the table does not list it.
    static const Member* findMember(Member::Kind kind, const QString& className,
                                    const QString& name);
    // The company whose data a request of the member reads or writes; none when
    // it names none, or not in a form the member takes (it then fails by itself).
    static std::optional<QString> companyOf(const Member& member, const QString& className,
                                            const QString& id, const QVariantList& args);
    static bool hasClass(const QString& className);

    // Each runs the member the table lists for it, after checking its
    // arguments; a member it does not list fails with 5 or 6.
    QVariant invoke(const QString& className, const QString& method, const QVariantList& args);
    Rows query(const QString& className, const QString& queryName, const QVariantList& args);
    // Stored objects: the properties of the object with this id.
    QVariantMap open(const QString& className, const QString& id);
    // Methods of a stored object, which must exist.
    QVariant call(const QString& className, const QString& id, const QString& method,
                  const QVariantList& args);
    // Stores the given properties of an existing object in one transaction.
    void save(const QString& className, const QString& id, const QVariantMap& properties);

    // Date as the server writes it: "DD.MM.YYYY".
    static QString dateText(const QString& isoDate);

private:
    // The listed member, or 5 or 6 (ServerError).
    static const Member& member(Member::Kind kind, const QString& className, const QString& name);

    QVariant nothing(const QVariantList& args);
    QVariant displayForm(const QVariantList& args);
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
