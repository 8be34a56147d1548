/*
 * Tests WindowRegistry, which creates named windows from registered factories on first request and
 * runs their lifecycle hooks. The local Window records each hook call in the shared events list,
 * so tests can compare the order of Load, QueryUnload and Unload. init clears that list and resets
 * the registry before each test. The last test ends the process through Ende with a failing unload
 * in the middle, and expects ProgramEnded.
 */
#include "ende.h"
#include "registrywindowaccess.h"
#include "sessionfixture.h"
#include "windowregistry.h"

#include <QApplication>
#include <QTest>

namespace
{
// Shared by all Window instances; init clears it so each test sees only its own hook calls.
QStringList events;

class Window : public QWidget, public WindowLifecycle
{
public:
    // onLoad runs inside Form_Load so a test can act while a load is in progress; failUnload makes
    // Form_Unload throw DbError.
    explicit Window(QString name, std::function<void()> onLoad = {}, bool failUnload = false)
        : m_name(std::move(name)), m_onLoad(std::move(onLoad)), m_failUnload(failUnload)
    {
    }
    void Form_Load() override
    {
        events << m_name + ".Load";
        if (m_onLoad)
            m_onLoad();
    }
    void Form_QueryUnload(bool byUser) override
    {
        events << m_name + (byUser ? ".QueryUnload(user)" : ".QueryUnload");
    }
    void Form_Unload() override
    {
        events << m_name + ".Unload";
        if (m_failUnload)
            throw DbError(-1, "kaputt");
        // Only FMStart ends the process from its unload; endeUnloadsNewestFirst expects exactly
        // one end.
        if (m_name == QLatin1String("FMStart"))
            endProcess(0);
    }

private:
    QString m_name;
    std::function<void()> m_onLoad;
    bool m_failUnload;
};
} // namespace

class TestWindowRegistry : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        events.clear();
        WindowRegistry::instance().reset();
    }
    void createdOnFirstUse();
    void knownBeforeItsLoad();
    void closedByUserIsCreatedAnew();
    void endeUnloadsNewestFirst();
};

void TestWindowRegistry::createdOnFirstUse()
{
    WindowRegistry& r = WindowRegistry::instance();
    int created = 0;
    // The factory counter shows that window() creates once and returns the same object afterwards.
    r.add("FMServer", [&] {
        ++created;
        return new Window("FMServer");
    });
    QVERIFY(!r.loaded("FMServer"));
    QWidget* w = r.window("FMServer");
    QVERIFY(w);
    // The registry names the window after its key, since Window itself sets no object name.
    QCOMPARE(w->objectName(), QStringLiteral("FMServer"));
    QCOMPARE(r.window("FMServer"), w);
    QCOMPARE(created, 1);
    QCOMPARE(events, QStringList{"FMServer.Load"});
    // An unregistered name yields null.
    QVERIFY(!r.window("Unbekannt"));
}

// The server window's load connects, and a failed connect shows that window:
// the load must find the window it is loading, not create a second one.
void TestWindowRegistry::knownBeforeItsLoad()
{
    WindowRegistry& r = WindowRegistry::instance();
    QWidget* seenDuringLoad = nullptr;
    int created = 0;
    r.add("FMServer", [&] {
        ++created;
        return new Window("FMServer", [&] { seenDuringLoad = r.window("FMServer"); });
    });
    QWidget* w = r.window("FMServer");
    QCOMPARE(seenDuringLoad, w);
    QCOMPARE(created, 1);
    QCOMPARE(r.loadedCount(), 1);
}

void TestWindowRegistry::closedByUserIsCreatedAnew()
{
    WindowRegistry& r = WindowRegistry::instance();
    r.add("FMServer", [] { return new Window("FMServer"); });
    // QPointer turns null once the window is deleted.
    QPointer<QWidget> first = r.window("FMServer");
    r.closedByUser(first);
    QCOMPARE(events,
             (QStringList{"FMServer.Load", "FMServer.QueryUnload(user)", "FMServer.Unload"}));
    QCOMPARE(r.loadedCount(), 0);
    // Deletion is deferred, so posted DeferredDelete events are flushed before the pointer is
    // checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!first);
    // The next request creates and loads a new window.
    QVERIFY(r.window("FMServer"));
    QCOMPARE(events.last(), QStringLiteral("FMServer.Load"));
}

void TestWindowRegistry::endeUnloadsNewestFirst()
{
    SessionFixture f;
    RegistryWindowAccess access;
    WindowAccess::setInstance(&access);
    WindowRegistry& r = WindowRegistry::instance();
    r.add("FMStart", [] { return new Window("FMStart"); });
    r.add("FMPass", [] { return new Window("FMPass", {}, true); });
    r.add("frmAbout", [] { return new Window("frmAbout"); });
    r.window("FMStart");
    r.window("FMPass");
    r.window("frmAbout");
    // Clearing after the three loads leaves only the hooks run by Ende.
    events.clear();
    // Windows unload newest first. FMPass throws in Form_Unload, yet FMStart still unloads
    // afterwards, and the end of the process surfaces as ProgramEnded.
    QVERIFY_THROWS_EXCEPTION(ProgramEnded, Ende());
    QCOMPARE(events, (QStringList{"frmAbout.QueryUnload", "frmAbout.Unload", "FMPass.QueryUnload",
                                  "FMPass.Unload", "FMStart.QueryUnload", "FMStart.Unload"}));
    QCOMPARE(r.loadedCount(), 0);
    QCOMPARE(f.processEnd.ends, 1);
    QCOMPARE(f.traceLines().size(), 1); // the main window ended the process
    // Points WindowAccess back at the fixture so it keeps no pointer to this test's local access.
    WindowAccess::setInstance(&f.windows);
}

QTEST_MAIN(TestWindowRegistry)
#include "tst_windowregistry.moc"
