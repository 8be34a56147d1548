#include "session.h"

#include "servererror.h"

#include <errorresponse.h>
#include <messages.h>
#include <wirevalue.h>

#include <QCborArray>
#include <QSqlQuery>
#include <optional>

namespace
{
QString stringField(const QCborMap& request, QLatin1StringView key)
{
    const QCborValue v = request.value(key);
    if (!v.isString())
        throw ServerError(Wire::Error::Malformed,
                          QStringLiteral("Feld \"%1\" fehlt oder ist kein Text").arg(key));
    return v.toString();
}

qint64 integerField(const QCborMap& request, QLatin1StringView key)
{
    const QCborValue v = request.value(key);
    if (!v.isInteger())
        throw ServerError(Wire::Error::Malformed,
                          QStringLiteral("Feld \"%1\" fehlt oder ist keine ganze Zahl").arg(key));
    return v.toInteger();
}

QVariant toVariant(const QCborValue& value, const QString& where)
{
    const std::optional<QVariant> v = WireValue::toVariant(value);
    if (!v)
        throw ServerError(Wire::Error::Arguments,
                          QStringLiteral("%1: Wert dieses Typs wird nicht unterstützt").arg(where));
    return *v;
}

QVariantList argsField(const QCborMap& request)
{
    const QCborValue v = request.value(Wire::Key::Args);
    if (v.isUndefined())
        return {};
    if (!v.isArray())
        throw ServerError(Wire::Error::Malformed, QStringLiteral("Feld \"args\" ist keine Liste"));
    QVariantList list;
    const QCborArray array = v.toArray();
    for (qsizetype i = 0; i < array.size(); ++i)
        list.append(toVariant(array.at(i), QStringLiteral("Argument %1").arg(i + 1)));
    return list;
}

QCborValue toWire(const QVariant& value)
{
    const std::optional<QCborValue> v = WireValue::fromVariant(value);
    return v ? *v : QCborValue(QCborValue::Null);
}

QCborMap okResponse()
{
    QCborMap response;
    response.insert(Wire::Key::Ok, true);
    return response;
}

using Member = ServerClasses::Member;

// The kind of member an operation runs; none for the operations on no class.
std::optional<Member::Kind> memberKind(const QString& op)
{
    if (op == Wire::Op::Invoke)
        return Member::Kind::Invoke;
    if (op == Wire::Op::Query)
        return Member::Kind::Query;
    if (op == Wire::Op::Open)
        return Member::Kind::Open;
    if (op == Wire::Op::Call)
        return Member::Kind::Call;
    if (op == Wire::Op::Save)
        return Member::Kind::Save;
    return std::nullopt;
}

// The member a request names, read leniently: a field missing or of another
// type names none (and fails as malformed once the request is allowed to run).
const Member* requestedMember(Member::Kind kind, const QCborMap& request)
{
    const QString className = request.value(Wire::Key::ClassName).toString();
    QString name;
    if (kind == Member::Kind::Query)
        name = request.value(Wire::Key::Query).toString();
    else if (kind == Member::Kind::Invoke || kind == Member::Kind::Call)
        name = request.value(Wire::Key::Method).toString();
    return ServerClasses::findMember(kind, className, name);
}

ServerError notSignedOn()
{
    return ServerError(Wire::Error::NotSignedOn,
                       QStringLiteral("Nicht angemeldet: zuerst das Passwort prüfen lassen"
                                      " (PasswortPruefen)"));
}

// Memory a text takes in a result set or list, roughly.
qint64 textBytes(const QString& text)
{
    return 64 + 2 * text.size();
}

qint64 rowsBytes(const ServerClasses::Rows& rows)
{
    qint64 bytes = 0;
    for (const QVariant& value : rows.values)
        bytes += value.typeId() == QMetaType::QString ? textBytes(value.toString()) : 32;
    return bytes;
}

ServerError resultMemoryError()
{
    return ServerError(Wire::Error::ResultMemory,
                       QStringLiteral("Zu viele offene Ergebnisse auf dem Server: die Abfrage "
                                      "wurde abgelehnt. Bitte die Auswahl einschränken oder "
                                      "später noch einmal versuchen."));
}

// Size of a value on the wire at most, to keep batches below the message limit:
// a text takes at most three bytes per UTF-16 unit and a head of up to nine.
qint64 wireSize(const QVariant& value)
{
    return value.typeId() == QMetaType::QString ? 9 + 3 * value.toString().size() : 16;
}
} // namespace

Session::Session(const Storage& storage, qint64 maxMessageSize, ResultMemory* serverMemory,
                 qint64 clientResultMemory)
    : m_storage(storage), m_maxMessageSize(maxMessageSize), m_serverMemory(serverMemory),
      m_clientResultMemory(clientResultMemory)
{
}

Session::~Session()
{
    release(m_held);
    m_classes.reset();
    m_database.reset();
}

bool Session::hold(qint64 bytes)
{
    for (;;) {
        if (m_held + bytes <= m_clientResultMemory &&
            (!m_serverMemory || m_serverMemory->take(bytes))) {
            m_held += bytes;
            return true;
        }
        if (!dropLeastRecentSet())
            return false;
    }
}

void Session::release(qint64 bytes)
{
    m_held -= bytes;
    if (m_serverMemory)
        m_serverMemory->give(bytes);
}

bool Session::dropLeastRecentSet()
{
    if (m_resultSets.isEmpty())
        return false;
    auto oldest = m_resultSets.begin();
    for (auto it = m_resultSets.begin(); it != m_resultSets.end(); ++it) {
        if (it->lastUse < oldest->lastUse)
            oldest = it;
    }
    eraseSet(oldest);
    return true;
}

void Session::eraseSet(QHash<qint64, ResultSet>::iterator it)
{
    release(it->bytes);
    m_resultSets.erase(it);
}

void Session::holdLists()
{
    qint64 bytes = 0;
    for (const QStringList& list : std::as_const(m_state.lists)) {
        for (const QString& record : list)
            bytes += textBytes(record);
    }
    const qint64 grown = bytes - m_listsHeld;
    if (grown <= 0) {
        release(-grown);
        m_listsHeld = bytes;
        return;
    }
    if (!hold(grown)) {
        // The new list does not fit: it is not kept.
        m_state.lists.erase(std::prev(m_state.lists.end()));
        holdLists();
        throw resultMemoryError();
    }
    m_listsHeld = bytes;
}

QCborMap Session::handle(const QCborValue& request, bool* close)
{
    *close = false;
    const QCborMap map = request.toMap();
    const QCborValue id = map.value(Wire::Key::Id);
    QCborMap response;
    try {
        if (!request.isMap())
            throw ServerError(Wire::Error::Malformed,
                              QStringLiteral("Nachricht ist keine CBOR-Map"));
        if (!id.isInteger())
            throw ServerError(Wire::Error::Malformed,
                              QStringLiteral("Feld \"id\" fehlt oder ist keine ganze Zahl"));
        response = dispatch(stringField(map, Wire::Key::Op), map, close);
    } catch (const ServerError& error) {
        response = Wire::errorResponse(error.number(), error.text());
    } catch (const std::exception& error) {
        response = Wire::errorResponse(
            Wire::Error::Storage,
            QStringLiteral("Interner Fehler: %1").arg(QString::fromLocal8Bit(error.what())));
    }
    // A fatal error (the connection ends after it) answers no request: id 0.
    response.insert(Wire::Key::Id, id.isInteger() && !*close ? id.toInteger() : 0);
    // No frame above the maximum leaves the server either. A batch of rows that
    // stayed below its bound needs no trial encoding (the most costly answers).
    const qsizetype size = m_batchWithinBound ? 0 : response.toCborValue().toCbor().size();
    m_batchWithinBound = false;
    if (size > m_maxMessageSize) {
        QCborMap tooLarge = Wire::errorResponse(
            Wire::Error::TooLarge, QStringLiteral("Antwort zu groß (%1 Bytes, höchstens %2)")
                                       .arg(size)
                                       .arg(m_maxMessageSize));
        tooLarge.insert(Wire::Key::Id, response.value(Wire::Key::Id));
        // A result set whose handle the client never learns is not kept.
        const auto set = m_resultSets.find(response.value(Wire::Key::Handle).toInteger(0));
        if (set != m_resultSets.end())
            eraseSet(set);
        return tooLarge;
    }
    return response;
}

bool Session::joinsGroup(const QCborValue& request)
{
    const QCborMap map = request.toMap();
    if (map.value(Wire::Key::Op) != Wire::Op::Invoke || !map.value(Wire::Key::Id).isInteger())
        return false;
    const Member* member = requestedMember(Member::Kind::Invoke, map);
    return member && member->joinsGroup;
}

QList<QCborMap> Session::handleGroup(const QList<QCborValue>& requests, bool* close)
{
    QList<QCborMap> responses;
    *close = false;
    if (requests.size() < 2 || !isOpen() || !m_state.signedOn) {
        for (const QCborValue& request : requests) {
            responses.append(handle(request, close));
            if (*close)
                break;
        }
        return responses;
    }
    QSqlDatabase& db = m_database->db();
    try {
        // A savepoint costs PostgreSQL two round trips, and nearly every group
        // goes through whole: it runs first without them and is committed when
        // every call succeeded. At the first refused or failed call it is rolled
        // back and runs again, each call in a savepoint of its own, so that the
        // refusal changes nothing of the others. No answer has left before.
        for (const bool eachInSavepoint : {false, true}) {
            responses.clear();
            WriteTransaction transaction(db);
            bool refused = false;
            for (const QCborValue& request : requests) {
                std::optional<Savepoint> savepoint;
                if (eachInSavepoint)
                    savepoint.emplace(db);
                // Open and signed on, nothing here ends the connection.
                responses.append(handle(request, close));
                const bool ok = responses.last().value(Wire::Key::Ok).toBool();
                if (!savepoint && !ok) {
                    refused = true;
                    break;
                }
                if (savepoint)
                    ok ? savepoint->release() : savepoint->rollback();
            }
            if (!refused) {
                transaction.commit();
                break;
            }
        }
    } catch (const ServerError& error) {
        for (qsizetype i = 0; i < requests.size(); ++i) {
            if (i < responses.size() && !responses.at(i).value(Wire::Key::Ok).toBool())
                continue;
            QCborMap failed = Wire::errorResponse(error.number(), error.text());
            failed.insert(Wire::Key::Id, requests.at(i).toMap().value(Wire::Key::Id));
            if (i < responses.size())
                responses[i] = failed;
            else
                responses.append(failed);
        }
    }
    return responses;
}

QCborMap Session::dispatch(const QString& op, const QCborMap& request, bool* close)
{
    if (op == Wire::Op::Hello)
        return hello(request, close);
    if (!isOpen()) {
        *close = true;
        throw ServerError(Wire::Error::NoHello, QStringLiteral("Erst \"hello\", dann Anfragen"));
    }
    QCborMap response = okResponse();
    if (op == Wire::Op::Ping)
        return response;
    if (op == Wire::Op::Class) {
        const QString className = stringField(request, Wire::Key::ClassName);
        if (!ServerClasses::hasClass(className))
            throw ServerError(Wire::Error::UnknownClass,
                              QStringLiteral("Klasse \"%1\" existiert nicht").arg(className));
        return response;
    }
    // Result sets come only from queries this connection was allowed to run.
    if (op == Wire::Op::Fetch)
        return fetch(request);
    if (op == Wire::Op::Close) {
        const auto it = m_resultSets.find(integerField(request, Wire::Key::Handle));
        if (it == m_resultSets.end())
            throw ServerError(Wire::Error::UnknownHandle,
                              QStringLiteral("Ergebnismenge unbekannt"));
        eraseSet(it);
        return response;
    }
    // The gate: before the sign-on only the operations above and the members
    // that the member table opens to everyone; whatever it does not list, it refuses.
    const std::optional<Member::Kind> kind = memberKind(op);
    if (!kind) {
        if (!m_state.signedOn)
            throw notSignedOn();
        throw ServerError(Wire::Error::UnknownOp,
                          QStringLiteral("Unbekannte Anfrage \"%1\"").arg(op));
    }
    const Member* member = requestedMember(*kind, request);
    if (!m_state.signedOn && !(member && member->beforeSignOn))
        throw notSignedOn();

    const QString className = stringField(request, Wire::Key::ClassName);
    const bool onObject =
        *kind == Member::Kind::Open || *kind == Member::Kind::Call || *kind == Member::Kind::Save;
    const QString id = onObject ? stringField(request, Wire::Key::ObjectId) : QString();
    const QVariantList args = *kind == Member::Kind::Open || *kind == Member::Kind::Save
                                  ? QVariantList()
                                  : argsField(request);
    // Signed on, a connection works for its user's company. Another company's
    // data it gets only where the member is open to everyone, and then partly.
    bool partial = false;
    if (member) {
        const std::optional<QString> company =
            ServerClasses::companyOf(*member, className, id, args);
        const bool own = m_state.signedOn && (!company || *company == m_state.company);
        if (!own && !member->beforeSignOn)
            throw ServerError(Wire::Error::NotSignedOn,
                              QStringLiteral("Die Verbindung ist für Firma %1 angemeldet, nicht "
                                             "für Firma %2")
                                  .arg(m_state.company, *company));
        partial = !own && !member->partly.isEmpty();
    }

    if (*kind == Member::Kind::Query)
        return query(className, stringField(request, Wire::Key::Query), args, request);
    if (*kind == Member::Kind::Invoke) {
        const qint64 nextList = m_state.nextListId;
        const QVariant value =
            m_classes->invoke(className, stringField(request, Wire::Key::Method), args);
        if (m_state.nextListId != nextList)
            holdLists();
        response.insert(Wire::Key::Value, toWire(value));
        return response;
    }
    if (*kind == Member::Kind::Open) {
        const QVariantMap props = m_classes->open(className, id);
        // A partial object (a user before the sign-on, or of another company)
        // tells only what the sign-on needs; the client opens it again for the rest.
        QCborMap wireProps;
        for (auto it = props.constBegin(); it != props.constEnd(); ++it) {
            if (!partial || it.key() == member->partly)
                wireProps.insert(it.key(), toWire(it.value()));
        }
        response.insert(Wire::Key::Props, wireProps);
        if (partial)
            response.insert(Wire::Key::Partial, true);
        return response;
    }
    if (*kind == Member::Kind::Call) {
        const QVariant value =
            m_classes->call(className, id, stringField(request, Wire::Key::Method), args);
        response.insert(Wire::Key::Value, toWire(value));
        return response;
    }
    // Save: the changed properties.
    const QCborValue props = request.value(Wire::Key::Props);
    if (!props.isMap())
        throw ServerError(Wire::Error::Malformed, QStringLiteral("Feld \"props\" ist keine Map"));
    QVariantMap values;
    const QCborMap map = props.toMap();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        if (!it.key().isString())
            throw ServerError(Wire::Error::Malformed,
                              QStringLiteral("Eigenschaftsnamen müssen Texte sein"));
        values.insert(it.key().toString(), toVariant(it.value(), it.key().toString()));
    }
    m_classes->save(className, id, values);
    return response;
}

QCborMap Session::hello(const QCborMap& request, bool* close)
{
    // A failed hello ends the connection: the client has nothing to go on with.
    *close = true;
    if (isOpen())
        throw ServerError(Wire::Error::Malformed,
                          QStringLiteral("\"hello\" nur einmal je Verbindung"));
    const qint64 version = integerField(request, Wire::Key::Version);
    if (version != Wire::kProtocolVersion)
        throw ServerError(Wire::Error::Version,
                          QStringLiteral("Protokollversion %1 wird nicht unterstützt (Server: %2)")
                              .arg(version)
                              .arg(Wire::kProtocolVersion));
    const QString ns = stringField(request, Wire::Key::Namespace);
    QString error;
    bool missing = false;
    m_database = m_storage.open(ns, &error, &missing);
    if (missing)
        throw ServerError(Wire::Error::UnknownNamespace,
                          QStringLiteral("Namespace \"%1\" existiert nicht").arg(ns));
    if (!m_database)
        throw ServerError(
            Wire::Error::Storage,
            QStringLiteral("Namespace \"%1\" kann nicht geöffnet werden: %2").arg(ns, error));
    m_namespace = Storage::canonicalNamespace(ns);
    m_origin.ns = m_namespace;
    m_classes = std::make_unique<ServerClasses>(m_database->db(), m_state, m_database->passwords(),
                                                m_origin);
    *close = false;
    QCborMap response = okResponse();
    response.insert(Wire::Key::Version, Wire::kProtocolVersion);
    response.insert(Wire::Key::Server, QStringLiteral("dorvanel-server"));
    response.insert(Wire::Key::Namespace, m_namespace);
    return response;
}

bool Session::userStillActive()
{
    if (!isOpen() || !m_state.signedOn)
        return true;
    QSqlQuery query(m_database->db());
    query.prepare(QStringLiteral("SELECT aktiv FROM users WHERE company = ? AND code = ?"));
    query.addBindValue(m_state.company);
    query.addBindValue(m_state.user);
    try {
        execOrThrow(query);
    } catch (const ServerError&) {
        return true;
    }
    return query.next() && query.value(0).toString() == QLatin1String("J");
}

QString Session::signedOnUser() const
{
    return m_state.company + QStringLiteral("||") + m_state.user;
}

QCborMap Session::query(const QString& className, const QString& queryName,
                        const QVariantList& args, const QCborMap& request)
{
    int batch = Wire::kDefaultBatchRows;
    if (request.contains(Wire::Key::Batch))
        batch = int(qBound(qint64(1), integerField(request, Wire::Key::Batch),
                           qint64(Wire::kMaxBatchRows)));

    ResultSet set;
    set.rows =
        std::make_shared<const ServerClasses::Rows>(m_classes->query(className, queryName, args));
    QCborMap response = okResponse();
    response.insert(Wire::Key::Columns, set.rows->columns);
    if (!nextBatch(set, batch, &response))
        return response;

    // Rows remain: keep the result set, dropping the least recently used one,
    // and more of them while it would not fit the memory bounds otherwise.
    if (m_resultSets.size() >= kMaxResultSets)
        dropLeastRecentSet();
    set.bytes = rowsBytes(*set.rows);
    if (!hold(set.bytes))
        throw resultMemoryError();
    const qint64 handle = m_nextHandle++;
    set.lastUse = ++m_useCounter;
    m_resultSets.insert(handle, set);
    response.insert(Wire::Key::Handle, handle);
    return response;
}

QCborMap Session::fetch(const QCborMap& request)
{
    const qint64 handle = integerField(request, Wire::Key::Handle);
    int batch = Wire::kDefaultBatchRows;
    if (request.contains(Wire::Key::Batch))
        batch = int(qBound(qint64(1), integerField(request, Wire::Key::Batch),
                           qint64(Wire::kMaxBatchRows)));
    const auto it = m_resultSets.find(handle);
    if (it == m_resultSets.end())
        throw ServerError(
            Wire::Error::UnknownHandle,
            QStringLiteral("Ergebnismenge %1 ist nicht (mehr) vorhanden").arg(handle));
    QCborMap response = okResponse();
    it->lastUse = ++m_useCounter;
    if (!nextBatch(*it, batch, &response))
        eraseSet(it);
    return response;
}

bool Session::nextBatch(ResultSet& set, int batchRows, QCborMap* response)
{
    const ServerClasses::Rows& rows = *set.rows;
    const qint64 budget = m_maxMessageSize / 2;
    qint64 size = 0;
    QCborArray batch;
    while (set.next < rows.count() && batch.size() < batchRows) {
        qint64 rowSize = 9;
        for (int c = 0; c < rows.columns; ++c)
            rowSize += wireSize(rows.values.at(set.next * rows.columns + c));
        // A row that does not fit goes into the next batch; one alone always goes.
        if (!batch.isEmpty() && size + rowSize > budget)
            break;
        size += rowSize;
        QCborArray row;
        for (int c = 0; c < rows.columns; ++c)
            row.append(toWire(rows.values.at(set.next * rows.columns + c)));
        batch.append(row);
        ++set.next;
    }
    // The rest of the answer takes a few dozen bytes: half the maximum leaves room enough.
    m_batchWithinBound = size <= budget;
    const bool more = set.next < rows.count();
    response->insert(Wire::Key::Rows, batch);
    response->insert(Wire::Key::More, more);
    // Tells a client how many fetches it may send ahead without asking past the end.
    if (more)
        response->insert(Wire::Key::Left, rows.count() - set.next);
    return more;
}
