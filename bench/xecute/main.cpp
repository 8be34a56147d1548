// The costliest command lines of each kind that "Xecute" takes, run against the
// interpreter with its limits of a signed-on connection and of one before the
// sign-on, over the demo namespace's globals: how long each runs until it ends
// or its work budget stops it. Baseline: searching as many characters as the
// budget counts, at the fastest a work unit can be.
#include "benchutil.h"

#include <database.h>
#include <interpreter.h>
#include <maintenance.h>
#include <sqlglobals.h>
#include <storage.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTextStream>

namespace
{
constexpr int Runs = 3;

// A line that leaves a text of a million characters, made of ten, in X.
QString millionIn(const QString& ten)
{
    QString line = QStringLiteral("S X=\"%1\"").arg(ten);
    for (int i = 0; i < 5; ++i)
        line += QStringLiteral(",X=X_X_X_X_X_X_X_X_X_X");
    return line;
}

QString repeated(const QString& item, int count)
{
    return QStringList(count, item).join(QLatin1Char(','));
}

struct Case {
    const char* name;
    QString line;
};

QList<Case> cases()
{
    const QString commas = millionIn(QStringLiteral("a,a,a,a,a,"));
    const QString letters = millionIn(QStringLiteral("aaaaaaaaaa"));
    // A delimiter that matches almost everywhere and fails in its middle.
    const QString nearMiss = QStringLiteral("S D=$E(X,1,500)_\"b\"_$E(X,1,499) ");
    return {
        {"$PIECE far into a long text",
         commas + QStringLiteral(" W ") + repeated(QStringLiteral("$P(X,\",\",400000)"), 600)},
        {"$LENGTH with a long delimiter", letters + QLatin1Char(' ') + nearMiss +
                                              QStringLiteral("W ") +
                                              repeated(QStringLiteral("$L(X,D)"), 100)},
        {"$PIECE with a long delimiter", letters + QLatin1Char(' ') + nearMiss +
                                             QStringLiteral("W ") +
                                             repeated(QStringLiteral("$P(X,D,2)"), 100)},
        {"concatenation", letters + QStringLiteral(" S ") +
                              repeated(QStringLiteral("Y=$E(X,1,500000)_$E(X,1,499999)"), 2000)},
        {"steps", QStringLiteral("S A=1 W ") + repeated(QStringLiteral("A"), 4000000)},
        {"nesting", letters + QStringLiteral(" W ") +
                        repeated(QString(90, QLatin1Char('(')) + QStringLiteral("X") +
                                     QString(90, QLatin1Char(')')),
                                 2000)},
        {"leading zeros", QStringLiteral("S X=\"0000000000\"") +
                              QStringLiteral(",X=X_X_X_X_X_X_X_X_X_X").repeated(5) +
                              QStringLiteral(" W ") + repeated(QStringLiteral("-X"), 200)},
        {"long subscripts",
         letters + QStringLiteral(" S A(X)=1 W ") + repeated(QStringLiteral("$G(A(X))"), 200)},
        {"global reads", QStringLiteral("W ") + repeated(QStringLiteral("$G(^FA(0))"), 20000)},
        {"global writes", QStringLiteral("S ") + repeated(QStringLiteral("^BENCH(1)=2"), 1000)},
    };
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const Storage storage(dir.path());
    QString error;
    bool created = false;
    if (!storage.passwords(&error) ||
        !Maintenance::ensureDemo(storage, QStringLiteral("QUARNO"), QDate::currentDate(), &created,
                                 &error)) {
        qWarning("%s", qPrintable(error));
        return 1;
    }
    std::unique_ptr<Database> database = storage.open(QStringLiteral("QUARNO"), &error);
    if (!database) {
        qWarning("%s", qPrintable(error));
        return 1;
    }

    QTextStream out(stdout);
    // The budget's work at its cheapest: searching that many characters.
    const QString haystack(1000000, QLatin1Char('a'));
    qsizetype sink = 0;
    const double baseline = Bench::medianMs(Runs, [&] {
        for (qint64 i = 0; i < Interpreter::kSignedOn.work / haystack.size(); ++i)
            sink += haystack.indexOf(QLatin1Char('b'));
    });
    out << "Grundlinie: " << Interpreter::kSignedOn.work << " Zeichen durchsuchen: " << baseline
        << " ms" << (sink == 0 ? "" : " ") << "\n";

    double worst = 0;
    const std::pair<const char*, Interpreter::Limits> limits[] = {
        {"angemeldet", Interpreter::kSignedOn}, {"vor der Anmeldung", Interpreter::kBeforeSignOn}};
    for (const auto& [who, limit] : limits) {
        for (const Case& c : cases()) {
            QString outcome;
            const double ms = Bench::medianMs(Runs, [&] {
                QHash<QString, QString> locals;
                SqlGlobals globals(database->db(), limit.work == Interpreter::kBeforeSignOn.work);
                Interpreter interpreter(&locals, &globals, limit);
                try {
                    outcome = QStringLiteral("fertig, %1 Zeichen")
                                  .arg(interpreter.execute(c.line).size());
                } catch (const Interpreter::Error& e) {
                    outcome = e.code;
                }
            });
            if (limit.work == Interpreter::kSignedOn.work)
                worst = std::max(worst, ms);
            out << who << ", " << c.name << " (" << c.line.size() / 1024 << " KiB): " << ms
                << " ms, " << outcome << "\n";
        }
    }
    out << "Längste Zeile angemeldet: " << worst << " ms, Verhältnis zur Grundlinie "
        << worst / std::max(baseline, 1e-6) << "\n";
    return 0;
}
