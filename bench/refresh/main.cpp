// Time from the main window's Timer1 tick to a filled document list, in both
// modes ("nur nicht zugeordnete" and all documents), against an in-process
// server double with 100,000 documents and, where the test server is built,
// against a real dorvanel-server. Prints the median of several runs and its
// ratio against reading the same rows from the server without any list (the
// baseline, measured in the same run). "--double-only" leaves the real server out.
#include "fmstart.h"
#include "global.h"
#include "registrywindowaccess.h"
#include "sessionfixture.h"
#include "verbindung.h"
#include "windowregistry.h"

#include "datebox.h"
#include "listgrid.h"

#ifdef DORVANEL_BENCH_REAL_SERVER
#include "netconnection.h"
#include "testserver.h"
#endif

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTextStream>

#include <algorithm>
#include <functional>

namespace
{
constexpr int Documents = 100000;
constexpr int Runs = 5;

double medianMs(const std::function<void()>& run)
{
    QList<double> times;
    for (int i = 0; i < Runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        times.append(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times.at(Runs / 2);
}

// Reads what a refresh reads, without building or showing a list.
int readOnly(bool onlyUnassigned, const QVariantList& arguments)
{
    Verbinden(false);
    DbResultSetPtr query;
    int rows = 0;
    if (onlyUnassigned) {
        query = factory().OpenQuery("Auftrag.Lkw", "ListeLkw");
        query->Execute(arguments);
        while (query->Next()) {
            for (int c = 1; c <= 3; ++c)
                query->Column(c).toString();
            ++rows;
        }
    } else {
        DbObjectPtr lkw = factory().ClassObject("Auftrag.Lkw");
        const QVariant list = lkw->call("listelkwtmp", arguments);
        query = factory().OpenQuery("QN.XW", "Liste");
        query->Execute(QVariantList{list});
        while (query->Next()) {
            query->Column(1).toString();
            ++rows;
        }
        ObjektSchliessen(lkw);
    }
    ObjektSchliessen(query);
    return rows;
}

class Bench
{
public:
    Bench(SessionFixture& session, FMStart* window) : m_session(session), m_window(window) {}

    void measure(QTextStream& out, const QString& server, const QString& types,
                 const QList<bool>& modes = {true, false})
    {
        m_window->findChild<DateBox*>("datumab")->setText(QString());
        m_window->findChild<QLineEdit*>("belegart")->setText(types);
        const QVariantList arguments{global.gFirma, QString(), types};
        for (const bool onlyUnassigned : modes) {
            m_window->findChild<QCheckBox*>("chzug")->setChecked(onlyUnassigned);
            int rows = 0;
            const double baseline = medianMs([&] { rows = readOnly(onlyUnassigned, arguments); });
            auto* busuch = m_window->findChild<QPushButton*>("busuch");
            auto* list = m_window->findChild<ListGrid*>("ctList1");
            const double refresh = medianMs([&] {
                busuch->click();
                m_session.clock.advance(1); // the tick: the whole refresh runs in it
            });
            if (list->rowCount() != rows || !m_session.boxes.shown.isEmpty()) {
                out << "  FEHLER: " << list->rowCount() << " Zeilen statt " << rows << "\n";
                return;
            }
            out << QStringLiteral("  %1, %2: %3 rows\n")
                       .arg(server, onlyUnassigned ? QStringLiteral("nur nicht zugeordnete")
                                                   : QStringLiteral("alle"))
                       .arg(rows);
            out << QStringLiteral("    baseline (read rows only): %1 ms\n")
                       .arg(baseline, 0, 'f', 1);
            out << QStringLiteral("    tick to filled list:       %1 ms  (x%2)\n")
                       .arg(refresh, 0, 'f', 1)
                       .arg(refresh / baseline, 0, 'f', 2);
            out.flush();
        }
    }

private:
    SessionFixture& m_session;
    FMStart* m_window;
};
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);

    SessionFixture session;
    RegistryWindowAccess access;
    WindowAccess::setInstance(&access);

    MemoryServer::Rows documents;
    MemoryServer::Rows records;
    const QStringList types{"BV", "SR", "LS"};
    for (int i = 0; i < Documents; ++i) {
        const QString type = types.at(i % 3);
        const QString date = QDate(2026, 1, 1).addDays(i % 365).toString("dd.MM.yyyy");
        documents.append({type, qint64(1000 + i), date});
        records.append({type + '`' + QString::number(1000 + i) + '`' + date + '`' +
                        (i % 3 ? QStringLiteral("MAN TGX 18.510 Müller") : QString())});
    }
    session.server->queries.insert("Auftrag.Lkw.ParLkw", [](const QVariantList&) {
        return MemoryServer::Rows{{"01", "MAN TGX 18.510 M}ller"}};
    });
    session.server->queries.insert("Auftrag.Lkw.ListeLkw",
                                   [&](const QVariantList&) { return documents; });
    session.server->queries.insert("QN.XW.Liste", [&](const QVariantList&) { return records; });
    session.server->classMethods.insert("Auftrag.Lkw.listelkwtmp",
                                        [](const QVariantList&) { return QVariant(qint64(1)); });

    WindowRegistry::instance().add("FMStart", [] {
        return new FMStart([] {
            global.gFirma = "1";
            global.gFiliale = "0";
            global.gPersonal = "ABC";
            global.gBenutzerInfo = "ABC|Anna";
            return true;
        });
    });
    auto* window = WindowRegistry::instance().window<FMStart>("FMStart");
    Bench bench(session, window);

    out << "refresh: median of " << Runs << " runs\n";
    bench.measure(out, QStringLiteral("server double"), QStringLiteral("BV,SR,LS"));

#ifdef DORVANEL_BENCH_REAL_SERVER
    if (app.arguments().contains(QStringLiteral("--double-only"))) {
        WindowRegistry::instance().reset();
        return 0;
    }
    // The demo data hold 3,001 documents of company 1; about two thirds of the
    // generated ones have no truck. One server per mode, each with some 100,000.
    registerNetConnector();
    const struct {
        bool onlyUnassigned;
        const char* generate;
    } servers[] = {{true, "147000"}, {false, "97000"}};
    for (const auto& s : servers) {
        TestServer server({QStringLiteral("--generate"), QString::fromLatin1(s.generate)});
        if (!server.start()) {
            out << "  dorvanel-server did not start:\n" << server.log() << "\n";
            return 1;
        }
        VerbindungTrennen();
        global.gFactory.reset();
        global.gVerbindungsString = server.connectionString();
        bench.measure(out, QStringLiteral("dorvanel-server"), QStringLiteral("BV,SR,LS,AU"),
                      {s.onlyUnassigned});
    }
#endif

    WindowRegistry::instance().reset();
    return 0;
}
