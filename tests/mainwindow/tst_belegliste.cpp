// The document list's rows and the save loop, without a window.
#include "belegliste.h"

#include <QTest>
#include <stdexcept>

using namespace Belegliste;

namespace
{
// The "Beleg" column of a row.
QString StrPieceOf(const QString& zeile)
{
    // Keeps only the text before the first kTrenner, which is the key column of a row.
    return zeile.section(kTrenner, 0, 0);
}

// The class object of Auftrag.Lkw as far as saving needs it: records each
// "setlkwnr" and refuses the document named in `refused`.
class AuftragLkw : public DbObject
{
public:
    // Properties play no part in the save loop under test, so reads give an empty QVariant and
    // writes are dropped.
    QVariant property(const QString&) override { return {}; }
    void setProperty(const QString&, const QVariant&) override {}
    QVariant call(const QString& method, const QVariantList& args) override
    {
        // args[1] is the document key and args[0] the company. A refused row throws before it is
        // recorded, so calls holds only the rows the server took.
        if (args.value(1).toString() == refused)
            throw DbError(12, QStringLiteral("abgelehnt"));
        // The method name is stored first, so each entry reads method, company, document key,
        // truck key, date. Those are the indexes that save() checks.
        calls.append(QVariantList{method} + args);
        return 1;
    }
    QString refused;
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
    // 4711 is padded to eight digits after the type and two blanks, giving "LS  00004711".
    QTest::newRow("padded") << QVariant(qint64(4711)) << "LS  00004711";
    QTest::newRow("as text") << QVariant("4711") << "LS  00004711";
    QTest::newRow("more than eight digits") << QVariant(qint64(1234567890)) << "LS  1234567890";
    QTest::newRow("zero") << QVariant(qint64(0)) << "LS  00000000";
    // Thirteen digits worth 7 shrink to eight digits, so leading zeros count by value, not by
    // length.
    QTest::newRow("leading zeros") << QVariant("0000000000007") << "LS  00000007";
    QTest::newRow("twenty digits")
        << QVariant("12345678901234567890") << "LS  12345678901234567890";
    // Text that is not a whole number is copied unchanged, with no padding.
    QTest::newRow("not a whole number") << QVariant("4711.0") << "LS  4711.0";
    QTest::newRow("letters") << QVariant("A12") << "LS  A12";
    QTest::newRow("empty") << QVariant(QString()) << "LS  ";
    // The minus sign comes before the padding, and the padding still adds up to eight digits after
    // it.
    QTest::newRow("negative") << QVariant(qint64(-5)) << "LS  -00000005";
}

void TestBelegliste::documentKey()
{
    QFETCH(QVariant, nummer);
    QFETCH(QString, key);
    // The same number goes through zeileOhneLkw and, as text inside a record, through
    // zeileAusSatz. Both builders must agree on the key.
    QCOMPARE(StrPieceOf(zeileOhneLkw("LS", nummer, "03.12.2026")), key);
    QCOMPARE(StrPieceOf(zeileAusSatz(QString("LS`" + nummer.toString() + "`03.12.2026`"))), key);
}

void TestBelegliste::rowFromRecord_data()
{
    QTest::addColumn<QString>("satz");
    QTest::addColumn<QString>("zeile");
    // A record splits on the backquote into type, number, date and truck, and these become the
    // row's key, date and truck lines.
    QTest::newRow("four pieces") << "LS`4711`03.12.2026`M}llabfuhr"
                                 << "LS  00004711\n03.12.2026\nM}llabfuhr";
    QTest::newRow("no truck") << "BV`7`04.12.2026`"
                              << "BV  00000007\n04.12.2026\n";
    QTest::newRow("two pieces") << "SR`12"
                                << "SR  00000012\n\n";
    // Pieces after the fourth are dropped.
    QTest::newRow("more pieces") << "BV`7`08.12.2026`K1`extra"
                                 << "BV  00000007\n08.12.2026\nK1";
    // Even an empty record yields three lines: a key made of the two blanks alone, an empty date
    // and an empty truck.
    QTest::newRow("empty") << ""
                           << "  \n\n";
}

void TestBelegliste::rowFromRecord()
{
    QFETCH(QString, satz);
    QTEST(zeileAusSatz(satz), "zeile");
}

void TestBelegliste::assignment_data()
{
    QTest::addColumn<QString>("zeile");
    QTest::addColumn<QString>("lkw");
    QTest::addColumn<QString>("neu");
    // A row with only two lines gets a third. An existing third line is replaced, and an empty
    // truck leaves an empty third line rather than removing it.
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

// Rows with a tag are sent in row order ("L" removes the truck); each row the
// server took is reported saved, so a refusal leaves exactly the rest pending.
void TestBelegliste::save_data()
{
    QTest::addColumn<QString>("refused");
    QTest::addColumn<QStringList>("sent"); // document key and truck key per call
    QTest::addColumn<QList<int>>("saved"); // rows reported saved
    QTest::addColumn<bool>("fails");
    // Row 1 has an empty tag and is skipped. Tag "L" is sent as an empty truck, while lower-case
    // "l" is sent as it is, so the test also pins the case of that check.
    QTest::newRow("all taken") << ""
                               << QStringList{"LS  00000001=K1", "LS  00000003=", "LS  00000004=l"}
                               << QList<int>{0, 2, 3} << false;
    // Row 0 is sent and reported before row 2's refusal throws out of speichern. Row 3 is never
    // sent, and the DbError reaches the caller.
    QTest::newRow("refused in the middle")
        << "LS  00000003" << QStringList{"LS  00000001=K1"} << QList<int>{0} << true;
}

void TestBelegliste::save()
{
    QFETCH(QString, refused);
    // Row 3's date has a one-digit day; the test only checks that every sent date is valid.
    const QList<Zeile> zeilen{{"LS  00000001\n01.12.2026\nSattelzug", "K1"},
                              {"LS  00000002\n02.12.2026", ""},
                              {"LS  00000003\n03.12.2026\n", "L"},
                              {"LS  00000004\n4.12.2026\nKlein-l", "l"}};
    AuftragLkw lkw;
    lkw.refused = refused;
    QList<int> saved;
    bool failed = false;
    try {
        // The callback receives each row index after its call returned, so saved lists exactly the
        // rows the server accepted.
        speichern(lkw, "1", zeilen, [&](int row) { saved.append(row); });
    } catch (const DbError&) {
        failed = true;
    }
    QStringList sent;
    for (const QVariantList& c : lkw.calls) {
        // Every recorded call must be setlkwnr for company "1", with a readable date in the last
        // place.
        QCOMPARE(c.value(0).toString(), QStringLiteral("setlkwnr"));
        QCOMPARE(c.value(1).toString(), QStringLiteral("1"));
        QVERIFY(c.value(4).toDate().isValid());
        sent << c.value(2).toString() + "=" + c.value(3).toString();
    }
    QTEST(sent, "sent");
    QTEST(saved, "saved");
    QTEST(failed, "fails");
}

QTEST_GUILESS_MAIN(TestBelegliste)
#include "tst_belegliste.moc"
