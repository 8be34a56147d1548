/*
 * Tests the line interpreter against globals kept in a map, so no database is needed. Each test
 * function builds its own Interpreter over the shared m_locals hash and m_globals store, which
 * init() empties and seeds with ^FA(0) before every test and every data row. Data-driven pairs
 * feed one line per row and compare either the text the line writes or the code of the
 * Interpreter::Error it throws. Later tests pass explicit bounds (bytes of locals, units of work
 * per line) and check that a line past them fails with <STORE> or <LIMIT>, that earlier effects
 * remain, and that the next line runs normally.
 */
#include <interpreter.h>

#include <QMap>
#include <QTest>

namespace
{
// Globals in memory: the interpreter's contract without a database.
class MemoryGlobals : public Interpreter::Globals
{
public:
    // Keyed by the text key() builds, so a test can read what a line stored by name, as
    // globalsAreWrittenAndRead does with "X(a,2)".
    QMap<QString, QString> values;
    std::optional<QString> get(const QString& name, const QStringList& subscripts) override
    {
        // A key never set gives std::nullopt, which is distinct from a stored empty string; ^FA(1)
        // is never set, so the errors rows expect <UNDEFINED> for it.
        const auto it = values.constFind(key(name, subscripts));
        return it == values.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    void set(const QString& name, const QStringList& subscripts, const QString& value) override
    {
        values.insert(key(name, subscripts), value);
    }
    // Joins the subscripts with commas inside parentheses: X with {"a","2"} gives "X(a,2)", and a
    // bare X gives "X()", so ^X and ^X(...) are kept apart.
    static QString key(const QString& name, const QStringList& subscripts)
    {
        return name + QLatin1Char('(') + subscripts.join(QLatin1Char(',')) + QLatin1Char(')');
    }
};
} // namespace

class TestInterpreter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void output_data();
    void output();
    void clientSignOnCommandSetsLocals();
    void globalsAreWrittenAndRead();
    void errors_data();
    void errors();
    void failedLineKeepsEarlierEffects();
    void localsAreBoundedInBytes_data();
    void localsAreBoundedInBytes();
    void workIsBounded_data();
    void workIsBounded();
    void signOnFitsBeforeSignOn();

private:
    // Shared by every Interpreter a test builds, so a second execute() or a second interpreter
    // sees the locals that an earlier line set.
    QHash<QString, QString> m_locals;
    MemoryGlobals m_globals;
};

// Qt Test runs init() before each test function and each data row, so no row sees values left by
// another.
void TestInterpreter::init()
{
    m_locals.clear();
    m_globals.values.clear();
    // Seeds ^FA(0) as "1`2026"; piece 2 at the backquote is "2026", which the sign-on rows read.
    m_globals.set(QStringLiteral("FA"), {QStringLiteral("0")}, QStringLiteral("1`2026"));
}

void TestInterpreter::output_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("output");
    QTest::newRow("WJ command of the client") << "S P0=$P(^FA(0),\"`\",2) W P0"
                                              << "2026";
    QTest::newRow("DO ^%XTT writes nothing") << "D ^%XTT"
                                             << "";
    QTest::newRow("string with quote") << "W \"a\"\"b\""
                                       << "a\"b";
    QTest::newRow("concatenation") << "S X=\"A\",Y=12 W X_Y_\"-\"_X"
                                   << "A12-A";
    // Each ! writes CR LF, so "!!" ends the output with two line ends.
    QTest::newRow("new lines") << "W \"a\",!,\"b\",!!"
                               << "a\r\nb\r\n\r\n";
    // Numbers print in canonical form: 007 becomes 7, 1.50 becomes 1.5, 0.5 becomes .5, and
    // -"3abc" takes the leading 3 and negates it.
    QTest::newRow("canonical numbers") << "W 007,\" \",1.50,\" \",0.5,\" \",-\"3abc\""
                                       << "7 1.5 .5 -3";
    // QUIT ends the line, so the WRITE 2 after it never runs.
    QTest::newRow("long command names") << "SET A=1 WRITE A QUIT  WRITE 2"
                                        << "1";
    QTest::newRow("comment") << "W 1 ; W 2"
                             << "1";
    QTest::newRow("piece range") << "W $PIECE(\"a|b|c|d\",\"|\",2,3)"
                                 << "b|c";
    QTest::newRow("piece beyond end") << "W $P(\"a|b\",\"|\",5)"
                                      << "";
    QTest::newRow("empty delimiter") << "W $P(\"abc\",\"\")"
                                     << "";
    QTest::newRow("get with default") << "W $G(NIX,\"d\"),$GET(^NIX(1))"
                                      << "d";
    QTest::newRow("get defined") << "S A(1,\"x\")=5 W $G(A(1,\"x\"))"
                                 << "5";
    // Without a delimiter $L counts characters, so "Grüße" gives 5; with one it counts pieces:
    // "a`b`c" has 3, and an empty string still has 1.
    QTest::newRow("length") << "W $L(\"Grüße\"),\",\",$LENGTH(\"a`b`c\",\"`\"),\",\",$L(\"\",\"`\")"
                            << "5,3,1";
    // $E("abcdef",2,4) is "bcd", $E("xyz") is the first character "x", and $E("ab",5) is empty
    // past the end, giving "bcdx".
    QTest::newRow("extract") << "W $E(\"abcdef\",2,4),$EXTRACT(\"xyz\"),$E(\"ab\",5)"
                             << "bcdx";
    QTest::newRow("nested parentheses") << "W (((\"x\")))_1"
                                        << "x1";
    QTest::newRow("subscripted locals are distinct") << "S A=1,A(1)=2,A(1,2)=3 W A,A(1),A(1,2)"
                                                     << "123";
    QTest::newRow("case-insensitive commands") << "s A=\"k\" w A"
                                               << "k";
    // "aaaa" cut at "aa" gives three pieces, "", "" and "", so $L is 3 and piece 3 prints nothing.
    QTest::newRow("length counts pieces, as piece cuts them")
        << "W $L(\"aaaa\",\"aa\"),$P(\"aaaa\",\"aa\",3)"
        << "3";
    QTest::newRow("piece of a longer delimiter") << "W $P(\"a::b::c\",\"::\",2,3)"
                                                 << "b::c";
    // Even 5000 leading zeros are stripped: -"000…12.50" prints as -12.5.
    QTest::newRow("many leading zeros") << "W -\"" + QString(5000, QLatin1Char('0')) + "12.50\""
                                        << "-12.5";
}

void TestInterpreter::output()
{
    QFETCH(QString, line);
    QFETCH(QString, output);
    Interpreter interpreter(&m_locals, &m_globals);
    QCOMPARE(interpreter.execute(line), output);
}

void TestInterpreter::clientSignOnCommandSetsLocals()
{
    Interpreter interpreter(&m_locals, &m_globals);
    QCOMPARE(interpreter.execute(QStringLiteral("S FIRMA=1,FIL=0,PERSONAL=\"ABC\"")), QString());
    QCOMPARE(m_locals.value(QStringLiteral("FIRMA")), QStringLiteral("1"));
    QCOMPARE(m_locals.value(QStringLiteral("FIL")), QStringLiteral("0"));
    QCOMPARE(m_locals.value(QStringLiteral("PERSONAL")), QStringLiteral("ABC"));
    QCOMPARE(interpreter.execute(QStringLiteral("W FIRMA_\"/\"_PERSONAL")),
             QStringLiteral("1/ABC"));
}

void TestInterpreter::globalsAreWrittenAndRead()
{
    Interpreter interpreter(&m_locals, &m_globals);
    interpreter.execute(QStringLiteral("S ^X(\"a\",2)=\"v\",^X=1"));
    QCOMPARE(m_globals.values.value(QStringLiteral("X(a,2)")), QStringLiteral("v"));
    QCOMPARE(interpreter.execute(QStringLiteral("W ^X(\"a\",2),^X")), QStringLiteral("v1"));
    QVERIFY(m_locals.isEmpty());
}

void TestInterpreter::errors_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("code");
    // Each row here is a form outside what the interpreter accepts; commands, operators,
    // indirection, postconditionals, special variables and OPEN are all refused as <SYNTAX>, not
    // as a runtime error.
    QTest::newRow("unknown command") << "ZSYSTEM \"rm -rf /\""
                                     << "<SYNTAX>";
    QTest::newRow("open string") << "W \"abc"
                                 << "<SYNTAX>";
    QTest::newRow("missing argument") << "S "
                                      << "<SYNTAX>";
    QTest::newRow("argumentless write") << "W"
                                        << "<SYNTAX>";
    QTest::newRow("arithmetic") << "W 1+2"
                                << "<SYNTAX>";
    QTest::newRow("indirection") << "S @X=1"
                                 << "<SYNTAX>";
    QTest::newRow("postconditional") << "S:1 X=1"
                                     << "<SYNTAX>";
    QTest::newRow("unclosed parenthesis") << "W $P(\"a\",\"b\""
                                          << "<SYNTAX>";
    QTest::newRow("special variable") << "W $H"
                                      << "<SYNTAX>";
    QTest::newRow("unknown function") << "W $ZF(-1,\"ls\")"
                                      << "<FUNCTION>";
    QTest::newRow("undefined local") << "W P1"
                                     << "<UNDEFINED>";
    QTest::newRow("undefined global") << "W ^FA(1)"
                                      << "<UNDEFINED>";
    QTest::newRow("unknown routine") << "D ^ROUTINE"
                                     << "<NOROUTINE>";
    QTest::newRow("label without routine") << "D LABEL"
                                           << "<NOLINE>";
    QTest::newRow("empty subscript") << "S A(\"\")=1"
                                     << "<SUBSCRIPT>";
    // 200 nested parentheses go past the nesting depth and give <STACK>.
    QTest::newRow("deep nesting") << "W " + QString(200, QLatin1Char('(')) + "1" +
                                         QString(200, QLatin1Char(')'))
                                  << "<STACK>";
    QTest::newRow("open file") << "O \"/etc/passwd\""
                               << "<SYNTAX>";
}

// The line must throw; error.code must match exactly, and the error's text must begin with that
// code.
void TestInterpreter::errors()
{
    QFETCH(QString, line);
    QFETCH(QString, code);
    Interpreter interpreter(&m_locals, &m_globals);
    try {
        interpreter.execute(line);
        QFAIL("no error");
    } catch (const Interpreter::Error& error) {
        QCOMPARE(error.code, code);
        QVERIFY(error.text().startsWith(code));
    }
}

// Effects are not rolled back: S A=1 takes effect before W B throws <UNDEFINED>, so A stays 1.
void TestInterpreter::failedLineKeepsEarlierEffects()
{
    Interpreter interpreter(&m_locals, &m_globals);
    QVERIFY_THROWS_EXCEPTION(Interpreter::Error, interpreter.execute(QStringLiteral("S A=1 W B")));
    QCOMPARE(m_locals.value(QStringLiteral("A")), QStringLiteral("1"));
    // The next line starts afresh.
    QCOMPARE(interpreter.execute(QStringLiteral("W A")), QStringLiteral("1"));
}

namespace
{
// Builds a run of n "x" characters used to size values and subscripts past the byte bound.
QString text(int size)
{
    return QString(size, QLatin1Char('x'));
}

// The code of the error a line ends with, empty when it succeeds.
QString outcome(Interpreter& interpreter, const QString& line)
{
    try {
        interpreter.execute(line);
        return {};
    } catch (const Interpreter::Error& error) {
        return error.code;
    }
}
} // namespace

void TestInterpreter::localsAreBoundedInBytes_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("kept");
    // 1024 bytes: a local of up to 480 characters with a one-letter name.
    QTest::newRow("value too large") << "S A=1,B=\"" + text(600) + "\""
                                     << "<STORE>" << QStringList{"A"};
    // Two subscripts of 300 characters each are too large on their own, before the value is
    // counted.
    QTest::newRow("subscripts too large")
        << "S A=1,B(\"" + text(300) + "\",\"" + text(300) + "\")=1"
        << "<STORE>" << QStringList{"A"};
    // Four values of 100 characters: three fit within 1024 bytes, the fourth gives <STORE>, and
    // the first three keep their keys as Interpreter::localKey forms them.
    QTest::newRow("many small ones")
        << "S A(1)=\"" + text(100) + "\",A(2)=\"" + text(100) + "\",A(3)=\"" + text(100) +
               "\",A(4)=\"" + text(100) + "\""
        << "<STORE>"
        << QStringList{Interpreter::localKey("A", {"1"}), Interpreter::localKey("A", {"2"}),
                       Interpreter::localKey("A", {"3"})};
    // Overwriting A with 1 frees its 400 characters, so B of 400 fits: the bound counts what is
    // held now, not everything ever set.
    QTest::newRow("a smaller value makes room")
        << "S A=\"" + text(400) + "\",A=1,B=\"" + text(400) + "\""
        << "" << QStringList{"A", "B"};
    // A lookup whose subscript is too large to store falls back to $G's default 1, with no error.
    QTest::newRow("a local too large to hold is never found")
        << "S A=$G(B(\"" + text(600) + "\"),1)"
        << "" << QStringList{"A"};
    // A global of 600 plus 600 characters succeeds, and no local is set.
    QTest::newRow("globals do not count") << "S ^G(\"" + text(600) + "\")=\"" + text(600) + "\""
                                          << "" << QStringList();
}

// Locals are bounded by their bytes (names, subscripts and values), not only
// by their number: a local past the bound is refused with <STORE>, and what was
// set before it remains.
void TestInterpreter::localsAreBoundedInBytes()
{
    QFETCH(QString, line);
    QFETCH(QString, code);
    QFETCH(QStringList, kept);
    // The byte bound is 1024 while the work bound stays that of kSignedOn, so only the locals'
    // size can trip here.
    Interpreter interpreter(&m_locals, &m_globals, {1024, Interpreter::kSignedOn.work});
    QCOMPARE(outcome(interpreter, line), code);
    // QHash keys come out in no set order, so they are sorted to match the kept lists, which are
    // written in sorted order.
    QStringList keys = m_locals.keys();
    keys.sort();
    QCOMPARE(keys, kept);
}

void TestInterpreter::workIsBounded_data()
{
    QTest::addColumn<QString>("line");
    // A text of 100,000 characters in X.
    const QString hundredThousand =
        "S X=\"aaaaaaaaaa\",X=X_X_X_X_X_X_X_X_X_X,X=X_X_X_X_X_X_X_X_X_X,"
        "X=X_X_X_X_X_X_X_X_X_X,X=X_X_X_X_X_X_X_X_X_X ";
    // Joins count copies of one item with commas, making a single command with many arguments.
    const auto repeated = [](const QString& item, int count) {
        return QStringList(count, item).join(QLatin1Char(','));
    };
    QTest::newRow("$PIECE over a long text")
        << hundredThousand + "W " + repeated("$P(X,\"a\",90000)", 100);
    QTest::newRow("$LENGTH with a long delimiter")
        << hundredThousand + "S D=$E(X,1,50)_\"b\"_$E(X,1,50) W " + repeated("$L(X,D)", 10);
    QTest::newRow("concatenation") << hundredThousand + "S " + repeated("Y=X_X_X_X_X_X_X_X", 100);
    // Twenty thousand cheap reads of A: the number of steps alone must use up the budget.
    QTest::newRow("steps") << "S A=1 W " + repeated("A", 20000);
    QTest::newRow("leading zeros")
        << "S X=\"" + QString(50000, QLatin1Char('0')) + "1\" W " + repeated("-X", 100);
    QTest::newRow("long subscripts") << hundredThousand + "S A(X)=1 W " + repeated("$G(A(X))", 100);
    // Global reads and writes count against the budget as well, even though each is small.
    QTest::newRow("global reads") << "W " + repeated("$G(^FA(0))", 1000);
    QTest::newRow("global writes") << "S " + repeated("^B(1)=1", 1000);
}

// Each line has a work budget: what would take long is refused with <LIMIT>
// and a text that says why.
void TestInterpreter::workIsBounded()
{
    QFETCH(QString, line);
    // The byte bound of 2^30 is out of reach, so only the work bound of 10,000,000 can give
    // <LIMIT>.
    Interpreter interpreter(&m_locals, &m_globals, {1LL << 30, 10000000});
    try {
        interpreter.execute(line);
        QFAIL("no error");
    } catch (const Interpreter::Error& error) {
        QCOMPARE(error.code, QStringLiteral("<LIMIT>"));
        QVERIFY2(error.text().contains(QStringLiteral("zu aufwendig")), qPrintable(error.text()));
    }
    // The next line has a budget of its own.
    QCOMPARE(interpreter.execute(QStringLiteral("W 1")), QStringLiteral("1"));
}

// What the client sends before and at its sign-on fits the bounds before the sign-on.
void TestInterpreter::signOnFitsBeforeSignOn()
{
    // The three lines the client sends around its sign-on must succeed within kBeforeSignOn; the
    // last reads the ^FA(0) seeded in init() and writes "2026".
    Interpreter interpreter(&m_locals, &m_globals, Interpreter::kBeforeSignOn);
    QCOMPARE(interpreter.execute(QStringLiteral("S FIRMA=1,FIL=0,PERSONAL=\"ABC\"")), QString());
    QCOMPARE(interpreter.execute(QStringLiteral("D ^%XTT")), QString());
    QCOMPARE(interpreter.execute(QStringLiteral("S P0=$P(^FA(0),\"`\",2) W P0")),
             QStringLiteral("2026"));
}

// Makes a main that runs every slot without a GUI; the .moc include is needed because the Q_OBJECT
// class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestInterpreter)
#include "tst_interpreter.moc"
