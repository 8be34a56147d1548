/*
 * Reads and writes a line-based, tab-separated text form of a namespace's data. import decodes the
 * bytes as UTF-8, checks the header line and splits each later line into a record kind and fields;
 * it unescapes and checks the fields, then binds them into one prepared INSERT per kind. All of
 * this runs inside one WriteTransaction, which commits only after every line has passed and the
 * namespace has been marked finished. KEY and SALT records go to PasswordImport, which turns the
 * password field of each USER record into its stored form. exportAll writes the header and a KEY
 * record, then dumps each table in a fixed order: salts before users, and trucks before documents
 * before history.
 */
#include "datafile.h"

#include "database.h"
#include "passwordstore.h"
#include "schema.h"
#include "servererror.h"
#include "serverlog.h"
#include "sqldialect.h"
#include "sqlglobals.h"

#include <QDate>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringDecoder>

namespace
{
// The line that must open every file; a byte-order mark in front of it is dropped, and nothing
// else is accepted.
const QString kHeader = QStringLiteral("DORVANEL-DATA\t1");

// The INSERT for one kind and the number of fields it takes. KEY and SALT have no SQL because
// PasswordImport handles them.
struct RecordKind {
    QString sql;
    int fields; // without the record name; -1: at least two (GLOBAL)
};

// Field order per record kind; the SQL takes the fields in the same order.
const QHash<QString, RecordKind>& kinds()
{
    // Built once, on first use. The counts here are checked in import before values() runs, so
    // values() can index fields without bounds checks.
    static const QHash<QString, RecordKind> map = {
        {QStringLiteral("SERVER"),
         {QStringLiteral("INSERT INTO servers (id, name, firma, fil, ip, port, namespace, type)"
                         " VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
          8}},
        {QStringLiteral("DEPARTMENT"),
         {QStringLiteral(
              "INSERT INTO departments (company, abtnr, abtbez, habtnr) VALUES (?, ?, ?, ?)"),
          4}},
        {QStringLiteral("PERSON"),
         {QStringLiteral("INSERT INTO persons (company, pnr, fax, email) VALUES (?, ?, ?, ?)"), 4}},
        {QStringLiteral("USER"),
         {QStringLiteral(
              "INSERT INTO users (company, code, password, aktiv, pname, pnr, abtnr, dw, bergrp)"
              " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
          9}},
        {QStringLiteral("TRUCK"),
         {QStringLiteral("INSERT INTO trucks (company, truck_key, description) VALUES (?, ?, ?)"),
          3}},
        {QStringLiteral("DOCUMENT"),
         {QStringLiteral(
              "INSERT INTO documents (company, doc_type, doc_number, doc_date, truck_key)"
              " VALUES (?, ?, ?, ?, ?)"),
          5}},
        {QStringLiteral("HISTORY"),
         {QStringLiteral(
              "INSERT INTO assignment_history"
              " (changed_at, personal, company, doc_type, doc_number, old_truck, new_truck)"
              " VALUES (?, ?, ?, ?, ?, ?, ?)"),
          7}},
        {QStringLiteral("GLOBAL"),
         {QStringLiteral("INSERT INTO globals (name, value, subscripts) VALUES (?, ?, ?)"), -1}},
        // Read by PasswordImport, not inserted as they are.
        {QStringLiteral("KEY"), {QString(), 1}},
        {QStringLiteral("SALT"), {QString(), 2}},
    };
    return map;
}

// Number 0 marks an error of the file's content. import catches it and puts the line number in
// front of the reason.
[[noreturn]] void fail(const QString& reason)
{
    throw ServerError(0, reason);
}

// Field numbers in messages count from 1, so an empty field at index 0 is reported as "Feld 1".
QString required(const QStringList& f, int i, const QString& what)
{
    if (f.at(i).isEmpty())
        fail(QStringLiteral("%1 fehlt (Feld %2)").arg(what).arg(i + 1));
    return f.at(i);
}

// The pattern allows an optional minus sign and 1 to 18 digits, so toLongLong cannot overflow.
// "+5", " 5" and "1e3" are refused, while "007" reads as 7. A SERVER Id of "300" passes the
// pattern but fails the range 0 to 255.
qint64 integer(const QStringList& f, int i, const QString& what, qint64 min, qint64 max)
{
    static const QRegularExpression pattern(QStringLiteral("^-?[0-9]{1,18}$"));
    bool ok = pattern.match(f.at(i)).hasMatch();
    const qint64 value = ok ? f.at(i).toLongLong(&ok) : 0;
    if (!ok || value < min || value > max)
        fail(QStringLiteral("%1 \"%2\" ist keine ganze Zahl von %3 bis %4 (Feld %5)")
                 .arg(what, f.at(i))
                 .arg(min)
                 .arg(max)
                 .arg(i + 1));
    return value;
}

QString isoDate(const QStringList& f, int i)
{
    // Both a valid date and exactly ten characters are required. A day 30 in February fails as
    // invalid. The text is returned as it stands, not reformatted from the QDate.
    const QDate date = QDate::fromString(f.at(i), Qt::ISODate);
    if (f.at(i).size() != 10 || !date.isValid())
        fail(QStringLiteral("Datum \"%1\" ist kein Datum der Form JJJJ-MM-TT (Feld %2)")
                 .arg(f.at(i))
                 .arg(i + 1));
    return f.at(i);
}

// The backquote separates the pieces of a "Liste" record.
QString withoutBackquote(const QStringList& f, int i, const QString& what)
{
    if (f.at(i).contains(QLatin1Char('`')))
        fail(QStringLiteral("%1 \"%2\" enthält einen Backquote (`) (Feld %3)")
                 .arg(what, f.at(i))
                 .arg(i + 1));
    return f.at(i);
}

// An empty field becomes a null QVariant of type QString, which binds as SQL NULL. A truck
// reference left empty therefore means no truck rather than an empty key.
QVariant optional(const QString& text)
{
    return text.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(text);
}

// The passwords of a file: its key mark (KEY) and salts (SALT) before the
// users whose passwords it holds, as clear passwords or as hashes. Hashes fit
// only under the key of the server that made them: a file whose hashes come
// from another key is refused rather than loaded with passwords that fit no one.
class PasswordImport
{
public:
    PasswordImport(QSqlDatabase& db, const PasswordHash& passwords) : m_store(db, passwords) {}

    // The mark must be exactly 32 lowercase hex digits. If a hash came before this record, the
    // check runs now, so KEY may come before or after the users.
    void key(const QStringList& f)
    {
        static const QRegularExpression mark(QStringLiteral("^[0-9a-f]{32}$"));
        if (!mark.match(f[0]).hasMatch())
            fail(QStringLiteral("Schlüsselkennung \"%1\" sind keine 32 Hex-Ziffern (Feld 1)")
                     .arg(f[0]));
        m_fileKey = f[0];
        if (m_hashSeen)
            checkKey();
    }

    // A second SALT for a company that already has a salt is refused as a duplicate. The salt is
    // added through the store, inside the import's transaction.
    void salt(const QStringList& f)
    {
        const QString company = required(f, 0, QStringLiteral("Firma"));
        if (!m_store.salt(company).isEmpty())
            fail(QStringLiteral("Eintrag gibt es schon (doppelter Schlüssel)"));
        m_store.addSalt(company, f[1]);
    }

    // The stored form of a USER record's password field.
    QString password(const QString& company, const QString& field)
    {
        // Clear passwords are hashed by the store for the company. Hashes are kept unchanged once
        // the checks below pass.
        if (!PasswordHash::isHash(field))
            return m_store.stored(company, field);
        m_hashSeen = true;
        if (!m_fileKey.isEmpty()) {
            checkKey();
        } else if (!PasswordHash::isLegacyHash(field)) {
            fail(QStringLiteral("Passwort-Hash ohne KEY-Satz: es ist nicht erkennbar, unter "
                                "welchem Schlüssel er entstand"));
        } else if (!m_warned) {
            // A file of an older server, which wrote no mark.
            m_warned = true;
            ServerLog::write(QStringLiteral(
                "Warnung: die Datei hat keinen KEY-Satz (Export eines älteren Servers); ihre "
                "Passwort-Hashes passen nur, wenn sie unter diesem Schlüssel entstanden"));
        }
        // Hashes other than legacy ones need the company's salt, so its SALT record must come
        // before its USER records.
        if (!PasswordHash::isLegacyHash(field) && m_store.salt(company).isEmpty())
            fail(QStringLiteral("Passwort-Hash ohne Salz der Firma %1 (ihr SALT-Satz fehlt vor "
                                "ihren Benutzern)")
                     .arg(company));
        return field;
    }

private:
    // Compares the file's mark with the fingerprint of this server's password key.
    void checkKey() const
    {
        const QString own = m_store.hash().fingerprint();
        if (m_fileKey != own)
            fail(QStringLiteral("Die Passwort-Hashes der Datei passen nicht zum Schlüssel dieses "
                                "Servers: sie entstanden unter dem Schlüssel mit der Kennung %1, "
                                "dieser Server hat %2. Mit --password-key den Schlüssel des "
                                "Servers angeben, der die Datei schrieb, oder die Passwörter im "
                                "Klartext einlesen.")
                     .arg(m_fileKey, own));
    }

    PasswordStore m_store;
    QString m_fileKey;
    bool m_hashSeen = false;
    bool m_warned = false;
};

// The values to bind for one record, checked.
QVariantList values(const QString& kind, const QStringList& f, PasswordImport& passwords)
{
    // The field count was checked before this call. The SERVER id must lie in 0 to 255 and the
    // type in the 16-bit signed range; the other fields are bound as text.
    if (kind == QLatin1String("SERVER")) {
        return {
            integer(f, 0, QStringLiteral("Id"), 0, 255),        f[1], f[2], f[3], f[4], f[5], f[6],
            integer(f, 7, QStringLiteral("Typ"), -32768, 32767)};
    }
    if (kind == QLatin1String("DEPARTMENT"))
        return {required(f, 0, QStringLiteral("Firma")),
                required(f, 1, QStringLiteral("Abteilung")), f[2], f[3]};
    if (kind == QLatin1String("PERSON"))
        return {required(f, 0, QStringLiteral("Firma")),
                required(f, 1, QStringLiteral("Personalnummer")), f[2], f[3]};
    // A braced list evaluates left to right, so the company is checked as non-empty before its
    // password is converted.
    if (kind == QLatin1String("USER"))
        return {required(f, 0, QStringLiteral("Firma")),
                required(f, 1, QStringLiteral("Personalcode")),
                passwords.password(f[0], f[2]),
                f[3],
                f[4],
                f[5],
                f[6],
                f[7],
                f[8]};
    if (kind == QLatin1String("TRUCK"))
        return {required(f, 0, QStringLiteral("Firma")),
                required(f, 1, QStringLiteral("LKW-Schlüssel")),
                withoutBackquote(f, 2, QStringLiteral("Bezeichnung"))};
    // Belegart must be one or more characters with no space. The number may have up to 18 digits
    // and the truck key may be empty, which binds it as NULL.
    if (kind == QLatin1String("DOCUMENT")) {
        static const QRegularExpression type(QStringLiteral("^[^ ]+$"));
        if (!type.match(f[1]).hasMatch())
            fail(QStringLiteral("Belegart \"%1\" ist leer oder enthält Leerzeichen (Feld 2)")
                     .arg(f[1]));
        return {required(f, 0, QStringLiteral("Firma")),
                withoutBackquote(f, 1, QStringLiteral("Belegart")),
                integer(f, 2, QStringLiteral("Belegnummer"), 0, 999999999999999999LL),
                isoDate(f, 3), optional(f[4])};
    }
    if (kind == QLatin1String("HISTORY"))
        return {required(f, 0, QStringLiteral("Zeitpunkt")),
                f[1],
                required(f, 2, QStringLiteral("Firma")),
                required(f, 3, QStringLiteral("Belegart")),
                integer(f, 4, QStringLiteral("Belegnummer"), 0, 999999999999999999LL),
                optional(f[5]),
                optional(f[6])};
    // GLOBAL name value subscript...
    static const QRegularExpression name(QStringLiteral("^[%A-Za-z][A-Za-z0-9]{0,30}$"));
    // A name starts with % or a letter and has at most 31 characters. Subscripts are the fields
    // from the third one on. The export splits stored subscripts on U+0001, so neither an empty
    // subscript nor one holding that character could come back as one field.
    if (!name.match(f[0]).hasMatch())
        fail(QStringLiteral("Globalname \"%1\" ist ungültig (Feld 1)").arg(f[0]));
    const QStringList subscripts = f.mid(2);
    for (qsizetype i = 0; i < subscripts.size(); ++i) {
        if (subscripts.at(i).isEmpty() || subscripts.at(i).contains(QChar(0x01)))
            fail(QStringLiteral("Index %1 ist leer oder ungültig (Feld %2)").arg(i + 1).arg(i + 3));
    }
    return {f[0], f[1], SqlGlobals::joinSubscripts(subscripts)};
}

// Unique and foreign-key violations get fixed German reasons; any other refusal carries the
// engine's own text.
QString databaseReason(const QSqlError& error)
{
    switch (SqlDialect::violation(error)) {
    case SqlDialect::Violation::Unique:
        return QStringLiteral("Eintrag gibt es schon (doppelter Schlüssel)");
    case SqlDialect::Violation::ForeignKey:
        return QStringLiteral("verweist auf einen LKW oder Beleg, der (noch) nicht eingelesen ist");
    case SqlDialect::Violation::None:
        break;
    }
    return QStringLiteral("Datenbank lehnt ab: %1").arg(error.databaseText());
}

// Writes the kind, then each escaped field after a tab, as UTF-8 ending in a newline.
void writeRecord(QByteArray* out, const QString& kind, const QStringList& fields)
{
    QString line = kind;
    for (const QString& field : fields)
        line += QLatin1Char('\t') + DataFile::escape(field);
    out->append(line.toUtf8());
    out->append('\n');
}

// A failed SELECT throws with the engine's text. For GLOBAL, the last column holds the joined
// subscripts and is split back into separate fields. With no subscripts the record has just name
// and value, which is the minimum import takes.
void exportTable(QSqlDatabase& db, QByteArray* out, const QString& kind, const QString& sql)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(sql))
        throw ServerError(0, query.lastError().text());
    const int columns = query.record().count();
    while (query.next()) {
        QStringList fields;
        for (int i = 0; i < columns; ++i)
            fields.append(SqlDialect::textValue(query.value(i)).toString());
        if (kind == QLatin1String("GLOBAL")) {
            const QString subscripts = fields.takeLast();
            if (!subscripts.isEmpty())
                fields.append(subscripts.split(QChar(0x01)));
        }
        writeRecord(out, kind, fields);
    }
}
} // namespace

// Only %, tab, LF and CR are encoded, so "50%" followed by a tab and "x" becomes "50%25%09x".
// Every other character passes through unchanged.
QString DataFile::escape(const QString& field)
{
    QString result;
    result.reserve(field.size());
    for (const QChar c : field) {
        switch (c.unicode()) {
        case '%':
            result += QLatin1String("%25");
            break;
        case '\t':
            result += QLatin1String("%09");
            break;
        case '\n':
            result += QLatin1String("%0A");
            break;
        case '\r':
            result += QLatin1String("%0D");
            break;
        default:
            result += c;
        }
    }
    return result;
}

// The hex is upper-cased first, so "%0a" also gives a line feed. Any other code, or a % with fewer
// than two characters after it, makes the field invalid.
bool DataFile::unescape(const QString& field, QString* result)
{
    result->clear();
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] != QLatin1Char('%')) {
            result->append(field[i]);
            continue;
        }
        const QString code = field.mid(i + 1, 2).toUpper();
        if (code == QLatin1String("25"))
            result->append(QLatin1Char('%'));
        else if (code == QLatin1String("09"))
            result->append(QLatin1Char('\t'));
        else if (code == QLatin1String("0A"))
            result->append(QLatin1Char('\n'));
        else if (code == QLatin1String("0D"))
            result->append(QLatin1Char('\r'));
        else
            return false;
        i += 2;
    }
    return true;
}

bool DataFile::import(QSqlDatabase& db, const PasswordHash& passwords, const QByteArray& content,
                      QString* error)
{
    // Invalid UTF-8 is refused before any transaction starts.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(content);
    if (decoder.hasError()) {
        *error = QStringLiteral("Die Datei ist kein gültiger UTF-8-Text");
        return false;
    }
    // A final newline leaves an empty last piece, which is dropped so it is not counted as a line.
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    qsizetype lineNumber = 0;
    try {
        // A single transaction holds the whole file. Any fail() throws, and the destructor then
        // rolls everything back. If the transaction itself is refused, lineNumber is still 0, so
        // the reason carries no line.
        WriteTransaction transaction(db);
        PasswordImport passwordImport(db, passwords);
        // One prepared statement per kind, reused for each of its records.
        QHash<QString, QSqlQuery> statements;
        bool headerSeen = false;
        for (QString line : lines) {
            ++lineNumber;
            // Lines ending in CRLF are accepted.
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            if (!headerSeen) {
                if (line.startsWith(QChar(0xFEFF)))
                    line.remove(0, 1);
                if (line != kHeader)
                    fail(QStringLiteral("erste Zeile muss \"DORVANEL-DATA<Tab>1\" sein"));
                headerSeen = true;
                continue;
            }
            // Blank lines and lines starting with # are skipped after the header; before it, they
            // fail as a wrong first line.
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            QStringList fields = line.split(QLatin1Char('\t'));
            const QString kind = fields.takeFirst();
            const auto it = kinds().constFind(kind);
            if (it == kinds().constEnd())
                fail(QStringLiteral("unbekannte Satzart \"%1\"").arg(kind));
            if (it->fields >= 0 ? fields.size() != it->fields : fields.size() < 2)
                fail(QStringLiteral("%1 braucht %2 Felder, die Zeile hat %3")
                         .arg(kind)
                         .arg(it->fields >= 0 ? QString::number(it->fields)
                                              : QStringLiteral("mindestens 2"))
                         .arg(fields.size()));
            // Fields are unescaped only after the line is split on tabs, so an escaped %09 never
            // splits a field.
            for (QString& field : fields) {
                QString plain;
                if (!unescape(field, &plain))
                    fail(QStringLiteral(
                        "ungültige Maskierung mit \"%\" (erlaubt: %09 %0A %0D %25)"));
                // Never null: Qt Sql would bind a null QString as NULL.
                field = plain.isNull() ? QStringLiteral("") : plain;
            }
            if (kind == QLatin1String("KEY")) {
                passwordImport.key(fields);
                continue;
            }
            if (kind == QLatin1String("SALT")) {
                passwordImport.salt(fields);
                continue;
            }
            // Values are checked before the statement is prepared, so a bad first record of a kind
            // prepares nothing.
            const QVariantList bound = values(kind, fields, passwordImport);
            auto statement = statements.find(kind);
            if (statement == statements.end()) {
                statement = statements.insert(kind, QSqlQuery(db));
                statement->prepare(it->sql);
            }
            // Values are bound by position, in the column order of the kind's INSERT.
            for (int i = 0; i < bound.size(); ++i)
                statement->bindValue(i, bound.at(i));
            SqlDialect::prepareTexts(*statement);
            if (!statement->exec())
                fail(databaseReason(statement->lastError()));
        }
        // Reached only when the input had no lines at all.
        if (!headerSeen)
            fail(QStringLiteral("die Datei ist leer"));
        // Reset so that a failure in markFinished or the commit is not blamed on the last line
        // read.
        lineNumber = 0;
        // A namespace made for this import is there for clients with its data.
        Schema::markFinished(db);
        transaction.commit();
    } catch (const ServerError& e) {
        *error = lineNumber > 0 ? QStringLiteral("Zeile %1: %2").arg(lineNumber).arg(e.text())
                                : e.text();
        return false;
    }
    return true;
}

// Each table is read with its rows sorted by key, or by id for history. Columns marked # are
// selected as they are; the others go through SqlDialect::readText. Password hashes leave as
// stored, under the KEY fingerprint written first.
QByteArray DataFile::exportAll(QSqlDatabase& db, const PasswordHash& passwords)
{
    // Per record kind: table, columns in field order (integers marked "#"), order.
    struct Table {
        const char* kind;
        const char* table;
        const char* columns;
        const char* order;
    };
    // Salts come first so import has them before the users. Trucks, documents and history follow
    // in the order their references need.
    static const Table tables[] = {
        {"SALT", "password_salts", "company salt", "company"},
        {"SERVER", "servers", "#id name firma fil ip port namespace #type", "id"},
        {"GLOBAL", "globals", "name value subscripts", "name, subscripts"},
        {"DEPARTMENT", "departments", "company abtnr abtbez habtnr", "company, abtnr"},
        {"PERSON", "persons", "company pnr fax email", "company, pnr"},
        {"USER", "users", "company code password aktiv pname pnr abtnr dw bergrp", "company, code"},
        {"TRUCK", "trucks", "company truck_key description", "company, truck_key"},
        {"DOCUMENT", "documents", "company doc_type #doc_number doc_date truck_key",
         "company, doc_type, doc_number"},
        {"HISTORY", "assignment_history",
         "changed_at personal company doc_type #doc_number old_truck new_truck", "id"},
    };
    QByteArray out = kHeader.toUtf8() + '\n';
    // Which key the password hashes below belong to; an import checks it.
    writeRecord(&out, QStringLiteral("KEY"), {passwords.fingerprint()});
    for (const Table& table : tables) {
        QStringList select;
        // For example, "#id" selects plain id, while "name" goes through readText.
        for (const QString& column : QString::fromLatin1(table.columns).split(QLatin1Char(' ')))
            select.append(column.startsWith(QLatin1Char('#')) ? column.mid(1)
                                                              : SqlDialect::readText(db, column));
        exportTable(db, &out, QString::fromLatin1(table.kind),
                    QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                        .arg(select.join(QStringLiteral(", ")), QString::fromLatin1(table.table),
                             QString::fromLatin1(table.order)));
    }
    return out;
}
