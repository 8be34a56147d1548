/*
 * Serves the members that clients call on the server's classes. invoke, query, open, call and save
 * first look up a Member by kind, class and name; invoke, query and call then check the arguments
 * against that Member and call the member function it points to, while open and save read and
 * write a stored object. Stored objects come from a fixed table of classes that maps wire property
 * names to SQL columns, so only values ever come from a request. setlkwnr assigns a truck to a
 * document through one deciding SELECT, run as a single statement on PostgreSQL and as three kept
 * statements in one transaction on SQLite. listelkwtmp keeps its records in the session state for
 * liste to return later, and the password members sign the session on, each attempt paced by a
 * PasswordCheck.
 */
#include "serverclasses.h"

#include "database.h"
#include "interpreter.h"
#include "passwordcheck.h"
#include "passwordstore.h"
#include "rowreader.h"
#include "servererror.h"
#include "sevenbit.h"
#include "sqldialect.h"
#include "sqlglobals.h"

#include <classnames.h>
#include <messages.h>

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlQuery>
#include <functional>
#include <tuple>

namespace
{
// The user class; passwortPruefen looks it up in storedClasses() under this name.
const QString kUser = Wire::Class::ParPersEdv;

// Counted after empty entries and duplicates are dropped, so it bounds the number of "?" marks in
// a document query's IN list.
constexpr int kMaxDocumentTypes = 100;

// A stored class: its table, how its ids are formed and its properties.
// Table and column names are fixed here; only values come from requests.
struct PropertyDef {
    // The property's name on the wire, which is the key in open's result and in save's map.
    QString name;
    // The SQL column; several properties may name the key column too.
    QString column;
    // Read as a number in open, and accepted by save only as an integer from -32768 to 32767.
    bool integer = false;
    // save refuses any change to it with InvalidValue.
    bool readOnly = false;
};

// The table, its key column and whether the key is paired with a company decide how parseId,
// whereClause and bindId treat an id.
struct StoredClass {
    QString table;
    QString keyColumn;
    bool companyKeyed = true; // id "company||key"; otherwise a decimal number
    QList<PropertyDef> properties;
};

// The table is built once, on the first call, and is never changed afterwards. In departments
// ABTNR maps to abtnr, the key column itself, and is read-only, and in servers sys_ID maps to the
// key column id.
const QHash<QString, StoredClass>& storedClasses()
{
    static const QHash<QString, StoredClass> classes = {
        {kUser,
         {QStringLiteral("users"),
          QStringLiteral("code"),
          true,
          // The password is no property: it is only ever checked ("PasswortPruefen").
          {{QStringLiteral("Aktiv"), QStringLiteral("aktiv")},
           {QStringLiteral("PNAME"), QStringLiteral("pname")},
           {QStringLiteral("PNR"), QStringLiteral("pnr")},
           {QStringLiteral("ABTNR"), QStringLiteral("abtnr")},
           {QStringLiteral("DW"), QStringLiteral("dw")},
           {QStringLiteral("BERGRP"), QStringLiteral("bergrp")}}}},
        {Wire::Class::ParPersAbt,
         {QStringLiteral("departments"),
          QStringLiteral("abtnr"),
          true,
          {{QStringLiteral("abtbez"), QStringLiteral("abtbez")},
           {QStringLiteral("ABTNR"), QStringLiteral("abtnr"), false, true},
           {QStringLiteral("HAbtNr"), QStringLiteral("habtnr")}}}},
        {Wire::Class::PersBasis,
         {QStringLiteral("persons"),
          QStringLiteral("pnr"),
          true,
          {{QStringLiteral("Fax"), QStringLiteral("fax")},
           {QStringLiteral("email"), QStringLiteral("email")}}}},
        {Wire::Class::KassaSW,
         {QStringLiteral("servers"),
          QStringLiteral("id"),
          false,
          {{QStringLiteral("Firma"), QStringLiteral("firma")},
           {QStringLiteral("FIL"), QStringLiteral("fil")},
           {QStringLiteral("ip"), QStringLiteral("ip")},
           {QStringLiteral("PORT"), QStringLiteral("port")},
           {QStringLiteral("NAMESPACE"), QStringLiteral("namespace")},
           {QStringLiteral("Type"), QStringLiteral("type"), true},
           {QStringLiteral("sys_ID"), QStringLiteral("id"), true, true}}}},
    };
    return classes;
}

// Used by save for a property name that the class does not define.
[[noreturn]] void unknownMember(const QString& className, const QString& member)
{
    throw ServerError(Wire::Error::UnknownMember,
                      QStringLiteral("Klasse %1 hat kein Element \"%2\"").arg(className, member));
}

// The message names the expected count; checkArguments passes the required count even when too
// many arguments were given.
void expectCount(const QString& member, const QVariantList& args, int count)
{
    if (args.size() != count)
        throw ServerError(Wire::Error::Arguments,
                          QStringLiteral("%1 erwartet %2 Argumente, erhalten %3")
                              .arg(member)
                              .arg(count)
                              .arg(args.size()));
}

// The index is counted from 1 in the message, so index 0 is reported as "Argument 1".
[[noreturn]] void badArgument(const QString& member, int index, const QString& expected)
{
    throw ServerError(
        Wire::Error::Arguments,
        QStringLiteral("%1: Argument %2 muss %3 sein").arg(member).arg(index + 1).arg(expected));
}

// Only Int and LongLong count; a double or bool is no integer here, even when it holds a whole
// number.
bool isInteger(const QVariant& v)
{
    return v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int;
}

// A value as a text argument takes it: an integer as its decimal text, null as
// the empty text; none for other kinds.
std::optional<QString> asText(const QVariant& v)
{
    // Never a null QString: Qt Sql would bind it as NULL.
    if (!v.isValid())
        return QStringLiteral("");
    // A valid variant holding a null QString becomes the empty text too.
    if (v.typeId() == QMetaType::QString)
        return v.toString().isNull() ? QStringLiteral("") : v.toString();
    // For example, 42 becomes "42".
    if (isInteger(v))
        return QString::number(v.toLongLong());
    return std::nullopt;
}

// badArgument never returns, so every path either returns text or throws an Arguments error.
QString textArg(const QString& member, const QVariantList& args, int i)
{
    if (const std::optional<QString> text = asText(args.at(i)))
        return *text;
    badArgument(member, i, QStringLiteral("ein Text"));
}

// Takes an integer, or text holding one after trimming. For example, " 12 " gives 12, while "12a"
// and "" both fail.
qint64 integerArg(const QString& member, const QVariantList& args, int i)
{
    const QVariant& v = args.at(i);
    if (isInteger(v))
        return v.toLongLong();
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        const qint64 n = v.toString().trimmed().toLongLong(&ok);
        if (ok)
            return n;
    }
    badArgument(member, i, QStringLiteral("eine ganze Zahl"));
}

// A date, or the empty text (or nothing) for no date.
QDate optionalDateArg(const QString& member, const QVariantList& args, int i)
{
    const QVariant& v = args.at(i);
    if (v.typeId() == QMetaType::QDate)
        return v.toDate();
    // An invalid QDate stands for no date; selectDocuments then binds the empty text for it.
    if (!v.isValid() || (v.typeId() == QMetaType::QString && v.toString().isEmpty()))
        return {};
    badArgument(member, i, QStringLiteral("ein Datum oder der leere Text"));
}

// Refuses arguments that are not what the member takes, in number or kind (7).
void checkArguments(const ServerClasses::Member& m, const QVariantList& args)
{
    using Arg = ServerClasses::Member::Arg;
    const QString name = m.name;
    // With four arguments of which one is optional, between 3 and 4 are accepted.
    const qsizetype required = m.args.size() - m.optionalArgs;
    // Both too few and too many end in expectCount, which then always throws because the size
    // differs from required.
    if (args.size() < required || args.size() > m.args.size())
        expectCount(name, args, int(required));
    // Only the arguments given are checked; optional ones that are left out are not looked at.
    for (int i = 0; i < args.size(); ++i) {
        switch (m.args.at(i)) {
        case Arg::Text:
            textArg(name, args, i);
            break;
        // A key must be text proper; an integer is refused here, although textArg alone would
        // accept it.
        case Arg::Key:
            if (isInteger(args.at(i)))
                badArgument(name, i, QStringLiteral("ein Text"));
            textArg(name, args, i);
            break;
        case Arg::Integer:
            integerArg(name, args, i);
            break;
        // It must be an actual QDate; neither empty text nor a missing value is allowed, unlike
        // OptionalDate.
        case Arg::Date:
            if (args.at(i).typeId() != QMetaType::QDate)
                badArgument(name, i, QStringLiteral("ein Datum"));
            break;
        case Arg::OptionalDate:
            optionalDateArg(name, args, i);
            break;
        }
    }
}

// Splits at commas, trims each part and keeps the first occurrence in order. For example, "LS,
// RE,,LS" gives ["LS","RE"].
QStringList documentTypes(const QString& member, const QString& text)
{
    QStringList types;
    for (const QString& part : text.split(QLatin1Char(','))) {
        const QString type = part.trimmed();
        if (!type.isEmpty() && !types.contains(type))
            types.append(type);
    }
    if (types.size() > kMaxDocumentTypes)
        throw ServerError(Wire::Error::InvalidValue,
                          QStringLiteral("%1: zu viele Belegarten").arg(member));
    return types;
}

// For example, 3 gives "?,?,?" and 0 gives ""; callers return early on an empty type list, so an
// empty IN list is never built.
QString placeholders(qsizetype count)
{
    QStringList marks(count, QStringLiteral("?"));
    return marks.join(QLatin1Char(','));
}

// Appends an ISO date ("YYYY-MM-DD") as the server writes it; anything else as it is.
void appendDateText(QString& text, QStringView isoDate)
{
    // Only the length is checked. A ten-character "YYYY-MM-DD" becomes "DD.MM.YYYY"; any other
    // length is appended unchanged.
    if (isoDate.size() != 10) {
        text += isoDate;
        return;
    }
    text += isoDate.mid(8, 2);
    text += u'.';
    text += isoDate.mid(5, 2);
    text += u'.';
    text += isoDate.left(4);
}

// Document selection shared by "ListeLkw" and "listelkwtmp".
RowReader selectDocuments(QSqlDatabase& db, const QString& company, const QDate& from,
                          const QStringList& types, bool onlyWithoutTruck)
{
    // Type, number, date; with all documents also the truck's description and key
    // (documents without a truck have neither: no join for them).
    const QString truck = onlyWithoutTruck
                              ? QString()
                              : QStringLiteral(", %1, %2")
                                    .arg(SqlDialect::readText(db, QStringLiteral("t.description")),
                                         SqlDialect::readText(db, QStringLiteral("d.truck_key")));
    // Without a truck there is nothing to join, so only the documents table is read.
    const QString tables =
        onlyWithoutTruck
            ? QStringLiteral("documents d")
            : QStringLiteral("documents d LEFT JOIN trucks t"
                             "  ON t.company = d.company AND t.truck_key = d.truck_key");
    // The multi-argument arg fills %1 to %5 in one pass, so text put in for one marker is not
    // scanned again. The result columns are 0 type, 1 number and 2 date, plus 3 description and 4
    // truck key when trucks are included; callers read them by these indexes.
    const QString sql =
        QStringLiteral("SELECT %3, d.doc_number, d.doc_date%4"
                       " FROM %5"
                       " WHERE d.company = ? AND d.doc_date >= ?%1"
                       "  AND d.doc_type IN (%2)"
                       " ORDER BY d.doc_date, d.doc_type, d.doc_number")
            .arg(onlyWithoutTruck ? QStringLiteral(" AND d.truck_key IS NULL") : QString(),
                 placeholders(types.size()), SqlDialect::readText(db, QStringLiteral("d.doc_type")),
                 truck, tables);
    // The values follow the order of the "?" marks: company, the from date (empty text when none
    // was given), then each type.
    const QStringList values =
        QStringList{company, from.isValid() ? from.toString(Qt::ISODate) : QStringLiteral("")} +
        types;
    return RowReader(db, sql, values);
}

// One "setlkwnr" call: the document, the truck asked for ("" for none), the
// truck the client expects the document to have (NULL without the fifth
// argument), and the time and user its history row records.
struct Assignment {
    // The parts come from setlkwnr: company and truck are its arguments, and type and number are
    // split out of its document key.
    QString company;
    QString type;
    qint64 number = 0;
    QDate date;
    QString truck;
    // A NULL string without the fifth argument, which turns off the AlreadySo and Changed checks
    // in the verdict.
    QVariant expected;
    // UTC in ISO form with milliseconds, written into the history row.
    QString changedAt;
    QString personal;
};

// What the call finds, decided by one SELECT on either database.
enum class Outcome { Change, UnknownDocument, WrongDate, AlreadySo, Changed, UnknownTruck };

// The default outcome is UnknownDocument, and readVerdict returns this default when the SELECT
// yields no row.
struct Verdict {
    Outcome outcome = Outcome::UnknownDocument;
    QString storedDate;
    QVariant oldTruck; // NULL for none
    QString oldDescription;
};

// The WITH part of that SELECT: the call's values once, by name ("arg"), the
// document ("doc"; locked on PostgreSQL, so that of two saves of one document
// the second one decides on the truck the first one stored), and "verdict":
// the Outcome and the document's truck before the call.
QString verdictWith(const QSqlDatabase& db)
{
    // The arguments are cast to fixed types so both databases see the same placeholders. The CASE
    // branches are tried in order: a date mismatch wins first, then AlreadySo (current truck, NULL
    // counted as "", equals the requested one), then Changed (current truck differs from
    // expected), then an unknown non-empty truck. For example, a document with truck A, request B
    // and expected A gives Change; if another client has already set C, it gives Changed. Since
    // FROM arg, doc is empty for a missing document, no row at all means UnknownDocument.
    return QStringLiteral(
               "WITH arg (company, doc_type, doc_number, doc_date, truck, expected,"
               "  changed_at, personal) AS ("
               "  SELECT CAST(? AS TEXT), CAST(? AS TEXT), CAST(? AS BIGINT), CAST(? AS TEXT),"
               "   CAST(? AS TEXT), CAST(? AS TEXT), CAST(? AS TEXT), CAST(? AS TEXT)),"
               " doc AS (SELECT d.doc_date, d.truck_key FROM arg JOIN documents d"
               "  ON d.company = arg.company AND d.doc_type = arg.doc_type"
               "  AND d.doc_number = arg.doc_number%1),"
               " verdict AS (SELECT arg.*, doc.doc_date AS stored_date, doc.truck_key AS old_truck,"
               "  (SELECT t.description FROM trucks t"
               "   WHERE t.company = arg.company AND t.truck_key = doc.truck_key)"
               "   AS old_description,"
               "  CASE WHEN doc.doc_date <> arg.doc_date THEN %2"
               "   WHEN arg.expected IS NOT NULL AND COALESCE(doc.truck_key, '') = arg.truck"
               "    THEN %3"
               "   WHEN arg.expected IS NOT NULL AND COALESCE(doc.truck_key, '') <> arg.expected"
               "    THEN %4"
               "   WHEN arg.truck <> '' AND NOT EXISTS (SELECT 1 FROM trucks t"
               "    WHERE t.company = arg.company AND t.truck_key = arg.truck) THEN %5"
               "   ELSE %6 END AS outcome"
               "  FROM arg, doc)")
        .arg(SqlDialect::lockRows(db))
        .arg(int(Outcome::WrongDate))
        .arg(int(Outcome::AlreadySo))
        .arg(int(Outcome::Changed))
        .arg(int(Outcome::UnknownTruck))
        .arg(int(Outcome::Change));
}

// The verdict's row, none for an unknown document.
QString verdictSelect(const QSqlDatabase& db)
{
    // The column order is outcome, stored_date, old_truck, old_description, which is the order
    // readVerdict reads them in.
    return QStringLiteral(" SELECT outcome, stored_date, %1, %2 FROM verdict")
        .arg(SqlDialect::readText(db, QStringLiteral("old_truck")),
             SqlDialect::readText(db, QStringLiteral("old_description")));
}

// The order must match the eight casts in verdictWith's arg; the date is bound as ISO text and a
// NULL expected as NULL.
void bindArg(QSqlQuery& query, const Assignment& a)
{
    const QVariantList values{a.company, a.type,     a.number,    a.date.toString(Qt::ISODate),
                              a.truck,   a.expected, a.changedAt, a.personal};
    for (qsizetype i = 0; i < values.size(); ++i)
        query.bindValue(int(i), values.at(i));
}

// old_truck stays NULL when the document had no truck, and changedText then reports that no truck
// is assigned.
Verdict readVerdict(QSqlQuery& query)
{
    if (!query.next())
        return {};
    return {Outcome(query.value(0).toInt()), query.value(1).toString(),
            SqlDialect::textValue(query.value(2)),
            SevenBit::toDisplay(SqlDialect::textValue(query.value(3)).toString())};
}

// The statement kept in slot, prepared from sql() on its first use, bound by
// bind and run. Kept, it is not parsed again for each call (and on PostgreSQL costs no
// PREPARE and DEALLOCATE round trips); one that failed is prepared afresh next
// time, for the connection may be a new one by then.
QSqlQuery& runKept(std::unique_ptr<QSqlQuery>& slot, QSqlDatabase& db,
                   const std::function<QString()>& sql, const std::function<void(QSqlQuery&)>& bind)
{
    // sql() is only called when nothing is kept yet, so the text is built once per slot.
    if (!slot) {
        auto query = std::make_unique<QSqlQuery>(db);
        // A failed prepare throws before the slot is filled, so the next call prepares it again.
        if (!query->prepare(sql()))
            throwStorageError(query->lastError());
        slot = std::move(query);
    }
    bind(*slot);
    try {
        execOrThrow(*slot);
    } catch (const ServerError&) {
        slot.reset();
        throw;
    }
    // The kept query still holds its result; the caller reads it before the slot is run again.
    return *slot;
}

// PostgreSQL: one statement, one round trip to the database. It decides under
// the document's row lock and, for a change, updates the document and writes
// the history row. It commits by itself, or belongs to the transaction already
// open on the connection; a refusal changes nothing and is no error to the
// database, so an open transaction goes on.
Verdict assignOnPostgres(QSqlDatabase& db, std::unique_ptr<QSqlQuery>& statement,
                         const Assignment& a)
{
    // Uses the same slot as SQLite's decide, which works because a connection is only ever one of
    // the two databases. The UPDATE and INSERT parts act only when the verdict is Change.
    // PostgreSQL runs data-modifying WITH parts even though the final SELECT never refers to them.
    // NULLIF stores an empty truck as NULL.
    const auto sql = [&] {
        return verdictWith(db) +
               QStringLiteral(", changed AS (UPDATE documents d SET truck_key = NULLIF(v.truck, '')"
                              "  FROM verdict v WHERE v.outcome = %1 AND d.company = v.company"
                              "  AND d.doc_type = v.doc_type AND d.doc_number = v.doc_number),"
                              " recorded AS (INSERT INTO assignment_history"
                              "  (changed_at, personal, company, doc_type, doc_number, old_truck,"
                              "   new_truck)"
                              "  SELECT changed_at, personal, company, doc_type, doc_number,"
                              "   old_truck, NULLIF(truck, '') FROM verdict WHERE outcome = %1)")
                   .arg(int(Outcome::Change)) +
               verdictSelect(db);
    };
    // The verdict row comes back whatever was decided, so a refusal is read like a change.
    QSqlQuery& query = runKept(statement, db, sql, [&](QSqlQuery& q) { bindArg(q, a); });
    return readVerdict(query);
}

// SQLite, in the server's process: the verdict, the change and its history
// row in one transaction.
Verdict assignOnSqlite(QSqlDatabase& db, AssignmentStatements& statements, const Assignment& a)
{
    // The decision, the update and the history row share this transaction, so no other write can
    // slip in between them.
    WriteTransaction transaction(db);
    QSqlQuery& decision = runKept(
        statements.decide, db, [&] { return verdictWith(db) + verdictSelect(db); },
        [&](QSqlQuery& q) { bindArg(q, a); });
    const Verdict verdict = readVerdict(decision);
    // Its read ends here, not with the next call.
    decision.finish();
    // A refusal returns before anything is written and without a commit.
    if (verdict.outcome != Outcome::Change)
        return verdict;
    // An empty truck is stored as a NULL string, as NULLIF does on PostgreSQL.
    const QVariant newTruck =
        a.truck.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(a.truck);
    runKept(
        statements.update, db,
        [] {
            return QStringLiteral("UPDATE documents SET truck_key = ?"
                                  " WHERE company = ? AND doc_type = ? AND doc_number = ?");
        },
        [&](QSqlQuery& q) {
            q.bindValue(0, newTruck);
            q.bindValue(1, a.company);
            q.bindValue(2, a.type);
            q.bindValue(3, a.number);
        });
    runKept(
        statements.record, db,
        [] {
            return QStringLiteral("INSERT INTO assignment_history (changed_at, personal,"
                                  " company, doc_type, doc_number, old_truck, new_truck)"
                                  " VALUES (?, ?, ?, ?, ?, ?, ?)");
        },
        [&](QSqlQuery& q) {
            // The order must match the column list in the INSERT; old_truck is the truck that the
            // verdict found before the change.
            const QVariantList values{a.changedAt, a.personal,       a.company, a.type,
                                      a.number,    verdict.oldTruck, newTruck};
            for (qsizetype i = 0; i < values.size(); ++i)
                q.bindValue(int(i), values.at(i));
        });
    transaction.commit();
    return verdict;
}

// What "setlkwnr" says when the document's truck is no longer the one the
// client expected: the document and the truck it has now, as a dispatcher
// knows it.
QString changedText(const QString& key, const QString& truck, const QString& description)
{
    // A NULL old truck arrives here as empty text, so it gives the first wording.
    if (truck.isEmpty())
        return QStringLiteral("%1: inzwischen kein LKW zugeordnet").arg(key);
    if (description.isEmpty())
        return QStringLiteral("%1: inzwischen LKW %2 zugeordnet").arg(key, truck);
    return QStringLiteral("%1: inzwischen LKW %2 (%3) zugeordnet").arg(key, truck, description);
}

// The document key as the client shows it: type, two blanks, the number with
// leading zeros to at least eight digits.
std::pair<QString, qint64> documentKey(const QString& key)
{
    // A type without blanks, exactly two blanks, then 8 to 18 digits; 18 digits always fit in a
    // qint64. For example, "LS  00001234" gives ("LS", 1234).
    static const QRegularExpression keyPattern(QStringLiteral("^([^ ]+)  ([0-9]{8,18})$"));
    const QRegularExpressionMatch match = keyPattern.match(key);
    if (!match.hasMatch())
        throw ServerError(Wire::Error::InvalidValue,
                          QStringLiteral("Ungültiger Belegschlüssel \"%1\"").arg(key));
    return {match.captured(1), match.captured(2).toLongLong()};
}

// For number-keyed classes company stays empty and key holds a qint64; otherwise key holds the
// text after "||".
struct ObjectId {
    QString company;
    QVariant key;
};

// Every malformed id is reported as NotFound, the same as an id that is well formed but missing.
ObjectId parseId(const QString& className, const StoredClass& cls, const QString& id)
{
    const auto notFound = [&] {
        return ServerError(
            Wire::Error::NotFound,
            QStringLiteral("Objekt %1 mit der Id \"%2\" existiert nicht").arg(className, id));
    };
    if (cls.companyKeyed) {
        // Splits at the first "||". bar <= 0 refuses an empty company and bar + 2 >= size refuses
        // an empty key, so "01||X" is accepted but "||X" and "01||" are not.
        const qsizetype bar = id.indexOf(QLatin1String("||"));
        if (bar <= 0 || bar + 2 >= id.size())
            throw notFound();
        return {id.left(bar), id.mid(bar + 2)};
    }
    bool ok = false;
    const qint64 number = id.toLongLong(&ok);
    // Negative numbers are refused, and so are ids with surrounding blanks such as " 12", because
    // the untrimmed text must equal the trimmed text.
    if (!ok || number < 0 || id.trimmed() != id)
        throw notFound();
    return {QString(), number};
}

// Table and column names come from storedClasses() only; the bound values follow in the order that
// bindId adds them.
QString whereClause(const StoredClass& cls)
{
    return cls.companyKeyed ? QStringLiteral(" WHERE company = ? AND %1 = ?").arg(cls.keyColumn)
                            : QStringLiteral(" WHERE %1 = ?").arg(cls.keyColumn);
}

void bindId(QSqlQuery& query, const StoredClass& cls, const ObjectId& oid)
{
    if (cls.companyKeyed)
        query.addBindValue(oid.company);
    query.addBindValue(oid.key);
}

// A class without a stored table is reported as an unknown member, not as an unknown object.
const StoredClass& storedClass(const QString& className)
{
    const auto it = storedClasses().constFind(className);
    if (it == storedClasses().constEnd())
        throw ServerError(
            Wire::Error::UnknownMember,
            QStringLiteral("Klasse %1 hat keine gespeicherten Objekte").arg(className));
    return *it;
}
} // namespace

ServerClasses::ServerClasses(QSqlDatabase& db, SessionState& state, const PasswordHash& passwords,
                             CheckOrigin origin)
    : m_db(db), m_state(state), m_passwords(passwords), m_origin(std::move(origin))
{
}

// Gives the company that a request would act on, or nothing when it names none. It reads the value
// as the member itself would, so an integer first argument such as 1 is seen as "1". An id that
// cannot be parsed yields nothing instead of throwing.
std::optional<QString> ServerClasses::companyOf(const Member& member, const QString& className,
                                                const QString& id, const QVariantList& args)
{
    // Read as the member reads it, so that no form of it gets past the check.
    switch (member.company) {
    case Member::Company::None:
        return std::nullopt;
    case Member::Company::FirstArgument:
        return args.isEmpty() ? std::nullopt : asText(args.first());
    case Member::Company::ObjectId: {
        const auto cls = storedClasses().constFind(className);
        if (cls == storedClasses().constEnd() || !cls->companyKeyed)
            return std::nullopt;
        try {
            return parseId(className, *cls, id).company;
        } catch (const ServerError&) {
            return std::nullopt;
        }
    }
    }
    return std::nullopt;
}

// Same conversion as appendDateText, but returns a new string.
QString ServerClasses::dateText(const QString& isoDate)
{
    if (isoDate.size() != 10)
        return isoDate;
    QString text;
    appendDateText(text, isoDate);
    return text;
}

// The arguments are checked before the call, so member functions may read them without checking
// their kinds again.
QVariant ServerClasses::invoke(const QString& className, const QString& method,
                               const QVariantList& args)
{
    const Member& m = member(Member::Kind::Invoke, className, method);
    checkArguments(m, args);
    return (this->*m.method)(args);
}

// As invoke, but for members that return rows.
ServerClasses::Rows ServerClasses::query(const QString& className, const QString& queryName,
                                         const QVariantList& args)
{
    const Member& m = member(Member::Kind::Query, className, queryName);
    checkArguments(m, args);
    return (this->*m.query)(args);
}

// The lookup only checks that the class allows opening. Integer columns are read raw and text
// columns through readText; result column i belongs to property i. Only the first row is read.
QVariantMap ServerClasses::open(const QString& className, const QString& id)
{
    member(Member::Kind::Open, className, {});
    const StoredClass& cls = storedClass(className);
    const ObjectId oid = parseId(className, cls, id);
    QStringList columns;
    for (const PropertyDef& p : cls.properties)
        columns.append(p.integer ? p.column : SqlDialect::readText(m_db, p.column));
    QSqlQuery query(m_db);
    query.prepare(
        QStringLiteral("SELECT %1 FROM %2").arg(columns.join(QLatin1Char(',')), cls.table) +
        whereClause(cls));
    bindId(query, cls, oid);
    execOrThrow(query);
    if (!query.next())
        throw ServerError(
            Wire::Error::NotFound,
            QStringLiteral("Objekt %1 mit der Id \"%2\" existiert nicht").arg(className, id));
    QVariantMap properties;
    for (int i = 0; i < cls.properties.size(); ++i) {
        const PropertyDef& p = cls.properties.at(i);
        properties.insert(p.name, p.integer ? QVariant(query.value(i).toLongLong())
                                            : SqlDialect::textValue(query.value(i)));
    }
    return properties;
}

// The order decides which error comes first: an unknown member, then a class without storage, then
// a missing object (open throws NotFound), and only then the arguments.
QVariant ServerClasses::call(const QString& className, const QString& id, const QString& method,
                             const QVariantList& args)
{
    const Member& m = member(Member::Kind::Call, className, method);
    storedClass(className);
    open(className, id); // an unknown id is an error for every member
    checkArguments(m, args);
    return (this->*m.method)(args);
}

// All properties are checked before the transaction opens, so a bad one changes nothing. For
// example, 40000 for an integer property is refused. The existence check runs inside the
// transaction because an UPDATE of a missing row would quietly change nothing. With an empty map
// only that check runs. The SET values are bound first, then the id, in the order of the
// statement's marks.
void ServerClasses::save(const QString& className, const QString& id, const QVariantMap& properties)
{
    member(Member::Kind::Save, className, {});
    const StoredClass& cls = storedClass(className);
    const ObjectId oid = parseId(className, cls, id);
    QStringList assignments;
    QVariantList values;
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it) {
        const auto def = std::find_if(cls.properties.cbegin(), cls.properties.cend(),
                                      [&](const PropertyDef& p) { return p.name == it.key(); });
        if (def == cls.properties.cend())
            unknownMember(className, it.key());
        if (def->readOnly)
            throw ServerError(Wire::Error::InvalidValue,
                              QStringLiteral("Eigenschaft %1 von %2 kann nicht geändert werden")
                                  .arg(it.key(), className));
        const QVariantList single{it.value()};
        if (def->integer) {
            const qint64 value = integerArg(it.key(), single, 0);
            if (value < -32768 || value > 32767)
                throw ServerError(Wire::Error::InvalidValue,
                                  QStringLiteral("Eigenschaft %1: %2 liegt außerhalb -32768..32767")
                                      .arg(it.key())
                                      .arg(value));
            values.append(value);
        } else {
            values.append(textArg(it.key(), single, 0));
        }
        assignments.append(def->column + QStringLiteral(" = ?"));
    }
    WriteTransaction transaction(m_db);
    QSqlQuery exists(m_db);
    exists.prepare(QStringLiteral("SELECT 1 FROM %1").arg(cls.table) + whereClause(cls));
    bindId(exists, cls, oid);
    execOrThrow(exists);
    if (!exists.next())
        throw ServerError(
            Wire::Error::NotFound,
            QStringLiteral("Objekt %1 mit der Id \"%2\" existiert nicht").arg(className, id));
    if (!assignments.isEmpty()) {
        QSqlQuery update(m_db);
        update.prepare(
            QStringLiteral("UPDATE %1 SET %2").arg(cls.table, assignments.join(QLatin1Char(','))) +
            whereClause(cls));
        for (const QVariant& v : values)
            update.addBindValue(v);
        bindId(update, cls, oid);
        execOrThrow(update);
    }
    transaction.commit();
}

// Members that return nothing point here.
QVariant ServerClasses::nothing(const QVariantList&)
{
    return {};
}

// The display form of a stored text, for the conversion methods of stored objects.
QVariant ServerClasses::displayForm(const QVariantList& args)
{
    return SevenBit::toDisplay(textArg(QString(), args, 0));
}

// The arguments are company, document key, truck ("" for none), document date and, optionally, the
// expected truck. Change and AlreadySo both answer 1; every other outcome throws.
QVariant ServerClasses::setlkwnr(const QVariantList& args)
{
    const QString member = Wire::Member::setlkwnr;
    // A fifth argument, the truck the client believes the document has, makes
    // the change conditional.
    Assignment a;
    a.company = textArg(member, args, 0);
    const QString key = textArg(member, args, 1);
    a.truck = textArg(member, args, 2);
    a.date = args.at(3).toDate();
    // A NULL string, not "", so that the verdict sees no expectation.
    a.expected = args.size() == 5 ? QVariant(textArg(member, args, 4))
                                  : QVariant(QMetaType(QMetaType::QString));
    std::tie(a.type, a.number) = documentKey(key);
    a.changedAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    // Whose password check signed the connection on, not what the client says it is.
    a.personal = m_state.user.isNull() ? QStringLiteral("") : m_state.user;

    // Each branch passes its own slot, so a prepared statement is only ever reused on the same
    // kind of database.
    const Verdict verdict = SqlDialect::isPostgres(m_db)
                                ? assignOnPostgres(m_db, m_assignment.decide, a)
                                : assignOnSqlite(m_db, m_assignment, a);
    switch (verdict.outcome) {
    case Outcome::Change:
        break;
    case Outcome::AlreadySo:
        // A colleague chose the same truck, or this very change was stored
        // before its answer was lost. Nothing to change, nothing to refuse.
        break;
    case Outcome::UnknownDocument:
        throw ServerError(
            Wire::Error::NotFound,
            QStringLiteral("Beleg \"%1\" der Firma %2 existiert nicht").arg(key, a.company));
    case Outcome::WrongDate:
        // The stored date is shown through dateText, the requested one as dd.MM.yyyy.
        throw ServerError(Wire::Error::InvalidValue,
                          QStringLiteral("Beleg \"%1\" hat das Datum %2, nicht %3")
                              .arg(key, dateText(verdict.storedDate),
                                   a.date.toString(QStringLiteral("dd.MM.yyyy"))));
    case Outcome::Changed:
        throw ServerError(Wire::Error::Changed,
                          changedText(key, verdict.oldTruck.toString(), verdict.oldDescription));
    case Outcome::UnknownTruck:
        throw ServerError(
            Wire::Error::NotFound,
            QStringLiteral("LKW \"%1\" der Firma %2 existiert nicht").arg(a.truck, a.company));
    }
    return qint64(1);
}

// The records are kept in the session and only their id is returned; liste reads them back. Even
// an empty type list stores an empty list under a new id.
QVariant ServerClasses::listelkwtmp(const QVariantList& args)
{
    const QString member = Wire::Member::listelkwtmp;
    const QString company = textArg(member, args, 0);
    const QDate from = optionalDateArg(member, args, 1);
    const QStringList types = documentTypes(member, textArg(member, args, 2));

    QStringList records;
    if (!types.isEmpty()) {
        RowReader rows = selectDocuments(m_db, company, from, types, false);
        // Fields are joined by this tick in the order type, number, date, description, truck key.
        const QChar tick(0x60);
        while (rows.next()) {
            // Built in place: a list has a hundred thousand of them.
            QString record;
            record.reserve(64);
            rows.appendText(record, 0);
            record += tick;
            rows.appendNumber(record, 1);
            record += tick;
            appendDateText(record, rows.plain(2));
            record += tick;
            // Only the description, from this offset on, is converted to its display form.
            const qsizetype description = record.size();
            rows.appendText(record, 3);
            SevenBit::convertToDisplay(record, description);
            record += tick;
            rows.appendText(record, 4);
            records.append(record);
        }
    }
    // Entries at begin() are dropped until there is room below kMaxLists, so an id that was handed
    // out earlier can vanish before liste reads it.
    while (m_state.lists.size() >= SessionState::kMaxLists)
        m_state.lists.erase(m_state.lists.begin());
    // Ids come from a counter in the session, so each new list gets a new one.
    const qint64 id = m_state.nextListId++;
    m_state.lists.insert(id, records);
    return id;
}

QVariant ServerClasses::xecute(const QVariantList& args)
{
    const QString member = Wire::Member::Xecute;
    // Before the sign-on only the "WJ" value can be read, and no global set.
    SqlGlobals globals(m_db, !m_state.signedOn);
    // Signed on, the local variables may use the session's own byte limit; before sign-on the
    // kBeforeSignOn limits apply. The locals live in m_state and so persist across calls.
    const Interpreter::Limits limits =
        m_state.signedOn ? Interpreter::Limits{m_state.localsBytes, Interpreter::kSignedOn.work}
                         : Interpreter::kBeforeSignOn;
    Interpreter interpreter(&m_state.locals, &globals, limits);
    try {
        return interpreter.execute(textArg(member, args, 0));
    } catch (const Interpreter::Error& error) {
        // An interpreter error becomes a Command error carrying the interpreter's text.
        throw ServerError(Wire::Error::Command, error.text());
    }
}

// Answers 1 for the right password and 0 for a wrong one; an unknown user throws NotFound. Only an
// active user ("J") is signed on, but an inactive one still gets 1.
QVariant ServerClasses::passwortPruefen(const QVariantList& args)
{
    const QString member = QStringLiteral("PasswortPruefen");
    // Repeats the count check because this member validates its own arguments.
    expectCount(member, args, 2);
    const QString id = textArg(member, args, 0);
    const QString password = textArg(member, args, 1);
    const StoredClass& cls = storedClass(kUser);
    const ObjectId oid = parseId(kUser, cls, id);
    const QString code = oid.key.toString();
    // Waits its turn: guesses are slowed per address and per user id.
    PasswordCheck check(m_origin, QStringLiteral("Benutzer \"%1\"").arg(id),
                        oid.company + QStringLiteral("||") + code);
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT password, aktiv FROM users") + whereClause(cls));
    bindId(query, cls, oid);
    execOrThrow(query);
    if (!query.next()) {
        check.fails(QStringLiteral("Benutzer unbekannt"));
        throw ServerError(
            Wire::Error::NotFound,
            QStringLiteral("Objekt %1 mit der Id \"%2\" existiert nicht").arg(kUser, id));
    }
    const QString stored = query.value(0).toString();
    const bool active = query.value(1).toString() == QLatin1String("J");
    // Ends the read before PasswordStore, which may write the new hash in upgrade.
    query.finish();
    PasswordStore passwords(m_db, m_passwords);
    const bool fits = passwords.matches(stored, oid.company, password);
    if (!fits) {
        check.fails(QStringLiteral("nicht angemeldet"));
        return qint64(0);
    }
    // A hash of the older form is replaced, now that the password is known.
    passwords.upgrade(oid.company, code, stored, password);
    // The right password of an active user signs the connection on, for good,
    // or on anew for that user (and company).
    if (active)
        m_state.signOn(oid.company, code);
    check.fits(active ? QStringLiteral("angemeldet")
                      : QStringLiteral("Benutzer nicht aktiv, nicht angemeldet"));
    return qint64(1);
}

// Rows are flattened row by row: key, description, key, description, and so on.
ServerClasses::Rows ServerClasses::parLkw(const QVariantList& args)
{
    const QString member = Wire::Member::ParLkw;
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT %1, %2 FROM trucks WHERE company = ? ORDER BY truck_key")
                      .arg(SqlDialect::readText(m_db, QStringLiteral("truck_key")),
                           SqlDialect::readText(m_db, QStringLiteral("description"))));
    query.addBindValue(textArg(member, args, 0));
    execOrThrow(query);
    Rows rows;
    rows.columns = 2;
    while (query.next()) {
        rows.values.append(SqlDialect::textValue(query.value(0)));
        rows.values.append(SqlDialect::textValue(query.value(1)));
    }
    return rows;
}

// Lists only documents without a truck, three values per row: type, number and display date.
ServerClasses::Rows ServerClasses::listeLkw(const QVariantList& args)
{
    const QString member = Wire::Member::ListeLkw;
    const QString company = textArg(member, args, 0);
    const QDate from = optionalDateArg(member, args, 1);
    const QStringList types = documentTypes(member, textArg(member, args, 2));
    Rows rows;
    rows.columns = 3;
    if (types.isEmpty())
        return rows;
    RowReader documents = selectDocuments(m_db, company, from, types, true);
    while (documents.next()) {
        rows.values.append(documents.text(0));
        rows.values.append(documents.number(1));
        rows.values.append(dateText(documents.plain(2)));
    }
    return rows;
}

// Newest first by id. A NULL personal, old or new truck is shown as "". changed_at is returned as
// stored.
ServerClasses::Rows ServerClasses::verlauf(const QVariantList& args)
{
    const QString member = Wire::Member::Verlauf;
    const QString company = textArg(member, args, 0);
    const auto [type, number] = documentKey(textArg(member, args, 1));
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT changed_at, %1, %2, %3 FROM assignment_history"
                                 " WHERE company = ? AND doc_type = ? AND doc_number = ?"
                                 " ORDER BY id DESC")
                      .arg(SqlDialect::readText(m_db, QStringLiteral("personal")),
                           SqlDialect::readText(m_db, QStringLiteral("old_truck")),
                           SqlDialect::readText(m_db, QStringLiteral("new_truck"))));
    query.addBindValue(company);
    query.addBindValue(type);
    query.addBindValue(number);
    execOrThrow(query);
    Rows rows;
    rows.columns = 4;
    while (query.next()) {
        rows.values.append(query.value(0).toString());
        for (int column = 1; column <= 3; ++column) {
            const QVariant value = SqlDialect::textValue(query.value(column));
            rows.values.append(value.isNull() ? QStringLiteral("") : value.toString());
        }
    }
    return rows;
}

// An id never handed out, or one already dropped, gives UnknownHandle.
ServerClasses::Rows ServerClasses::liste(const QVariantList& args)
{
    const QString member = Wire::Member::Liste;
    const qint64 id = integerArg(member, args, 0);
    const auto it = m_state.lists.constFind(id);
    if (it == m_state.lists.constEnd())
        throw ServerError(Wire::Error::UnknownHandle,
                          QStringLiteral("Liste %1 ist nicht (mehr) vorhanden").arg(id));
    Rows rows;
    rows.columns = 1;
    rows.values.reserve(it->size());
    for (const QString& record : *it)
        rows.values.append(record);
    return rows;
}

// Returns the codes of the company's users that have this password, sorted by code. An empty
// password returns no rows and is not paced.
ServerClasses::Rows ServerClasses::userViaPasswort(const QVariantList& args)
{
    const QString member = QStringLiteral("UserViaPasswort");
    expectCount(member, args, 3);
    const QString password = textArg(member, args, 0);
    const QString company = textArg(member, args, 1);
    textArg(member, args, 2); // present for compatibility, not used
    Rows rows;
    rows.columns = 1;
    if (password.isEmpty())
        return rows;
    // Waits its turn like PasswortPruefen: finding no one is a wrong password.
    PasswordCheck check(m_origin, QStringLiteral("Firma \"%1\" (UserViaPasswort)").arg(company),
                        QString());
    // One slow hash: every user of a company has the company's salt. Users
    // whose hash is still of the older form are found too.
    const QStringList forms = PasswordStore(m_db, m_passwords).lookupForms(company, password);
    QSqlQuery query(m_db);
    // One "?" per stored form that lookupForms returned, so hashes of both the older and the
    // current form can match.
    query.prepare(QStringLiteral("SELECT %1 FROM users WHERE company = ? AND password IN (%2)"
                                 " ORDER BY code")
                      .arg(SqlDialect::readText(m_db, QStringLiteral("code")),
                           QStringList(forms.size(), QStringLiteral("?")).join(QLatin1Char(','))));
    query.addBindValue(company);
    for (const QString& form : forms)
        query.addBindValue(form);
    execOrThrow(query);
    QStringList found;
    while (query.next()) {
        rows.values.append(SqlDialect::textValue(query.value(0)));
        found.append(rows.values.constLast().toString());
    }
    // Finding no user counts as a failed attempt for pacing.
    if (found.isEmpty())
        check.fails(QStringLiteral("kein Benutzer mit diesem Passwort"));
    else
        check.fits(QStringLiteral("gefunden: %1").arg(found.join(QStringLiteral(", "))));
    return rows;
}

// Gives id and name of every server of the given type, two values per row; the second argument is
// read only to check its kind.
ServerClasses::Rows ServerClasses::connStrg(const QVariantList& args)
{
    const QString member = Wire::Member::ConnStrg;
    const qint64 type = integerArg(member, args, 0);
    textArg(member, args, 1); // present for compatibility, not used
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT id, %1 FROM servers WHERE type = ? ORDER BY id")
                      .arg(SqlDialect::readText(m_db, QStringLiteral("name"))));
    query.addBindValue(type);
    execOrThrow(query);
    Rows rows;
    rows.columns = 2;
    while (query.next()) {
        rows.values.append(query.value(0).toLongLong());
        rows.values.append(SqlDialect::textValue(query.value(1)));
    }
    return rows;
}
