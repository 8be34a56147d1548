#pragma once

#include "dbconnection.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

// The document list without its widgets: how a row is built from what the
// server delivers, how an assignment changes a row, and how the pending
// assignments are saved. A row is "Beleg", "Datum" and "LKW" separated by line
// feeds, plus a tag that holds the pending change: empty for none, "L" to
// remove the truck, otherwise the key of the truck to assign.
namespace Belegliste
{
inline constexpr QChar kTrenner = u'\n';
inline const QString kEntfernen = QStringLiteral("L");

// A row of the list of unassigned documents: key, line feed, date.
QString zeileOhneLkw(const QString& art, const QVariant& nummer, const QString& datum);
// A row of the list of all documents from a server record
// "type`number`date`truck"; missing pieces give empty columns.
QString zeileAusSatz(QStringView satz);
// The key of the document's truck from the record's last piece, "" for none;
// nothing when the record does not carry it (fewer than five pieces).
std::optional<QString> lkwAusSatz(QStringView satz);

struct Filter {
    QString firma;
    QVariant vonDatum; // the empty text for no date
    QString belegarten;
    bool nurOhneLkw = true;
};

struct Gelesen {
    QStringList zeilen;
    // Per row the key of the truck the document had when read ("" for none),
    // or nothing when the server did not say.
    QList<std::optional<QString>> lkw;
};

// Reads the rows of the list from the server, in the server's order: the
// query "ListeLkw" for unassigned documents, otherwise "listelkwtmp" of the
// class and the query "Liste" of QN.XW. Closes what it opens; throws DbError.
Gelesen lesen(DbConnection& verbindung, DbObject& auftragLkw, const Filter& filter);

// The row with its "LKW" column replaced by the truck's text.
QString mitLkw(const QString& zeile, const QString& lkwText);

// The truck key that saving sends for a tag: empty for "L" (exact), else the tag.
QString lkwSchluessel(const QString& tag);

// The "Datum" column as a date; null when it cannot be read.
QDate datumAusText(const QString& text);

// Whether a row's "Beleg" matches what a dispatcher typed to find it: the
// digits match the start of the document number without its leading zeros, a
// type before them the row's type (either case); blanks are ignored. Letters
// alone match the start of the type.
bool passt(QStringView zeile, QStringView suche);

// The first row from `ab` on, round past the end, that matches; -1 when none.
int finden(int anzahl, const std::function<QString(int)>& zeile, const QString& suche, int ab);

// A table as a CSV file that German spreadsheet programs open as it is:
// UTF-8 with byte order mark, ";" between fields, CR LF after each line, and
// fields with ";", quotes or line breaks quoted (quotes doubled). A field that
// a spreadsheet would take for a formula (starting with =, +, -, @) gets a
// leading apostrophe, so that it shows as text.
QByteArray alsCsv(const QList<QStringList>& tabelle);

// One change of a document's truck, from the query "Verlauf".
struct Aenderung {
    QDateTime zeit; // local time
    QString benutzer;
    QString von; // truck keys, empty for none
    QString nach;
};

// The changes of the document's truck, newest first. Throws DbError.
QList<Aenderung> verlaufLesen(DbConnection& verbindung, const QString& firma, const QString& beleg);

struct Zeile {
    QString text;
    QString tag;
    // The truck the row showed; when known it goes along with the change, and
    // the server refuses the change if a colleague has changed the document since.
    std::optional<QString> lkw = std::nullopt;
};

struct Abgelehnt {
    int zeile;
    // "<Beleg>: " and why: the truck the document has now, the server's
    // refusal, a date that cannot be read.
    QString grund;
    bool geaendert; // a colleague changed the document meanwhile
};

// Sends "setlkwnr" for every row with a tag, in row order and all at once,
// then reads the answers and calls gespeichert(row) for each call the server
// accepted, so that a lost connection leaves exactly the unanswered rows
// pending. Every row the server refused (because the document changed
// meanwhile, or for another reason), and every row whose date cannot be read,
// stays pending and is returned in row order with its reason. A lost
// connection throws at once; a server that takes the connection as not signed
// on (16) leaves every row it refused pending and throws that after all answers.
QList<Abgelehnt> speichern(DbObject& auftragLkw, const QString& firma, const QList<Zeile>& zeilen,
                           const std::function<void(int)>& gespeichert);
} // namespace Belegliste
