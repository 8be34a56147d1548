/*
 * Tests the server's class layer by calling ServerClasses directly on demo data, with no network
 * in between. Before each test and each data row, init builds a new DemoFixture, a signed-on
 * SessionState and a ServerClasses over the fixture's database. query returns a flat list of
 * values together with a column count. invoke runs methods such as truck assignment and command
 * lines, while open, save and call read, write and convert stored objects. Failures arrive as
 * ServerError exceptions, and the tests compare their numbers with Wire::Error codes. The helpers
 * errorNumber, scalar and history let each test check the tables with plain SQL after a call.
 */
#include "demofixture.h"

#include <database.h>
#include <messages.h>
#include <serverclasses.h>
#include <servererror.h>
#include <sevenbit.h>

#include <QScopeGuard>
#include <QSqlQuery>
#include <QThread>
#include <atomic>
#include <optional>

// Each private slot is one test. A slot ending in _data only declares columns and rows, and Qt
// Test then runs the slot of the same name once for each of those rows.
class TestServerClasses : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void parLkwListsTrucksOrderedByKeyInStoredForm();
    void listeLkwGivesUnassignedDocumentsFromDate();
    void documentTypesAreData_data();
    void documentTypesAreData();
    void listeGivesRecordsWithDisplayTruck();
    void listsGiveTextsAsStored_data();
    void listsGiveTextsAsStored();
    void unknownListIsAnError();
    void setlkwnrAssignsAndWritesHistory();
    void setlkwnrRemovesTruck();
    void setlkwnrRefusesBadInput_data();
    void setlkwnrRefusesBadInput();
    void setlkwnrWithExpectedTruck_data();
    void setlkwnrWithExpectedTruck();
    void setlkwnrRefusalKeepsOuterTransaction();
    void setlkwnrWaitsForAnotherSave_data();
    void setlkwnrWaitsForAnotherSave();
    void verlaufGivesChangesNewestFirst();
    void setlkwnrNeedsEightDigits_data();
    void setlkwnrNeedsEightDigits();
    void userViaPasswort_data();
    void userViaPasswort();
    void storedObjectsAndConversions_data();
    void storedObjectsAndConversions();
    void sevenBitConvertsEachCharacter_data();
    void sevenBitConvertsEachCharacter();
    void unknownIdsAreErrors_data();
    void unknownIdsAreErrors();
    void serverListSavesProperties();
    void serverListRefusesBadValues_data();
    void serverListRefusesBadValues();
    void unknownClassesAndMembers_data();
    void unknownClassesAndMembers();
    void xecuteReadsGlobalsAndFailsWithNumber();

private:
    // Turns the outcome of a call into a number so it can be compared with QCOMPARE. Any exception
    // other than ServerError passes through and fails the test.
    int errorNumber(const std::function<void()>& call);
    // Returns the first column of the first row of a prepared statement, with the values bound in
    // order to its ? placeholders.
    QString scalar(const QString& sql, const QVariantList& values = {});
    // The result lets a test compare the whole recorded history with a single QCOMPARE.
    QStringList history();

    // Owns the database connection that the other two members use, so m_classes must not outlive
    // it.
    std::unique_ptr<DemoFixture> m_fixture;
    // Tests change this state between calls (signOn, and locals set by Xecute), and those changes
    // show up in what m_classes does next. So ServerClasses works on this object itself.
    SessionState m_state;
    std::unique_ptr<ServerClasses> m_classes;
};

int TestServerClasses::errorNumber(const std::function<void()>& call)
{
    try {
        call();
    } catch (const ServerError& error) {
        // A ServerError with an empty text counts as -1, so it never equals an expected error code
        // and the comparison fails.
        if (error.text().isEmpty())
            return -1;
        return error.number();
    }
    // 0 means the call returned normally. No Wire::Error code that the tests expect is 0.
    return 0;
}

QString TestServerClasses::scalar(const QString& sql, const QVariantList& values)
{
    QSqlQuery query(m_fixture->database->db());
    query.prepare(sql);
    for (const QVariant& v : values)
        query.addBindValue(v);
    if (!query.exec() || !query.next())
        return QStringLiteral("<none>");
    // A NULL becomes an empty string here. Tests that must tell NULL from empty wrap the column in
    // COALESCE.
    return query.value(0).toString();
}

// Old and new truck of each change recorded, oldest first.
QStringList TestServerClasses::history()
{
    QSqlQuery query(m_fixture->database->db());
    QStringList changes;
    // A NULL truck on either side becomes empty, so a first assignment of truck 01 reads as "|01"
    // and a removal of 01 reads as "01|".
    if (!query.exec(QStringLiteral("SELECT COALESCE(old_truck, '') || '|' || "
                                   "COALESCE(new_truck, '') FROM assignment_history ORDER BY id")))
        return {QStringLiteral("<error>")};
    while (query.next())
        changes.append(query.value(0).toString());
    return changes;
}

// Qt Test calls this before every test function and every data row, so no test sees the
// assignments or history written by another.
void TestServerClasses::init()
{
    // m_classes is dropped first because it uses the old fixture's database and refers to m_state,
    // both of which are about to be replaced.
    m_classes.reset();
    m_fixture = std::make_unique<DemoFixture>();
    QVERIFY(m_fixture->setUp());
    // The state is marked signed on but nobody signs on here, so changes recorded by a test that
    // never calls signOn carry an empty user.
    m_state = SessionState();
    m_state.signedOn = true;
    // Built last, after the fixture and the state it refers to are ready.
    m_classes = std::make_unique<ServerClasses>(m_fixture->database->db(), m_state,
                                                m_fixture->database->passwords());
}

void TestServerClasses::parLkwListsTrucksOrderedByKeyInStoredForm()
{
    // ParLkw(company) gives two columns, key and description, one row per truck of that company.
    const auto rows = m_classes->query(QStringLiteral("Auftrag.Lkw"), QStringLiteral("ParLkw"),
                                       {QStringLiteral("1")});
    // values holds the rows one after another: the value in column c of row i sits at index
    // columns * i + c.
    QCOMPARE(rows.columns, 2);
    QCOMPARE(rows.count(), 20);
    QCOMPARE(rows.values.at(0).toString(), QStringLiteral("01"));
    QCOMPARE(rows.values.at(1).toString(), QStringLiteral("MAN TGX 18.510 M}ller"));
    // Index 2 * 6 + 1 is the description of the seventh row.
    QCOMPARE(rows.values.at(2 * 6 + 1).toString(), QStringLiteral("MAN TGS Kipper \u00F5 3"));
    // Comparing each key with the one before it proves the keys strictly rise as text, so the list
    // is sorted and holds no duplicates.
    for (qsizetype i = 1; i < rows.count(); ++i)
        QVERIFY(rows.values.at(2 * (i - 1)).toString() < rows.values.at(2 * i).toString());
    // A company without trucks gives an empty list, not an error.
    QCOMPARE(
        m_classes
            ->query(QStringLiteral("Auftrag.Lkw"), QStringLiteral("ParLkw"), {QStringLiteral("7")})
            .count(),
        0);
}

void TestServerClasses::listeLkwGivesUnassignedDocumentsFromDate()
{
    const QDate from(2026, 2, 1);
    // ListeLkw(company, from date, types) lists documents of that company that have no truck. Each
    // row has three columns: type, number and date.
    const auto rows = m_classes->query(QStringLiteral("Auftrag.Lkw"), QStringLiteral("ListeLkw"),
                                       {QStringLiteral("1"), from, QStringLiteral("BV,LS")});
    QCOMPARE(rows.columns, 3);
    // The expected count comes straight from the table with the same conditions: no truck, date on
    // or after the given day, type BV or LS.
    const QString expected = scalar(
        QStringLiteral("SELECT COUNT(*) FROM documents WHERE company = '1' AND truck_key IS NULL"
                       " AND doc_date >= '2026-02-01' AND doc_type IN ('BV', 'LS')"));
    QCOMPARE(QString::number(rows.count()), expected);
    QVERIFY(rows.count() > 100);
    QDate previous;
    for (qsizetype i = 0; i < rows.count(); ++i) {
        const QString type = rows.values.at(3 * i).toString();
        QVERIFY(type == QLatin1String("BV") || type == QLatin1String("LS"));
        // The document number comes back as a 64-bit integer, not as text.
        QCOMPARE(rows.values.at(3 * i + 1).typeId(), int(QMetaType::LongLong));
        // Dates are text in dd.MM.yyyy form. The loop checks that each one is on or after the
        // given day and not before the previous row's date, so the rows ascend by date.
        const QDate date =
            QDate::fromString(rows.values.at(3 * i + 2).toString(), QStringLiteral("dd.MM.yyyy"));
        QVERIFY(date.isValid() && date >= from && (!previous.isValid() || date >= previous));
        previous = date;
    }
    // No date: all of them.
    const auto all = m_classes->query(QStringLiteral("Auftrag.Lkw"), QStringLiteral("ListeLkw"),
                                      {QStringLiteral("1"), QString(), QStringLiteral("BV,LS")});
    QVERIFY(all.count() > rows.count());
}

// The types argument is a comma-separated list. Blanks around each type are dropped, and an empty
// list or one with only commas matches nothing. Text containing quotes or SQL is matched as a type
// name and finds nothing.
void TestServerClasses::documentTypesAreData_data()
{
    QTest::addColumn<QString>("types");
    QTest::addColumn<bool>("rows");
    QTest::newRow("blanks around") << " LS , AU " << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("only commas") << ",,," << false;
    QTest::newRow("sql text") << "LS') OR 1=1 --" << false;
    QTest::newRow("quote") << "L'S" << false;
}

void TestServerClasses::documentTypesAreData()
{
    QFETCH(QString, types);
    QFETCH(bool, rows);
    const auto result = m_classes->query(QStringLiteral("Auftrag.Lkw"), QStringLiteral("ListeLkw"),
                                         {QStringLiteral("1"), QString(), types});
    // Whether any row comes back must match the row's expectation, whatever the exact count.
    QCOMPARE(result.count() > 0, rows);
    // The demo data holds 23 trucks in all. The count is unchanged after each row, so no types
    // text changed the tables.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM trucks")), QStringLiteral("23"));
}

void TestServerClasses::listeGivesRecordsWithDisplayTruck()
{
    // listelkwtmp builds a list on the server and returns a handle to it. Liste(handle) then reads
    // that list back.
    const QVariant id =
        m_classes->invoke(QStringLiteral("Auftrag.Lkw"), QStringLiteral("listelkwtmp"),
                          {QStringLiteral("1"), QString(), QStringLiteral("BV,SR,LS,AU")});
    const auto rows = m_classes->query(QStringLiteral("QN.XW"), QStringLiteral("Liste"), {id});
    // Each record is one text made of five pieces separated by backquotes: type, number, date,
    // truck description in display form, and truck key.
    QCOMPARE(rows.columns, 1);
    // The list covers every document of company 1, with or without a truck, because all four types
    // are asked for and no date is given.
    QCOMPARE(QString::number(rows.count()),
             scalar(QStringLiteral("SELECT COUNT(*) FROM documents WHERE company = '1'")));
    int withTruck = 0;
    for (const QVariant& value : rows.values) {
        const QStringList pieces = value.toString().split(QLatin1Char('`'));
        QCOMPARE(pieces.size(), 5);
        QVERIFY(QDate::fromString(pieces[2], QStringLiteral("dd.MM.yyyy")).isValid());
        if (!pieces[3].isEmpty()) {
            ++withTruck;
            const QString stored = scalar(
                QStringLiteral("SELECT t.description FROM documents d JOIN trucks t"
                               " ON t.company = d.company AND t.truck_key = d.truck_key"
                               " WHERE d.company = '1' AND d.doc_type = ? AND d.doc_number = ?"),
                {pieces[0], pieces[1].toLongLong()});
            // The description shown is the stored one converted with SevenBit::toDisplay, fetched
            // here through the document's truck.
            QCOMPARE(pieces[3], SevenBit::toDisplay(stored));
            // The last piece is the truck's key as stored.
            QCOMPARE(pieces[4], scalar(QStringLiteral("SELECT truck_key FROM documents"
                                                      " WHERE company = '1' AND doc_type = ?"
                                                      " AND doc_number = ?"),
                                       {pieces[0], pieces[1].toLongLong()}));
        } else {
            // A document without a truck has an empty key piece, so its record ends with two
            // backquotes.
            QCOMPARE(pieces[4], QString());
            QVERIFY(!pieces[3].contains(QLatin1Char('}')) && !pieces[3].contains(QChar(0xF5)));
        }
    }
    QVERIFY(withTruck > 100);
    // Document LS 123456789 of 15.03.2026 has no truck in the demo data. The setlkwnr tests below
    // rely on that.
    QVERIFY(rows.values.contains(QVariant(QStringLiteral("LS`123456789`15.03.2026``"))));
}

void TestServerClasses::listsGiveTextsAsStored_data()
{
    // Each row stores one truck and two documents whose texts hold characters that encodings tend
    // to drop or change: a leading U+FEFF or U+FFFE, U+FFFF inside a text, or a character outside
    // the BMP.
    QTest::addColumn<QString>("company");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("description");
    // As UTF-16 literals: QString's conversion from UTF-8 drops a leading U+FEFF.
    QTest::newRow("umlaut stand-ins") << QStringLiteral("8") << QStringLiteral("LS")
                                      << QStringLiteral("K}1") << QStringLiteral("M}ller \u00F5");
    QTest::newRow("leading U+FEFF") << QStringLiteral("\uFEFF8") << QStringLiteral("\uFEFFLS")
                                    << QStringLiteral("\uFEFFK") << QStringLiteral("\uFEFFM}ller");
    QTest::newRow("leading U+FFFE") << QStringLiteral("\uFFFE8") << QStringLiteral("LS")
                                    << QStringLiteral("\uFFFEK") << QStringLiteral("\uFFFEx");
    QTest::newRow("U+FFFF inside") << QStringLiteral("8") << QStringLiteral("L\uFFFFS")
                                   << QStringLiteral("K") << QStringLiteral("a\uFFFFb");
    QTest::newRow("outside the BMP")
        << QStringLiteral("8") << QStringLiteral("\U0001F69A") << QStringLiteral("K\u00E4")
        << QStringLiteral("Lkw \U0001F69A");
}

// Both lists give every text exactly as stored, and find a company or type
// only by its exact text (a leading U+FEFF is part of it, not a byte order mark).
void TestServerClasses::listsGiveTextsAsStored()
{
    QFETCH(QString, company);
    QFETCH(QString, type);
    QFETCH(QString, key);
    QFETCH(QString, description);
    QSqlDatabase& db = m_fixture->database->db();
    // execOrThrow makes a failed insert end the test with an exception instead of going on with
    // missing data.
    const auto insert = [&](const QString& sql, const QVariantList& values) {
        QSqlQuery query(db);
        query.prepare(sql);
        for (const QVariant& value : values)
            query.addBindValue(value);
        execOrThrow(query);
    };
    insert(QStringLiteral("INSERT INTO trucks (company, truck_key, description) VALUES (?, ?, ?)"),
           {company, key, description});
    // Document 7 gets the new truck and document 8 gets none. That way both lists have something
    // to show.
    insert(QStringLiteral("INSERT INTO documents (company, doc_type, doc_number, doc_date,"
                          " truck_key) VALUES (?, ?, 7, '2026-04-01', ?), (?, ?, 8, '2026-04-02',"
                          " NULL)"),
           {company, type, key, company, type});

    const QVariant id = m_classes->invoke(
        QStringLiteral("Auftrag.Lkw"), QStringLiteral("listelkwtmp"), {company, QString(), type});
    const auto records = m_classes->query(QStringLiteral("QN.XW"), QStringLiteral("Liste"), {id});
    // The list is ordered by number. Document 7's record shows the description in display form but
    // the key exactly as stored, and document 8 ends with two empty pieces.
    QCOMPARE(records.values,
             QVariantList({type + QStringLiteral("`7`01.04.2026`") +
                               SevenBit::toDisplay(description) + QLatin1Char('`') + key,
                           type + QStringLiteral("`8`02.04.2026``")}));
    const auto unassigned = m_classes->query(
        QStringLiteral("Auftrag.Lkw"), QStringLiteral("ListeLkw"), {company, QString(), type});
    // Only document 8 is unassigned. Its number comes back as qint64(8), and the date as
    // dd.MM.yyyy text.
    QCOMPARE(unassigned.values, QVariantList({type, qint64(8), QStringLiteral("02.04.2026")}));

    // Without the character in front, neither the company nor the type is found.
    const QString bare = QString(company).remove(QChar(0xFEFF)).remove(QChar(0xFFFE));
    const QString bareType = QString(type).remove(QChar(0xFEFF));
    // Rows where nothing was removed are skipped: the bare texts would equal the stored ones and
    // find the rows.
    if (bare != company || bareType != type) {
        const auto none = m_classes->query(QStringLiteral("Auftrag.Lkw"),
                                           QStringLiteral("ListeLkw"), {bare, QString(), bareType});
        QCOMPARE(none.count(), 0);
    }
}

void TestServerClasses::unknownListIsAnError()
{
    // Handle 99 was never issued in this test, so Liste refuses it as an unknown handle.
    QCOMPARE(errorNumber([&] {
                 m_classes->query(QStringLiteral("QN.XW"), QStringLiteral("Liste"), {qint64(99)});
             }),
             Wire::Error::UnknownHandle);
    // Only the last few lists are kept.
    const QVariant first =
        m_classes->invoke(QStringLiteral("Auftrag.Lkw"), QStringLiteral("listelkwtmp"),
                          {QStringLiteral("2"), QString(), QStringLiteral("LS")});
    // kMaxLists further lists push the first one out. The lists a session keeps are bounded in
    // number, and the oldest handle goes first.
    for (int i = 0; i < SessionState::kMaxLists; ++i)
        m_classes->invoke(QStringLiteral("Auftrag.Lkw"), QStringLiteral("listelkwtmp"),
                          {QStringLiteral("2"), QString(), QStringLiteral("LS")});
    QCOMPARE(errorNumber([&] {
                 m_classes->query(QStringLiteral("QN.XW"), QStringLiteral("Liste"), {first});
             }),
             Wire::Error::UnknownHandle);
}

void TestServerClasses::setlkwnrAssignsAndWritesHistory()
{
    // The signed-on user ABC is what the history records as the person making the change.
    m_state.signOn(QStringLiteral("1"), QStringLiteral("ABC"));
    const QString date = scalar(QStringLiteral("SELECT doc_date FROM documents WHERE company = '1' "
                                               "AND doc_type = 'LS' AND doc_number = 1000"));
    const QString old =
        scalar(QStringLiteral("SELECT COALESCE(truck_key, '') FROM documents WHERE company = '1' "
                              "AND doc_type = 'LS' AND doc_number = 1000"));
    // setlkwnr(company, document key, truck key, document date). The key is the type, two blanks
    // and the number padded with zeros to eight digits, so document 1000 gives "LS  00001000".
    m_classes->invoke(QStringLiteral("Auftrag.Lkw"), QStringLiteral("setlkwnr"),
                      {QStringLiteral("1"), QStringLiteral("LS  00001000"), QStringLiteral("05"),
                       QDate::fromString(date, Qt::ISODate)});
    QCOMPARE(scalar(QStringLiteral("SELECT truck_key FROM documents WHERE company = '1' AND "
                                   "doc_type = 'LS' AND doc_number = 1000")),
             QStringLiteral("05"));
    // Exactly one history row: user, type, number, old truck (empty when there was none) and new
    // truck.
    QCOMPARE(scalar(QStringLiteral("SELECT personal || '|' || doc_type || '|' || doc_number || '|' "
                                   "|| COALESCE(old_truck, '')"
                                   " || '|' || new_truck FROM assignment_history")),
             QStringLiteral("ABC|LS|1000|%1|05").arg(old));
}

void TestServerClasses::setlkwnrRemovesTruck()
{
    // Takes the first document of company 1 that has a truck, with its type, number and ISO date
    // joined by |.
    const QString document =
        scalar(QStringLiteral("SELECT doc_type || '|' || doc_number || '|' || doc_date"
                              " FROM documents WHERE company = '1' AND truck_key IS NOT NULL"
                              " ORDER BY doc_type, doc_number LIMIT 1"));
    const QStringList parts = document.split(QLatin1Char('|'));
    // The number is padded to eight digits, so type LS with number 42 gives "LS  00000042".
    const QString key =
        parts[0] + QStringLiteral("  %1").arg(parts[1].toLongLong(), 8, 10, QLatin1Char('0'));
    // An empty truck removes the document's truck.
    m_classes->invoke(
        QStringLiteral("Auftrag.Lkw"), QStringLiteral("setlkwnr"),
        {QStringLiteral("1"), key, QString(), QDate::fromString(parts[2], Qt::ISODate)});
    // The removal is recorded with a NULL new truck and the old truck kept.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM assignment_history WHERE new_truck IS "
                                   "NULL AND old_truck IS NOT NULL")),
             QStringLiteral("1"));
    // No user signed on in this test, so the recorded person is empty or NULL, which scalar both
    // reads as "".
    QCOMPARE(scalar(QStringLiteral("SELECT personal FROM assignment_history")), QString());
}

void TestServerClasses::setlkwnrRefusesBadInput_data()
{
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("text");
    const QDate date(2026, 3, 15);
    // A nine-digit number needs no padding. At least eight digits are required, not exactly eight.
    const QString key = QStringLiteral("LS  123456789");
    QTest::newRow("unknown document")
        << QVariantList{"1", "LS  99999999", "01", date} << Wire::Error::NotFound
        << "Beleg \"LS  99999999\" der Firma 1 existiert nicht";
    QTest::newRow("other company") << QVariantList{"2", key, "01", date} << Wire::Error::NotFound
                                   << "Beleg \"LS  123456789\" der Firma 2 existiert nicht";
    QTest::newRow("unknown truck") << QVariantList{"1", key, "77", date} << Wire::Error::NotFound
                                   << "LKW \"77\" der Firma 1 existiert nicht";
    QTest::newRow("key without blanks")
        << QVariantList{"1", "LS123456789", "01", date} << Wire::Error::InvalidValue
        << "Ungültiger Belegschlüssel \"LS123456789\"";
    QTest::newRow("key with letters")
        << QVariantList{"1", "LS  12x", "01", date} << Wire::Error::InvalidValue
        << "Ungültiger Belegschlüssel \"LS  12x\"";
    // The date passed must equal the document's own date. The error text names both dates.
    QTest::newRow("other date") << QVariantList{"1", key, "01", QDate(2026, 3, 14)}
                                << Wire::Error::InvalidValue
                                << "Beleg \"LS  123456789\" hat das Datum 15.03.2026, nicht "
                                   "14.03.2026";
    // A date sent as text is refused as an argument error, not parsed.
    QTest::newRow("date as text") << QVariantList{"1", key, "01", "15.03.2026"}
                                  << Wire::Error::Arguments
                                  << "setlkwnr: Argument 4 muss ein Datum sein";
    // Only four or five arguments are accepted. The error text gives the count received.
    QTest::newRow("three arguments") << QVariantList{"1", key, "01"} << Wire::Error::Arguments
                                     << "setlkwnr erwartet 4 Argumente, erhalten 3";
    QTest::newRow("six arguments")
        << QVariantList{"1", key, "01", date, "", ""} << Wire::Error::Arguments
        << "setlkwnr erwartet 4 Argumente, erhalten 6";
    QTest::newRow("expected truck as date")
        << QVariantList{"1", key, "01", date, date} << Wire::Error::Arguments
        << "setlkwnr: Argument 5 muss ein Text sein";
    // A key is a text: truck 1 is no truck "01", nor any other.
    QTest::newRow("expected truck as integer")
        << QVariantList{"1", key, "01", date, qint64(1)} << Wire::Error::Arguments
        << "setlkwnr: Argument 5 muss ein Text sein";
    // The client expects truck 01, but the document has none, so the save is refused as changed
    // meanwhile.
    QTest::newRow("expected truck other than the document's")
        << QVariantList{"1", key, "01", date, "01"} << Wire::Error::Changed
        << "LS  123456789: inzwischen kein LKW zugeordnet";
}

void TestServerClasses::setlkwnrRefusesBadInput()
{
    QFETCH(QVariantList, args);
    QFETCH(int, number);
    QString text;
    // The inner lambda keeps the error text and rethrows, so errorNumber still sees the number.
    QCOMPARE(errorNumber([&] {
                 try {
                     m_classes->invoke(QStringLiteral("Auftrag.Lkw"), QStringLiteral("setlkwnr"),
                                       args);
                 } catch (const ServerError& error) {
                     text = error.text();
                     throw;
                 }
             }),
             number);
    // QTEST compares the text with the "text" column of the current data row.
    QTEST(text, "text");
    // Nothing changed, nothing recorded.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM assignment_history")),
             QStringLiteral("0"));
    QCOMPARE(scalar(QStringLiteral(
                 "SELECT COALESCE(truck_key, 'none') FROM documents WHERE doc_number = 123456789")),
             QStringLiteral("none"));
}

// With a fifth argument the change happens only when the document still has
// the truck the client expects ("" for none); otherwise nothing changes and the
// text names the truck the document has now, unless that is the truck asked
// for. Only a change is recorded.
void TestServerClasses::setlkwnrWithExpectedTruck_data()
{
    QTest::addColumn<QString>("before"); // the document's truck before the call
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<QString>("truck");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("after");
    // Columns: before, expected, truck asked for, error number, error text, truck afterwards.
    QTest::newRow("none as expected") << "" << QVariant("") << "05" << 0 << ""
                                      << "05";
    QTest::newRow("truck as expected, removed") << "01" << QVariant("01") << "" << 0 << ""
                                                << "";
    QTest::newRow("none expected, a colleague assigned one")
        << "01" << QVariant("") << "05" << int(Wire::Error::Changed)
        << "LS  123456789: inzwischen LKW 01 (MAN TGX 18.510 Müller) zugeordnet"
        << "01";
    QTest::newRow("other truck expected")
        << "01" << QVariant("02") << "02" << int(Wire::Error::Changed)
        << "LS  123456789: inzwischen LKW 01 (MAN TGX 18.510 Müller) zugeordnet"
        << "01";
    QTest::newRow("truck expected, a colleague removed it")
        << "" << QVariant("01") << "05" << int(Wire::Error::Changed)
        << "LS  123456789: inzwischen kein LKW zugeordnet"
        << "";
    // Also what a save whose answer was lost finds when it is sent again.
    QTest::newRow("none expected, a colleague chose the same truck")
        << "01" << QVariant("") << "01" << 0 << ""
        << "01";
    QTest::newRow("truck expected, a colleague removed it too")
        << "" << QVariant("01") << "" << 0 << ""
        << "";
    QTest::newRow("truck expected and asked for again") << "01" << QVariant("01") << "01" << 0 << ""
                                                        << "01";
}

void TestServerClasses::setlkwnrWithExpectedTruck()
{
    QFETCH(QString, before);
    QFETCH(QVariant, expected);
    QFETCH(QString, truck);
    QFETCH(int, number);
    QFETCH(QString, after);
    const QString key = QStringLiteral("LS  123456789");
    const QDate date(2026, 3, 15);
    const QString lkw = QStringLiteral("Auftrag.Lkw");
    // An empty before leaves the document without a truck, as in the demo data. Otherwise a save
    // without a fifth argument sets it first, and that save is recorded too.
    if (!before.isEmpty())
        m_classes->invoke(lkw, QStringLiteral("setlkwnr"),
                          {QStringLiteral("1"), key, before, date});
    // Counted after the setup save, so only the call under test is measured.
    const QString historyBefore = scalar(QStringLiteral("SELECT COUNT(*) FROM assignment_history"));
    int got = 0;
    QString text;
    try {
        m_classes->invoke(lkw, QStringLiteral("setlkwnr"),
                          {QStringLiteral("1"), key, truck, date, expected});
    } catch (const ServerError& error) {
        got = error.number();
        text = error.text();
    }
    QCOMPARE(got, number);
    QTEST(text, "text");
    QCOMPARE(scalar(QStringLiteral("SELECT COALESCE(truck_key, '') FROM documents"
                                   " WHERE doc_number = 123456789")),
             after);
    // The history grows only when the call succeeds and the truck really changes. "none as
    // expected" goes from "" to "05" and adds one row, while "truck expected and asked for again"
    // goes from "01" to "01" and adds none.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM assignment_history")),
             QString::number(historyBefore.toInt() + (number == 0 && before != truck ? 1 : 0)));
}

// Calls inside a transaction that is already open (a caller committing several
// saves together): a refused call leaves it usable and changes nothing, the
// others are stored when it commits.
void TestServerClasses::setlkwnrRefusalKeepsOuterTransaction()
{
    const QString lkw = QStringLiteral("Auftrag.Lkw");
    const QString key = QStringLiteral("LS  123456789");
    const QDate date(2026, 3, 15);
    {
        // The transaction is opened by the test on the same connection that ServerClasses uses, so
        // the calls below run inside it.
        WriteTransaction transaction(m_fixture->database->db());
        // Truck 77 is unknown. The refusal must leave the open transaction usable for the calls
        // that follow.
        QCOMPARE(errorNumber([&] {
                     m_classes->invoke(lkw, QStringLiteral("setlkwnr"), {"1", key, "77", date});
                 }),
                 Wire::Error::NotFound);
        QCOMPARE(
            errorNumber([&] {
                // Truck 02 is expected, but the document has none, so the save is refused as
                // changed.
                m_classes->invoke(lkw, QStringLiteral("setlkwnr"), {"1", key, "05", date, "02"});
            }),
            Wire::Error::Changed);
        // The expectation "" matches the document, which has no truck, so truck 01 is assigned
        // inside the transaction.
        m_classes->invoke(lkw, QStringLiteral("setlkwnr"), {"1", key, "01", date, ""});
        // Only this commit stores the assignment. The refused calls add nothing, so the history
        // holds the one change "|01".
        transaction.commit();
    }
    QCOMPARE(scalar(QStringLiteral("SELECT truck_key FROM documents WHERE doc_number = 123456789")),
             QStringLiteral("01"));
    QCOMPARE(history(), QStringList{QStringLiteral("|01")});
}

// A second connection saves a document while the first one's transaction
// holds its change: the second call waits for the commit and then decides on
// the truck the first one stored, and records it as the old one.
void TestServerClasses::setlkwnrWaitsForAnotherSave_data()
{
    QTest::addColumn<QString>("truck");     // the second call's
    QTest::addColumn<QVariant>("expected"); // its fifth argument; none when invalid
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("changes"); // old|new, oldest first
    QTest::newRow("not overwritten")
        << "05" << QVariant("") << int(Wire::Error::Changed)
        << "LS  123456789: inzwischen LKW 01 (MAN TGX 18.510 Müller) zugeordnet"
        << QStringList{"|01"};
    // Asking for the truck the first connection stored succeeds, and because nothing changes,
    // nothing is added to the history.
    QTest::newRow("the same truck") << "01" << QVariant("") << 0 << "" << QStringList{"|01"};
    // With no fifth argument the second call overwrites 01 with 05, so both changes are recorded
    // in order.
    QTest::newRow("without a check")
        << "05" << QVariant() << 0 << "" << QStringList{"|01", "01|05"};
}

void TestServerClasses::setlkwnrWaitsForAnotherSave()
{
    // SQLite's writers take turns on the whole file: no single document to wait for.
    if (!m_fixture->storage.isPostgres())
        QSKIP("PostgreSQL only");
    QFETCH(QString, truck);
    QFETCH(QVariant, expected);
    QFETCH(int, number);
    const QString lkw = QStringLiteral("Auftrag.Lkw");
    const QString key = QStringLiteral("LS  123456789");
    const QDate date(2026, 3, 15);
    // The expectation is sent as a fifth argument only when the row gives one.
    QVariantList args{QStringLiteral("1"), key, truck, date};
    if (expected.isValid())
        args.append(expected);

    // Held in an optional so it can be ended early, both after the commit and in the scope guard.
    std::optional<WriteTransaction> first(std::in_place, m_fixture->database->db());
    // The first connection assigns truck 01 and keeps the write uncommitted, so a second writer to
    // the same document has to wait.
    m_classes->invoke(lkw, QStringLiteral("setlkwnr"), {"1", key, "01", date});

    // Atomic because the thread writes it while the main thread polls it in
    // QTRY_VERIFY_WITH_TIMEOUT. got and text are read only after the thread has been waited for.
    std::atomic<qint64> secondPid = 0;
    int got = -1;
    QString text;
    std::unique_ptr<QThread> second(QThread::create([&] {
        QString error;
        // A connection of its own, so the second save runs in a separate database session from the
        // first.
        auto db = m_fixture->storage.open(QStringLiteral("QUARNO"), &error);
        if (!db) {
            text = error;
            return;
        }
        QSqlQuery pid(db->db());
        // The backend's process id lets the main thread ask PostgreSQL whether this session is
        // blocked.
        if (pid.exec(QStringLiteral("SELECT pg_backend_pid()")) && pid.next())
            secondPid = pid.value(0).toLongLong();
        SessionState state;
        // A fresh SessionState that was never signed on.
        ServerClasses classes(db->db(), state, db->passwords());
        try {
            classes.invoke(lkw, QStringLiteral("setlkwnr"), args);
            got = 0;
        } catch (const ServerError& e) {
            got = e.number();
            text = e.text();
        }
    }));
    second->start();
    // Runs on every exit, including a failed check that returns early. It ends the first
    // transaction so the thread can go on, then joins it before its captured locals go away.
    const auto finish = qScopeGuard([&] {
        first.reset();
        second->wait();
    });
    // The first connection commits once the second one waits for its lock.
    QTRY_VERIFY_WITH_TIMEOUT(
        secondPid != 0 && scalar(QStringLiteral("SELECT COUNT(*) FROM unnest(pg_blocking_pids(?))"
                                                " AS p WHERE p = pg_backend_pid()"),
                                 {qint64(secondPid)}) == QLatin1String("1"),
        60000);
    // The commit releases the wait. The second call then sees truck 01 and decides on it.
    first->commit();
    // Ends the transaction object now, so the scope guard finds nothing left to end.
    first.reset();
    QVERIFY(second->wait(60000));
    QCOMPARE(got, number);
    QTEST(text, "text");
    QTEST(history(), "changes");
}

// Time (UTC), user (stored form), old and new truck of each change of one
// document, the newest first.
void TestServerClasses::verlaufGivesChangesNewestFirst()
{
    const QString lkw = QStringLiteral("Auftrag.Lkw");
    const QString key = QStringLiteral("LS  123456789");
    const QDate date(2026, 3, 15);
    // The user code is given in stored form, and Verlauf returns it that way.
    m_state.signOn(QStringLiteral("1"), QStringLiteral("ABC"));
    m_classes->invoke(lkw, QStringLiteral("setlkwnr"), {QStringLiteral("1"), key, "01", date});
    m_state.signOn(QStringLiteral("1"), QStringLiteral("M]L"));
    m_classes->invoke(lkw, QStringLiteral("setlkwnr"), {QStringLiteral("1"), key, "05", date});

    // Verlauf(company, document key) gives four columns: UTC time, user, old truck and new truck.
    const auto rows = m_classes->query(lkw, QStringLiteral("Verlauf"), {QStringLiteral("1"), key});
    QCOMPARE(rows.columns, 4);
    QCOMPARE(rows.count(), 2);
    QStringList changes;
    for (qsizetype i = 0; i < rows.values.size(); i += 4) {
        QVERIFY(QDateTime::fromString(rows.values.at(i).toString(), Qt::ISODateWithMs).isValid());
        changes.append(rows.values.at(i + 1).toString() + "|" + rows.values.at(i + 2).toString() +
                       "|" + rows.values.at(i + 3).toString());
    }
    // Newest first. The first assignment has an empty old truck.
    QCOMPARE(changes, (QStringList{"M]L|01|05", "ABC||01"}));
    // The times are ISO texts, so comparing them as text orders them in time: row 0 at index 0
    // against row 1 at index 4.
    QVERIFY(rows.values.at(0).toString() >= rows.values.at(4).toString());

    // The same key for another company has no changes. That gives an empty list, not an error.
    QCOMPARE(m_classes->query(lkw, QStringLiteral("Verlauf"), {QStringLiteral("2"), key}).count(),
             0);
    // A number with fewer than eight digits is refused as an invalid value, as in setlkwnr.
    QCOMPARE(errorNumber([&] {
                 m_classes->query(lkw, QStringLiteral("Verlauf"),
                                  {QStringLiteral("1"), QStringLiteral("LS  4711")});
             }),
             Wire::Error::InvalidValue);
}

void TestServerClasses::setlkwnrNeedsEightDigits_data()
{
    QTest::addColumn<QString>("key");
    // Both rows name document 1000, which exists, but its key must carry the number as at least
    // eight digits.
    QTest::newRow("no leading zeros") << "LS  1000";
    QTest::newRow("seven digits") << "LS  0001000";
}

// Document 1000 exists; its key has the number with at least eight digits.
void TestServerClasses::setlkwnrNeedsEightDigits()
{
    QFETCH(QString, key);
    // The same conditions pick document 1000 for reading its date and its truck before and after
    // the call.
    const QString where = QStringLiteral(
        " FROM documents WHERE company = '1' AND doc_type = 'LS' AND doc_number = 1000");
    const QDate date =
        QDate::fromString(scalar(QStringLiteral("SELECT doc_date") + where), Qt::ISODate);
    const QString before = scalar(QStringLiteral("SELECT COALESCE(truck_key, 'none')") + where);
    QCOMPARE(errorNumber([&] {
                 m_classes->invoke(QStringLiteral("Auftrag.Lkw"), QStringLiteral("setlkwnr"),
                                   {QStringLiteral("1"), key, QStringLiteral("05"), date});
             }),
             Wire::Error::InvalidValue);
    // The refused call leaves the truck and the history untouched.
    QCOMPARE(scalar(QStringLiteral("SELECT COALESCE(truck_key, 'none')") + where), before);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM assignment_history")),
             QStringLiteral("0"));
}

void TestServerClasses::userViaPasswort_data()
{
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<QString>("code");
    // Arguments are password, company and a third empty text. The first value of the first row is
    // the user's code, or empty when no row matches. The "wrong case" row shows that the password
    // is matched case-sensitively.
    QTest::newRow("active user") << QVariantList{"demo", "1", ""} << "ABC";
    QTest::newRow("inactive user still found") << QVariantList{"inaktiv", "1", ""} << "INA";
    QTest::newRow("code in 7-bit form") << QVariantList{"mueller", "1", ""} << "M]L";
    QTest::newRow("other company") << QVariantList{"demo", "2", ""} << "XYZ";
    QTest::newRow("wrong case") << QVariantList{"Demo", "1", ""} << "";
    QTest::newRow("empty password") << QVariantList{"", "1", ""} << "";
}

void TestServerClasses::userViaPasswort()
{
    QFETCH(QVariantList, args);
    QFETCH(QString, code);
    const auto rows =
        m_classes->query(QStringLiteral("QN.ParPersEdv"), QStringLiteral("UserViaPasswort"), args);
    // An empty result maps to an empty code, so a row expecting "" passes only when nothing was
    // found.
    QCOMPARE(rows.count() > 0 ? rows.values.first().toString() : QString(), code);
}

void TestServerClasses::sevenBitConvertsEachCharacter_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("display");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("nothing to convert") << QStringLiteral("MAN TGX 18.510") << "MAN TGX 18.510";
    QTest::newRow("each of the eight") << QStringLiteral("{|}~[\\]\u00F5") << "äöüßÄÖÜ§";
    QTest::newRow("first and last character")
        << QStringLiteral("]berf}hrung S}d{") << "Überführung Südä";
}

void TestServerClasses::sevenBitConvertsEachCharacter()
{
    QFETCH(QString, stored);
    QFETCH(QString, display);
    QCOMPARE(SevenBit::toDisplay(stored), display);
    // toStored reverses toDisplay for each row, so the conversion works both ways.
    QCOMPARE(SevenBit::toStored(display), stored);
}

void TestServerClasses::storedObjectsAndConversions_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("display");
    // Ids are the company, two bars and the record's key. The method converts a stored value to
    // display form.
    QTest::newRow("user") << "QN.ParPersEdv"
                          << "1||ABC"
                          << "PNAME"
                          << "Anna B{cker"
                          << "PNAMELogicalToODBC"
                          << "Anna Bäcker";
    QTest::newRow("user with umlaut code") << "QN.ParPersEdv"
                                           << "1||M]L"
                                           << "PNAME"
                                           << "J}rgen M}ller"
                                           << "PNAMELogicalToODBC"
                                           << "Jürgen Müller";
    QTest::newRow("department") << "QN.ParPersAbt"
                                << "1||20"
                                << "abtbez"
                                << "Buchhaltung S}d"
                                << "ABTBEZlogicaltoodbc"
                                << "Buchhaltung Süd";
    QTest::newRow("person") << "QN.PersBasis"
                            << "1||100"
                            << "email"
                            << "anna.b{cker@example.com"
                            << "EMailLogicalToODBC"
                            << "anna.bäcker@example.com";
}

void TestServerClasses::storedObjectsAndConversions()
{
    QFETCH(QString, className);
    QFETCH(QString, id);
    QFETCH(QString, property);
    QFETCH(QString, value);
    QFETCH(QString, method);
    QFETCH(QString, display);
    // open returns every property of the record keyed by its name, with values in stored form.
    const QVariantMap props = m_classes->open(className, id);
    QCOMPARE(props.value(property).toString(), value);
    // call runs a conversion method on the record with the stored value and must give the display
    // form.
    QCOMPARE(m_classes->call(className, id, method, {props.value(property)}).toString(), display);
}

void TestServerClasses::unknownIdsAreErrors_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("id");
    QTest::newRow("unknown user") << "QN.ParPersEdv"
                                  << "1||QQQ";
    // Keys are matched exactly, so a lower-case user code finds nothing.
    QTest::newRow("lower-case code") << "QN.ParPersEdv"
                                     << "1||abc";
    QTest::newRow("no separator") << "QN.ParPersEdv"
                                  << "ABC";
    QTest::newRow("empty key") << "QN.ParPersEdv"
                               << "1||";
    QTest::newRow("no company") << "QN.ParPersEdv"
                                << "||ABC";
    QTest::newRow("department missing") << "QN.ParPersAbt"
                                        << "1||99";
    QTest::newRow("person missing") << "QN.PersBasis"
                                    << "1||999";
    QTest::newRow("server entry 255") << "QN.KassaSW"
                                      << "255";
    QTest::newRow("server entry text") << "QN.KassaSW"
                                       << "eins";
}

void TestServerClasses::unknownIdsAreErrors()
{
    QFETCH(QString, className);
    QFETCH(QString, id);
    QCOMPARE(errorNumber([&] { m_classes->open(className, id); }), Wire::Error::NotFound);
    // Users are never saved, whatever the id.
    QCOMPARE(errorNumber([&] { m_classes->save(className, id, {}); }),
             className == QLatin1String("QN.ParPersEdv") ? Wire::Error::UnknownMember
                                                         : Wire::Error::NotFound);
}

void TestServerClasses::serverListSavesProperties()
{
    // ConnStrg(0, "") gives three entries. The first value of the first row is entry id 1 as a
    // 64-bit integer.
    const auto rows = m_classes->query(QStringLiteral("QN.KassaSW"), QStringLiteral("ConnStrg"),
                                       {qint64(0), QString()});
    QCOMPARE(rows.count(), 3);
    QCOMPARE(rows.values.at(0), QVariant(qint64(1)));
    QVariantMap props = m_classes->open(QStringLiteral("QN.KassaSW"), QStringLiteral("1"));
    QCOMPARE(props.value(QStringLiteral("ip")).toString(), QStringLiteral("127.0.0.1"));
    QCOMPARE(props.value(QStringLiteral("PORT")).toString(), QStringLiteral("1973"));
    QCOMPARE(props.value(QStringLiteral("NAMESPACE")).toString(), QStringLiteral("QUARNO"));
    QCOMPARE(props.value(QStringLiteral("Firma")).toString(), QStringLiteral("1"));
    QCOMPARE(props.value(QStringLiteral("FIL")).toString(), QStringLiteral("0"));
    QCOMPARE(props.value(QStringLiteral("sys_ID")), QVariant(qint64(1)));

    // Changes only the properties named. An empty text empties FIL, Type 0 is accepted, and
    // NAMESPACE keeps its value.
    m_classes->save(QStringLiteral("QN.KassaSW"), QStringLiteral("1"),
                    {{QStringLiteral("ip"), QStringLiteral("10.0.0.5")},
                     {QStringLiteral("PORT"), QStringLiteral("1972")},
                     {QStringLiteral("FIL"), QString()},
                     {QStringLiteral("Type"), 0}});
    props = m_classes->open(QStringLiteral("QN.KassaSW"), QStringLiteral("1"));
    QCOMPARE(props.value(QStringLiteral("ip")).toString(), QStringLiteral("10.0.0.5"));
    QCOMPARE(props.value(QStringLiteral("PORT")).toString(), QStringLiteral("1972"));
    QCOMPARE(props.value(QStringLiteral("FIL")).toString(), QString());
    QCOMPARE(props.value(QStringLiteral("NAMESPACE")).toString(), QStringLiteral("QUARNO"));
}

void TestServerClasses::serverListRefusesBadValues_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("number");
    // Each row pairs a valid change of ip with one bad property.
    QTest::newRow("unknown property") << "Bogus" << QVariant(1) << Wire::Error::UnknownMember;
    QTest::newRow("id is read-only") << "sys_ID" << QVariant(7) << Wire::Error::InvalidValue;
    QTest::newRow("type out of range") << "Type" << QVariant(70000) << Wire::Error::InvalidValue;
    QTest::newRow("type not a number")
        << "Type" << QVariant(QStringLiteral("x")) << Wire::Error::Arguments;
    QTest::newRow("date into text")
        << "ip" << QVariant(QDate(2026, 1, 1)) << Wire::Error::Arguments;
}

void TestServerClasses::serverListRefusesBadValues()
{
    QFETCH(QString, property);
    QFETCH(QVariant, value);
    QFETCH(int, number);
    QCOMPARE(errorNumber([&] {
                 m_classes->save(
                     QStringLiteral("QN.KassaSW"), QStringLiteral("1"),
                     {{QStringLiteral("ip"), QStringLiteral("changed")}, {property, value}});
             }),
             number);
    // ip is still the original value, so a save with one bad property stores none of its changes.
    QCOMPARE(m_classes->open(QStringLiteral("QN.KassaSW"), QStringLiteral("1"))
                 .value(QStringLiteral("ip"))
                 .toString(),
             QStringLiteral("127.0.0.1"));
}

void TestServerClasses::unknownClassesAndMembers_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("member");
    QTest::addColumn<int>("number");
    QTest::newRow("unknown class") << "QN.Nix"
                                   << "Xecute" << Wire::Error::UnknownClass;
    // Class names are matched case-sensitively.
    QTest::newRow("class name case") << "qn.windows"
                                     << "Xecute" << Wire::Error::UnknownClass;
    QTest::newRow("unknown method") << "QN.Windows"
                                    << "Zexecute" << Wire::Error::UnknownMember;
    // A query name used as a method is not found among the methods.
    QTest::newRow("query as method") << "Auftrag.Lkw"
                                     << "ParLkw" << Wire::Error::UnknownMember;
}

void TestServerClasses::unknownClassesAndMembers()
{
    QFETCH(QString, className);
    QFETCH(QString, member);
    QFETCH(int, number);
    // The class or method name is wrong in both calls, so invoke and query fail with the same
    // number. Adding "x" makes the member unknown as a query name too.
    QCOMPARE(errorNumber([&] { m_classes->invoke(className, member, {QStringLiteral("W 1")}); }),
             number);
    QCOMPARE(errorNumber([&] { m_classes->query(className, member + QStringLiteral("x"), {}); }),
             number);
}

void TestServerClasses::xecuteReadsGlobalsAndFailsWithNumber()
{
    // Xecute runs one command line and returns, as text, what its W commands wrote.
    const auto xecute = [&](const QString& line) {
        return m_classes->invoke(QStringLiteral("QN.Windows"), QStringLiteral("Xecute"), {line})
            .toString();
    };
    // A command line can read the stored globals. Here it takes the second backquote piece of a
    // global node.
    QCOMPARE(xecute(QStringLiteral("S P0=$P(^FA(0),\"`\",2) W P0")), QStringLiteral("2026"));
    // Locals set by S stay in m_state after the line ends, as the next check reads back.
    QCOMPARE(xecute(QStringLiteral("S FIRMA=1,FIL=0,PERSONAL=\"ABC\"")), QString());
    QCOMPARE(m_state.locals.value(QStringLiteral("PERSONAL")), QStringLiteral("ABC"));
    // A D of this routine runs and writes nothing.
    QCOMPARE(xecute(QStringLiteral("D ^%XTT")), QString());
    // A global set by one line is visible to the next line.
    xecute(QStringLiteral("S ^TEST(1)=\"x\""));
    QCOMPARE(xecute(QStringLiteral("W ^TEST(1)")), QStringLiteral("x"));
    // $ZF is refused as a command error whose text starts with the <FUNCTION> code. If the call
    // returned instead, QFAIL fails the test.
    try {
        xecute(QStringLiteral("W $ZF(-1,\"ls\")"));
        QFAIL("no error");
    } catch (const ServerError& error) {
        QCOMPARE(error.number(), Wire::Error::Command);
        QVERIFY(error.text().startsWith(QLatin1String("<FUNCTION>")));
    }
}

QTEST_GUILESS_MAIN(TestServerClasses)
#include "tst_serverclasses.moc"
