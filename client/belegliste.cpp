/*
 * Turns server records into list rows, reads the lists and a document's truck history through
 * queries it closes itself, finds rows from what a user types, writes tables as CSV and saves
 * pending truck assignments. Rows are columns joined by kTrenner, and the first column is the key
 * built by belegNummerAnfuegen. piece, passtZu and mitLkw all take that layout apart again, so a
 * change to how rows are built must be matched in them.
 */
#include "belegliste.h"

#include "belegschluessel.h"
#include "verbindung.h"

#include "textkonvert.h"

#include <classnames.h>
#include <messages.h>

#include <QScopeGuard>
#include <algorithm>
#include <array>
#include <optional>

namespace Belegliste
{
namespace
{
QString piece(const QString& zeile, int n)
{
    return StrPiece(zeile, QString(kTrenner), n);
}
} // namespace

QString zeileOhneLkw(const QString& art, const QVariant& nummer, const QString& datum)
{
    QString zeile;
    zeile.reserve(art.size() + 14 + datum.size());
    zeile += art;
    belegNummerAnfuegen(zeile, nummer);
    zeile += kTrenner;
    zeile += datum;
    return zeile;
}

QString zeileAusSatz(QStringView satz)
{
    // Splits into at most four backquote pieces. The loop stops after the last backquote, so
    // missing pieces stay empty and a fifth piece (the key lkwAusSatz reads) is left out. Example:
    // "LS`4711`D`T`K" gives "LS  00004711", D and T, joined by line feeds.
    std::array<QStringView, 4> stueck{};
    qsizetype anfang = 0;
    for (QStringView& s : stueck) {
        const qsizetype ende = satz.indexOf(u'`', anfang);
        s = satz.mid(anfang, (ende < 0 ? satz.size() : ende) - anfang);
        if (ende < 0)
            break;
        anfang = ende + 1;
    }
    QString zeile;
    zeile.reserve(satz.size() + 14);
    zeile += stueck[0];
    belegNummerAnfuegen(zeile, stueck[1]);
    zeile += kTrenner;
    zeile += stueck[2];
    zeile += kTrenner;
    zeile += stueck[3];
    return zeile;
}

std::optional<QString> lkwAusSatz(QStringView satz)
{
    // The key is the last piece, so a description with a backquote in it
    // cannot shift it.
    if (satz.count(u'`') < 4)
        return std::nullopt;
    return satz.mid(satz.lastIndexOf(u'`') + 1).toString();
}

Gelesen lesen(DbConnection& verbindung, DbObject& auftragLkw, const Filter& filter)
{
    const QVariantList argumente{filter.firma, filter.vonDatum, filter.belegarten};
    DbResultSetPtr abfrage;
    // The guard holds abfrage by reference, so it closes whichever query a branch opened, also
    // when Execute or Next throws.
    const auto schliessen = qScopeGuard([&] { ObjektSchliessen(abfrage); });
    Gelesen gelesen;
    if (filter.nurOhneLkw) {
        abfrage = verbindung.OpenQuery(Wire::Class::AuftragLkw, Wire::Member::ListeLkw);
        abfrage->Execute(argumente);
        // This list holds only documents without a truck.
        while (abfrage->Next()) {
            gelesen.zeilen.append(zeileOhneLkw(abfrage->Column(1).toString(), abfrage->Column(2),
                                               abfrage->Column(3).toString()));
            // This is an empty key rather than nothing, because the truck is known to be none.
            gelesen.lkw.append(QString());
        }
    } else {
        // The class call builds a list on the server. Its result is the only argument of the Liste
        // query, which delivers each record in column 1.
        const QVariant liste = auftragLkw.call(Wire::Member::listelkwtmp, argumente);
        abfrage = verbindung.OpenQuery(Wire::Class::XW, Wire::Member::Liste);
        abfrage->Execute(QVariantList{liste});
        while (abfrage->Next()) {
            const QString satz = abfrage->Column(1).toString();
            gelesen.zeilen.append(zeileAusSatz(satz));
            gelesen.lkw.append(lkwAusSatz(satz));
        }
    }
    return gelesen;
}

namespace
{
QStringView ohneFuehrendeNullen(QStringView ziffern)
{
    // Keeps the last digit, so "000" becomes "0" rather than empty.
    while (ziffern.size() > 1 && ziffern.front() == u'0')
        ziffern = ziffern.mid(1);
    return ziffern;
}

struct Suche {
    QString art;
    QString nummer;
};

Suche sucheLesen(QStringView text)
{
    Suche s;
    // Every digit goes to the number, wherever it stands. Letters count as type only until the
    // first digit. Example: "ls 0047x1" gives type "ls" and number "471".
    for (const QChar c : text) {
        if (c.isDigit())
            s.nummer += c;
        else if (!c.isSpace() && s.nummer.isEmpty())
            s.art += c;
    }
    s.nummer = ohneFuehrendeNullen(s.nummer).toString();
    return s;
}

bool passtZu(QStringView zeile, const Suche& s)
{
    const qsizetype ende = zeile.indexOf(kTrenner);
    const QStringView beleg = ende < 0 ? zeile : zeile.left(ende);
    // The type ends at the double blank that belegNummerAnfuegen puts before the number, so a
    // first column without one never matches.
    const qsizetype luecke = beleg.indexOf(QLatin1String("  "));
    if (luecke < 0)
        return false;
    const QStringView art = beleg.left(luecke);
    // With letters alone, the type only has to begin with them, so "L" finds every type starting
    // with L. An empty search matches nothing.
    if (s.nummer.isEmpty())
        return !s.art.isEmpty() && art.startsWith(s.art, Qt::CaseInsensitive);
    // With digits, a typed type must equal the row's whole type. Example: "ls 47" matches "LS
    // 00004711", because "4711" begins with "47".
    if (!s.art.isEmpty() && art.compare(s.art, Qt::CaseInsensitive) != 0)
        return false;
    return ohneFuehrendeNullen(beleg.mid(luecke + 2)).startsWith(s.nummer);
}
} // namespace

bool passt(QStringView zeile, QStringView suche)
{
    return passtZu(zeile, sucheLesen(suche));
}

int finden(int anzahl, const std::function<QString(int)>& zeile, const QString& suche, int ab)
{
    const Suche s = sucheLesen(suche);
    if (anzahl <= 0 || (s.art.isEmpty() && s.nummer.isEmpty()))
        return -1;
    // An ab outside 0..anzahl-1 starts at row 0. The modulo wraps, so anzahl 5 and ab 3 test rows
    // 3, 4, 0, 1 and 2, each once.
    const int start = ab < 0 || ab >= anzahl ? 0 : ab;
    for (int n = 0; n < anzahl; ++n) {
        const int i = (start + n) % anzahl;
        if (passtZu(zeile(i), s))
            return i;
    }
    return -1;
}

QByteArray alsCsv(const QList<QStringList>& tabelle)
{
    QString text;
    for (const QStringList& zeile : tabelle) {
        for (qsizetype i = 0; i < zeile.size(); ++i) {
            if (i > 0)
                text += u';';
            QString feld = zeile.at(i);
            // The apostrophe is added before the quoting test, so a quoted field keeps it inside
            // the quotes.
            if (!feld.isEmpty() && QStringView(u"=+-@").contains(feld.front()))
                feld.prepend(u'\'');
            if (feld.contains(u';') || feld.contains(u'"') || feld.contains(u'\n') ||
                feld.contains(u'\r'))
                feld = u'"' + feld.replace(u'"', QStringLiteral("\"\"")) + u'"';
            text += feld;
        }
        text += QStringLiteral("\r\n");
    }
    return QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
}

QList<Aenderung> verlaufLesen(DbConnection& verbindung, const QString& firma, const QString& beleg)
{
    DbResultSetPtr abfrage = verbindung.OpenQuery(Wire::Class::AuftragLkw, Wire::Member::Verlauf);
    const auto schliessen = qScopeGuard([&] { ObjektSchliessen(abfrage); });
    abfrage->Execute(QVariantList{firma, beleg});
    QList<Aenderung> aenderungen;
    // Rows keep the query's order. Column 1 is read as ISO time with milliseconds and turned into
    // local time, and column 2 passes through TextKonvert.
    while (abfrage->Next())
        aenderungen.append(
            {QDateTime::fromString(abfrage->Column(1).toString(), Qt::ISODateWithMs).toLocalTime(),
             TextKonvert(abfrage->Column(2).toString(), QStringLiteral("QUARNO"), false),
             abfrage->Column(3).toString(), abfrage->Column(4).toString()});
    return aenderungen;
}

QString mitLkw(const QString& zeile, const QString& lkwText)
{
    // Keeps pieces 1 and 2 (key and date) and puts lkwText in place of the third; anything after
    // the third piece is dropped.
    return piece(zeile, 1) + kTrenner + piece(zeile, 2) + kTrenner + lkwText;
}

QString lkwSchluessel(const QString& tag)
{
    // The comparison is exact, so "l" is sent as a truck key, not as a removal.
    return tag == kEntfernen ? QString() : tag;
}

QDate datumAusText(const QString& text)
{
    // The formats are tried in order on the trimmed text. A day or month written with one digit
    // fails the first format and is read by the second.
    for (const QString& format :
         {QStringLiteral("dd.MM.yyyy"), QStringLiteral("d.M.yyyy"), QStringLiteral("yyyy-MM-dd")}) {
        const QDate datum = QDate::fromString(text.trimmed(), format);
        if (datum.isValid())
            return datum;
    }
    return {};
}

QList<Abgelehnt> speichern(DbObject& auftragLkw, const QString& firma, const QList<Zeile>& zeilen,
                           const std::function<void(int)>& gespeichert)
{
    QList<Abgelehnt> abgelehnt;
    QList<int> gesendet;
    QList<QVariantList> aufrufe;
    for (int i = 0; i < zeilen.size(); ++i) {
        const Zeile& z = zeilen.at(i);
        if (z.tag.isEmpty())
            continue;
        const QString beleg = piece(z.text, 1);
        const QString datumText = piece(z.text, 2);
        const QDate datum = datumAusText(datumText);
        // A row whose date cannot be read is refused here and never sent to the server.
        if (!datum.isValid()) {
            abgelehnt.append({i,
                              QStringLiteral("%1: Das Datum \"%2\" kann nicht gelesen werden")
                                  .arg(beleg, datumText),
                              false});
            continue;
        }
        QVariantList argumente{firma, beleg, lkwSchluessel(z.tag), datum};
        if (z.lkw)
            argumente.append(*z.lkw);
        // gesendet maps each call's position in aufrufe back to its row, because rows without a
        // tag or with a bad date are skipped.
        gesendet.append(i);
        aufrufe.append(argumente);
    }
    // Not signed on is no refusal of a row: the whole save waits for a sign-on.
    std::optional<DbError> nichtAngemeldet;
    // callEach names each answer by its call position n. A refusal for a changed document keeps
    // the server's text as it is; any other refusal gets the document key in front.
    auftragLkw.callEach(Wire::Member::setlkwnr, aufrufe, [&](qsizetype n, const DbError* antwort) {
        const int zeile = gesendet.at(n);
        if (!antwort)
            gespeichert(zeile);
        else if (antwort->number() == Wire::Error::NotSignedOn)
            nichtAngemeldet = *antwort;
        else if (antwort->number() == Wire::Error::Changed)
            abgelehnt.append({zeile, antwort->description(), true});
        else
            abgelehnt.append(
                {zeile,
                 piece(zeilen.at(zeile).text, 1) + QStringLiteral(": ") + antwort->description(),
                 false});
    });
    if (nichtAngemeldet)
        throw *nichtAngemeldet;
    // Local date refusals were appended before the server's answers, and sorting by row restores
    // row order. When the not-signed-on error is thrown above, this list is not returned.
    std::sort(abgelehnt.begin(), abgelehnt.end(),
              [](const Abgelehnt& a, const Abgelehnt& b) { return a.zeile < b.zeile; });
    return abgelehnt;
}
} // namespace Belegliste
