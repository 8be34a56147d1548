// The document list's rows and the save loop, without a window.
#include "belegliste.h"

#include <messages.h>

#include <QTest>
#include <stdexcept>

using namespace Belegliste;

namespace
{
// The "Beleg" column of a row.
QString StrPieceOf(const QString& zeile)
{
    return zeile.section(kTrenner, 0, 0);
}

// The class object of Auftrag.Lkw as far as saving needs it: records each
// "setlkwnr", fails on the document named in `refused`, loses the connection
// at the one named in `lost`, takes the connection as not signed on at
// `notSignedOn`, and refuses a call that expects another truck
// than the document has on the server (`stand`, none unless listed).
class AuftragLkw : public DbObject
{
public:
    QVariant property(const QString&) override { return {}; }
    void setProperty(const QString&, const QVariant&) override {}
    QVariant call(const QString& method, const QVariantList& args) override
    {
        calls.append(QVariantList{method} + args);
        const QString beleg = args.value(1).toString();
        if (beleg == refused)
            throw DbError(12, QStringLiteral("abgelehnt"));
        if (beleg == lost)
            throw DbError(DbErrors::NotConnected, QStringLiteral("Verbindung verloren"));
        if (beleg == notSignedOn)
            throw DbError(Wire::Error::NotSignedOn, QStringLiteral("Nicht angemeldet"));
        if (args.size() == 5 && args.at(4).toString() != stand.value(beleg))
            throw DbError(Wire::Error::Changed,
                          beleg + QStringLiteral(": inzwischen LKW %1").arg(stand.value(beleg)));
        return 1;
    }
    QString refused;
    QString lost;
    QString notSignedOn;
    QHash<QString, QString> stand;
    QList<QVariantList> calls;
};
} // namespace

class TestBelegliste : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void documentKey_data();
    void documentKey();
    void rowFromRecord_data();
    void rowFromRecord();
    void truckKeyFromRecord_data();
    void truckKeyFromRecord();
    void find_data();
    void find();
    void csv_data();
    void csv();
    void assignment_data();
    void assignment();
    void save_data();
    void save();
};

// The key is always type, two blanks and the number; a whole number has at
// least eight digits.
void TestBelegliste::documentKey_data()
{
    QTest::addColumn<QVariant>("nummer");
    QTest::addColumn<QString>("key");
    QTest::newRow("padded") << QVariant(qint64(4711)) << "LS  00004711";
    QTest::newRow("as text") << QVariant("4711") << "LS  00004711";
    QTest::newRow("more than eight digits") << QVariant(qint64(1234567890)) << "LS  1234567890";
    QTest::newRow("zero") << QVariant(qint64(0)) << "LS  00000000";
    QTest::newRow("leading zeros") << QVariant("0000000000007") << "LS  00000007";
    QTest::newRow("twenty digits")
        << QVariant("12345678901234567890") << "LS  12345678901234567890";
    QTest::newRow("not a whole number") << QVariant("4711.0") << "LS  4711.0";
    QTest::newRow("letters") << QVariant("A12") << "LS  A12";
    QTest::newRow("empty") << QVariant(QString()) << "LS  ";
    QTest::newRow("negative") << QVariant(qint64(-5)) << "LS  -00000005";
}

void TestBelegliste::documentKey()
{
    QFETCH(QVariant, nummer);
    QFETCH(QString, key);
    QCOMPARE(StrPieceOf(zeileOhneLkw("LS", nummer, "03.12.2026")), key);
    QCOMPARE(StrPieceOf(zeileAusSatz(QString("LS`" + nummer.toString() + "`03.12.2026`"))), key);
}

void TestBelegliste::rowFromRecord_data()
{
    QTest::addColumn<QString>("satz");
    QTest::addColumn<QString>("zeile");
    QTest::newRow("four pieces") << "LS`4711`03.12.2026`M}llabfuhr"
                                 << "LS  00004711\n03.12.2026\nM}llabfuhr";
    QTest::newRow("no truck") << "BV`7`04.12.2026`"
                              << "BV  00000007\n04.12.2026\n";
    QTest::newRow("two pieces") << "SR`12"
                                << "SR  00000012\n\n";
    QTest::newRow("more pieces") << "BV`7`08.12.2026`K1`extra"
                                 << "BV  00000007\n08.12.2026\nK1";
    QTest::newRow("empty") << ""
                           << "  \n\n";
}

void TestBelegliste::rowFromRecord()
{
    QFETCH(QString, satz);
    QTEST(zeileAusSatz(satz), "zeile");
}

// The truck's key is the record's fifth and last piece; without it the
// client does not know what the document had.
void TestBelegliste::truckKeyFromRecord_data()
{
    QTest::addColumn<QString>("satz");
    QTest::addColumn<bool>("known");
    QTest::addColumn<QString>("key");
    QTest::newRow("with truck") << "LS`4711`03.12.2026`M}llabfuhr`03" << true << "03";
    QTest::newRow("without truck") << "LS`4711`03.12.2026``" << true << "";
    QTest::newRow("backquote in the description") << "LS`1`03.12.2026`A`B`07" << true << "07";
    QTest::newRow("four pieces") << "LS`4711`03.12.2026`M}llabfuhr" << false << "";
    QTest::newRow("empty") << "" << false << "";
}

void TestBelegliste::truckKeyFromRecord()
{
    QFETCH(QString, satz);
    QFETCH(bool, known);
    const std::optional<QString> key = lkwAusSatz(satz);
    QCOMPARE(key.has_value(), known);
    QTEST(key.value_or(QString()), "key");
}

// A dispatcher types the number as printed or spoken (without the zeros), or
// with its type in front.
void TestBelegliste::find_data()
{
    QTest::addColumn<QString>("suche");
    QTest::addColumn<int>("ab");
    QTest::addColumn<int>("zeile");
    QTest::newRow("number") << "4711" << 0 << 1;
    QTest::newRow("start of a number") << "47" << 0 << 1;
    QTest::newRow("with leading zeros") << "00004711" << 0 << 1;
    QTest::newRow("type and number") << "ls4711" << 0 << 1;
    QTest::newRow("type, blank and number") << "LS 4711" << 0 << 1;
    QTest::newRow("other type") << "SR4711" << 0 << -1;
    QTest::newRow("long number") << "1234567890" << 0 << 2;
    QTest::newRow("type alone") << "b" << 0 << 2;
    QTest::newRow("from a later row") << "12" << 3 << 3;
    QTest::newRow("round past the end") << "47" << 2 << 1;
    QTest::newRow("digit inside a number") << "71" << 0 << -1;
    QTest::newRow("nothing typed") << " " << 0 << -1;
    QTest::newRow("zero") << "0" << 0 << 0;
}

void TestBelegliste::find()
{
    const QStringList zeilen{"LS  00000000\n01.12.2026", "LS  00004711\n02.12.2026\nX",
                             "BV  1234567890\n03.12.2026", "SR  00000012\n04.12.2026\n"};
    QFETCH(QString, suche);
    QFETCH(int, ab);
    QTEST(finden(
              int(zeilen.size()), [&](int i) { return zeilen.at(i); }, suche, ab),
          "zeile");
}

void TestBelegliste::csv_data()
{
    QTest::addColumn<QStringList>("felder");
    QTest::addColumn<QByteArray>("zeile");
    QTest::newRow("plain, blanks and umlauts kept")
        << QStringList{"LS  00004711", "03.12.2026", "Müllabfuhr", ""}
        << QByteArray("LS  00004711;03.12.2026;M\xC3\xBCllabfuhr;\r\n");
    QTest::newRow("separator") << QStringList{"a;b", "c"} << QByteArray("\"a;b\";c\r\n");
    QTest::newRow("quotes doubled")
        << QStringList{"Kipper \"3\""} << QByteArray("\"Kipper \"\"3\"\"\"\r\n");
    QTest::newRow("line break") << QStringList{"a\nb", "c\rd"}
                                << QByteArray("\"a\nb\";\"c\rd\"\r\n");
    QTest::newRow("formula shown as text")
        << QStringList{"=HYPERLINK(\"x\")", "+1", "-1", "@A1", "1-2"}
        << QByteArray("\"'=HYPERLINK(\"\"x\"\")\";'+1;'-1;'@A1;1-2\r\n");
}

void TestBelegliste::csv()
{
    QFETCH(QStringList, felder);
    QFETCH(QByteArray, zeile);
    QCOMPARE(alsCsv({felder}), QByteArray("\xEF\xBB\xBF") + zeile);
    QCOMPARE(alsCsv({}), QByteArray("\xEF\xBB\xBF"));
}

void TestBelegliste::assignment_data()
{
    QTest::addColumn<QString>("zeile");
    QTest::addColumn<QString>("lkw");
    QTest::addColumn<QString>("neu");
    QTest::newRow("unassigned row") << "LS  00004711\n03.12.2026"
                                    << "Sattelzug"
                                    << "LS  00004711\n03.12.2026\nSattelzug";
    QTest::newRow("truck replaced") << "LS  00004711\n03.12.2026\nAlt"
                                    << "Neu"
                                    << "LS  00004711\n03.12.2026\nNeu";
    QTest::newRow("truck removed") << "LS  00004711\n03.12.2026\nAlt"
                                   << ""
                                   << "LS  00004711\n03.12.2026\n";
}

void TestBelegliste::assignment()
{
    QFETCH(QString, zeile);
    QFETCH(QString, lkw);
    QTEST(mitLkw(zeile, lkw), "neu");
}

// Rows with a tag are sent in row order ("L" removes the truck), with the
// truck the row showed when it is known; each row the server took is reported
// saved. Every row refused (the document changed meanwhile, another refusal,
// a date that cannot be read) stays pending and is returned in row order with
// its reason; a lost connection throws and leaves exactly the unanswered rows
// pending.
void TestBelegliste::save_data()
{
    QTest::addColumn<QString>("refused"); // "#" first: refused as not signed on
    QTest::addColumn<QString>("lost");
    QTest::addColumn<QString>("changed");  // a document a colleague gave truck K7
    QTest::addColumn<QString>("datum");    // of the fifth row
    QTest::addColumn<QStringList>("sent"); // document key, truck key, truck expected
    QTest::addColumn<QList<int>>("saved"); // rows reported saved
    QTest::addColumn<QStringList>("refusals");
    QTest::addColumn<bool>("fails");
    const QString ok = "5.12.2026";
    const QStringList all{"LS  00000001=K1", "LS  00000003=?K2", "LS  00000004=l?",
                          "LS  00000005=K5"};
    QTest::newRow("all taken") << ""
                               << ""
                               << "" << ok << all << QList<int>{0, 2, 3, 4} << QStringList{}
                               << false;
    QTest::newRow("refused in the middle, the rest is saved")
        << "LS  00000003"
        << ""
        << "" << ok << all << QList<int>{0, 3, 4} << QStringList{"LS  00000003: abgelehnt"}
        << false;
    QTest::newRow("changed meanwhile, the rest is saved")
        << ""
        << ""
        << "LS  00000003" << ok << all << QList<int>{0, 3, 4}
        << QStringList{"LS  00000003: inzwischen LKW K7"} << false;
    QTest::newRow("changed meanwhile and another refused")
        << "LS  00000004"
        << ""
        << "LS  00000003" << ok << all << QList<int>{0, 4}
        << QStringList{"LS  00000003: inzwischen LKW K7", "LS  00000004: abgelehnt"} << false;
    QTest::newRow("connection lost halfway")
        << ""
        << "LS  00000004"
        << "LS  00000003" << ok << all.mid(0, 3) << QList<int>{0} << QStringList{} << true;
    // Not signed on is no reason of a row: the save as a whole waits for a sign-on.
    QTest::newRow("not signed on")
        << "#LS  00000003"
        << ""
        << "" << ok << all << QList<int>{0, 3, 4} << QStringList{} << true;
    QTest::newRow("unknown truck never refused")
        << ""
        << ""
        << "LS  00000001" << ok << all << QList<int>{0, 2, 3, 4} << QStringList{} << false;
    QTest::newRow("unreadable date stays pending, the rest is saved")
        << ""
        << ""
        << ""
        << "5.13.2026" << all.mid(0, 3) << QList<int>{0, 2, 3}
        << QStringList{"LS  00000005: Das Datum \"5.13.2026\" kann nicht gelesen werden"} << false;
}

void TestBelegliste::save()
{
    QFETCH(QString, refused);
    QFETCH(QString, lost);
    QFETCH(QString, changed);
    QFETCH(QString, datum);
    const QList<Zeile> zeilen{{"LS  00000001\n01.12.2026\nSattelzug", "K1", std::nullopt},
                              {"LS  00000002\n02.12.2026", "", QString()},
                              {"LS  00000003\n03.12.2026\n", "L", QStringLiteral("K2")},
                              {"LS  00000004\n4.12.2026\nKlein-l", "l", QString()},
                              {"LS  00000005\n" + datum + "\nK5", "K5", std::nullopt}};
    AuftragLkw lkw;
    if (refused.startsWith('#'))
        lkw.notSignedOn = refused.mid(1);
    else
        lkw.refused = refused;
    lkw.lost = lost;
    lkw.stand = {{"LS  00000003", "K2"}};
    if (!changed.isEmpty())
        lkw.stand.insert(changed, "K7");
    QList<int> saved;
    QStringList refusals;
    bool failed = false;
    try {
        const QList<Abgelehnt> abgelehnt =
            speichern(lkw, "1", zeilen, [&](int row) { saved.append(row); });
        for (const Abgelehnt& a : abgelehnt) {
            QCOMPARE(a.grund.section(':', 0, 0), zeilen.at(a.zeile).text.section('\n', 0, 0));
            QCOMPARE(a.geaendert, a.grund.contains("inzwischen"));
            refusals.append(a.grund);
        }
    } catch (const std::exception&) {
        failed = true;
    }
    QStringList sent;
    for (const QVariantList& c : lkw.calls) {
        QCOMPARE(c.value(0).toString(), QStringLiteral("setlkwnr"));
        QCOMPARE(c.value(1).toString(), QStringLiteral("1"));
        QVERIFY(c.value(4).toDate().isValid());
        sent << c.value(2).toString() + "=" + c.value(3).toString() +
                    (c.size() == 6 ? "?" + c.value(5).toString() : QString());
    }
    QTEST(sent, "sent");
    QTEST(saved, "saved");
    QTEST(refusals, "refusals");
    QTEST(failed, "fails");
}

QTEST_GUILESS_MAIN(TestBelegliste)
#include "tst_belegliste.moc"
