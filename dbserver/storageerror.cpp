/*
 * Turns a failed statement's QSqlError into a German sentence for clients. reason reads the native
 * error code, treats a five-character code as a PostgreSQL SQLSTATE and any other numeric code as
 * an SQLite result code, and sorts both into one shared Kind. Each Kind then has one fixed text. A
 * code that fits no Kind, or is neither numeric nor five characters long, ends in a generic
 * message that quotes the code.
 */
#include "storageerror.h"

namespace
{
// One category per client message, shared by both engines so that the wording does not depend on
// which database is in use.
enum class Kind {
    Constraint,
    Full,
    ReadOnly,
    Busy,
    Io,
    Corrupt,
    CannotOpen,
    Memory,
    Unavailable,
    Aborted,
    BadValue,
    Permission,
    Statement,
    Unknown
};

Kind sqliteKind(int code)
{
    // Only the low byte is compared, so an extended code folds into its primary code: 2067 has low
    // byte 19 and gives Constraint.
    switch (code & 0xff) {
    case 19:
        return Kind::Constraint;
    case 13:
        return Kind::Full;
    case 8:
        return Kind::ReadOnly;
    case 5:
    case 6:
        return Kind::Busy;
    case 10:
        return Kind::Io;
    case 11:
    case 26:
        return Kind::Corrupt;
    case 14:
        return Kind::CannotOpen;
    case 7:
        return Kind::Memory;
    case 4:
    case 9:
        return Kind::Aborted;
    case 18:
    case 20:
    case 25:
        return Kind::BadValue;
    case 3:
    case 23:
        return Kind::Permission;
    case 1:
        return Kind::Statement;
    default:
        return Kind::Unknown;
    }
}

Kind postgresKind(const QString& state)
{
    // Single states are tested before their two-character class, so they win: "53100" gives Full
    // and "57014" gives Aborted, although their classes "53" and "57" would give Unavailable.
    if (state == QLatin1String("25006"))
        return Kind::ReadOnly;
    if (state == QLatin1String("53100"))
        return Kind::Full;
    if (state == QLatin1String("53200"))
        return Kind::Memory;
    if (state == QLatin1String("55P03") || state == QLatin1String("40001") ||
        state == QLatin1String("40P01"))
        return Kind::Busy;
    if (state == QLatin1String("57014"))
        return Kind::Aborted;
    if (state == QLatin1String("42501"))
        return Kind::Permission;
    if (state == QLatin1String("58030"))
        return Kind::Io;
    // From here on only the class, the first two characters, decides, so a state such as "23505"
    // gives Constraint.
    const QStringView cls = QStringView(state).left(2);
    if (cls == u"23")
        return Kind::Constraint;
    if (cls == u"08" || cls == u"53" || cls == u"57")
        return Kind::Unavailable;
    if (cls == u"22")
        return Kind::BadValue;
    if (cls == u"XX")
        return Kind::Corrupt;
    if (cls == u"58")
        return Kind::Io;
    if (cls == u"42")
        return Kind::Statement;
    return Kind::Unknown;
}
} // namespace

QString StorageError::reason(const QSqlError& error)
{
    // PostgreSQL gives a five-character SQLSTATE, SQLite its result code,
    // which has at most four digits.
    const QString code = error.nativeErrorCode();
    bool number = false;
    const int sqliteCode = code.toInt(&number);
    // The length test comes first because a numeric SQLSTATE such as "40001" would also parse as
    // an integer. A code of any other length that parses as a number goes to SQLite's table, and
    // an empty or non-numeric code is Unknown.
    const Kind kind = code.size() == 5 ? postgresKind(code)
                      : number         ? sqliteKind(sqliteCode)
                                       : Kind::Unknown;
    switch (kind) {
    case Kind::Constraint:
        return QStringLiteral("Die Änderung verletzt eine Regel der Datenbank (ein Pflichtwert "
                              "fehlt oder ein Verweis stimmt nicht), es wurde nichts gespeichert");
    case Kind::Full:
        return QStringLiteral("Der Datenträger des Servers ist voll, es wurde nichts gespeichert");
    case Kind::ReadOnly:
        return QStringLiteral("Die Datenbank ist schreibgeschützt (Datenordner nur lesbar),"
                              " es wurde nichts gespeichert");
    case Kind::Busy:
        return QStringLiteral("Die Datenbank ist gerade durch einen anderen Vorgang gesperrt, es "
                              "wurde nichts gespeichert; bitte noch einmal versuchen");
    case Kind::Io:
        return QStringLiteral("Der Datenträger des Servers meldet einen Lese- oder "
                              "Schreibfehler, es wurde nichts gespeichert");
    case Kind::Corrupt:
        return QStringLiteral("Die Datenbank des Servers ist beschädigt; bitte den Betreuer "
                              "des Servers verständigen");
    case Kind::CannotOpen:
        return QStringLiteral("Die Datenbankdatei des Servers kann nicht geöffnet werden");
    case Kind::Memory:
        return QStringLiteral("Dem Server fehlt Arbeitsspeicher, es wurde nichts gespeichert");
    case Kind::Unavailable:
        return QStringLiteral("Der Datenbankserver ist nicht erreichbar oder überlastet, es "
                              "wurde nichts gespeichert; bitte später noch einmal versuchen");
    case Kind::Aborted:
        return QStringLiteral("Der Vorgang wurde in der Datenbank abgebrochen, es wurde nichts "
                              "gespeichert");
    case Kind::BadValue:
        return QStringLiteral("Ein Wert passt nicht in die Datenbank, es wurde nichts gespeichert");
    case Kind::Permission:
        return QStringLiteral("Der Server darf auf die Datenbank nicht zugreifen");
    case Kind::Statement:
        return QStringLiteral("Eine Abfrage des Servers an die Datenbank ist fehlgeschlagen; "
                              "Einzelheiten stehen im Protokoll des Servers");
    // Unknown breaks out of the switch instead of returning, so it reaches the fallback below; an
    // empty code is shown there as "?".
    case Kind::Unknown:
        break;
    }
    return QStringLiteral("Unbekannter Fehler der Datenbank (Code %1); Einzelheiten stehen im "
                          "Protokoll des Servers")
        .arg(code.isEmpty() ? QStringLiteral("?") : code);
}
