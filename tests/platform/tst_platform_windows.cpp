// Windows: the profile lives in the registry key of programs of its kind, the
// trace in the folder named by "Temp" in the ANSI code page with CR LF, and the
// about box reads the registry through advapi32.
#include "frmabout.h"
#include "global.h"
#include "profil.h"
#include "sessionfixture.h"
#include "settingsstore.h"
#include "tracelog.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTest>

#include <windows.h>

namespace
{
// The program's profile key under HKEY_CURRENT_USER; profileIsTheUsersRegistryKey skips itself if
// this key already exists.
const wchar_t ProfileKey[] = L"Software\\VB and VBA Program Settings\\Cache Login";
// A scratch key for registryValues, deleted in cleanup after every test function.
const wchar_t TestKey[] = L"Software\\dorvanel-test";
// The machine key whose PATH value names the system information program.
const char SysInfoKey[] = "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO";

// Opens the key read-only and closes it at once; any failure to open, including denied access,
// counts as absent.
bool keyExists(HKEY root, const wchar_t* path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// Writes a text value as any other program would, without Qt.
void writeText(HKEY root, const QString& path, const QString& name, const QString& value)
{
    HKEY key = nullptr;
    // QCOMPARE in a void helper returns from the helper on failure and records the failure for the
    // running test.
    QCOMPARE(RegCreateKeyExW(root, reinterpret_cast<const wchar_t*>(path.utf16()), 0, nullptr, 0,
                             KEY_WRITE, nullptr, &key, nullptr),
             LONG(ERROR_SUCCESS));
    // The size counts the terminating zero in UTF-16 units: "LAGER" has 5 characters, so 6 × 2 =
    // 12 bytes.
    const DWORD size = DWORD((value.size() + 1) * sizeof(wchar_t));
    QCOMPARE(RegSetValueExW(key, reinterpret_cast<const wchar_t*>(name.utf16()), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(value.utf16()), size),
             LONG(ERROR_SUCCESS));
    RegCloseKey(key);
}

// A value as the registry holds it, read without Qt: type and text.
QPair<DWORD, QString> readText(HKEY root, const QString& path, const QString& name)
{
    wchar_t buffer[512] = {};
    // One wchar_t is held back so the text stays zero-terminated; 512 characters make 1024 bytes,
    // so at most 1022 are offered.
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    DWORD type = 0;
    // RRF_RT_ANY accepts any value type; any failure, a missing value or one too large for the
    // buffer, gives type 0 and an empty string.
    if (RegGetValueW(root, reinterpret_cast<const wchar_t*>(path.utf16()),
                     reinterpret_cast<const wchar_t*>(name.utf16()), RRF_RT_ANY, &type, buffer,
                     &size) != ERROR_SUCCESS)
        return {0, QString()};
    return {type, QString::fromWCharArray(buffer)};
}
} // namespace

class TestPlatformWindows : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup();
    void profileIsTheUsersRegistryKey();
    void traceGoesToTemp();
    void traceIsInTheAnsiCodePage_data();
    void traceIsInTheAnsiCodePage();
    void registryValues_data();
    void registryValues();
    void sysInfoStartsTheProgramTheRegistryNames();
};

void TestPlatformWindows::cleanup()
{
    // The result is ignored, so a test that never created the key is fine.
    RegDeleteTreeW(HKEY_CURRENT_USER, TestKey);
}

// A profile an older program left in the registry is read, and writing keeps
// what the client does not know.
void TestPlatformWindows::profileIsTheUsersRegistryKey()
{
    if (keyExists(HKEY_CURRENT_USER, ProfileKey))
        QSKIP("this user has a profile of his own, which the test leaves alone");
    // The guard removes the profile on every exit, including a failed QCOMPARE.
    const auto removeProfile = qScopeGuard([] { RegDeleteTreeW(HKEY_CURRENT_USER, ProfileKey); });
    const QString login = QString::fromWCharArray(ProfileKey) + QStringLiteral("\\Login");
    const QHash<QString, QString> stored = {
        {"ServerObjekt", "2"},   {"Server", "dispo.example"},
        {"Firma", "3"},          {"Filiale", "1"},
        {"Port", "1972"},        {"Namespace", "LAGER"},
        {"Name", "ABC"},         {"Passwort", PasswortVerschleiern("geheim")},
        {"Drucker", "Etiketten"}};
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        writeText(HKEY_CURRENT_USER, login, it.key(), it.value());

    SessionFixture f;
    SettingsStore::setFile(QString()); // the store where the program keeps it
    QVERIFY(SettingsStore::file().contains(
        QLatin1String("HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings\\Cache Login")));
    ProfilLesen(false);
    QCOMPARE(global.gServerObjekt, QStringLiteral("2"));
    QCOMPARE(global.gServerIP, QStringLiteral("dispo.example"));
    QCOMPARE(global.gFirma, QStringLiteral("3"));
    QCOMPARE(global.gFiliale, QStringLiteral("1"));
    QCOMPARE(global.gPort, QStringLiteral("1972"));
    QCOMPARE(global.gNamespace, QStringLiteral("LAGER"));
    QCOMPARE(global.gPasswort, QStringLiteral("geheim"));

    {
        auto store = SettingsStore::open();
        store->beginGroup(QStringLiteral("Login"));
        store->setValue(QStringLiteral("Name"), QStringLiteral("XYZ"));
    }
    // The type must stay REG_SZ so that other programs read the name as plain text.
    QCOMPARE(readText(HKEY_CURRENT_USER, login, "Name"), qMakePair(DWORD(REG_SZ), QString("XYZ")));
    QCOMPARE(readText(HKEY_CURRENT_USER, login, "Drucker"),
             qMakePair(DWORD(REG_SZ), QString("Etiketten")));
    QCOMPARE(readText(HKEY_CURRENT_USER, login, "Server"),
             qMakePair(DWORD(REG_SZ), QString("dispo.example")));
}

void TestPlatformWindows::traceGoesToTemp()
{
    SessionFixture f;
    // Both sides use native separators, so the slash style of the fixture's path does not matter.
    QCOMPARE(QDir::toNativeSeparators(TraceLog::filePath()),
             QDir::toNativeSeparators(f.dir.path()) + QStringLiteral("\\dorvanel.nlt"));
    VerlaufSchreiben(QStringLiteral("FMPass.Form_Load"), QStringLiteral("Start"), QString(), 40);
    QVERIFY(QFile::exists(f.dir.filePath(QStringLiteral("dorvanel.nlt"))));
}

void TestPlatformWindows::traceIsInTheAnsiCodePage_data()
{
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QByteArray>("bytes");
    // Code page 1252, German Windows's.
    QTest::newRow("umlauts") << QStringLiteral("Größe ä ü")
                             << QByteArray("Gr\xf6\xdf"
                                           "e \xe4 \xfc");
    QTest::newRow("euro sign") << QStringLiteral("5 €") << QByteArray("5 \x80");
    // A character the code page lacks is written as a question mark.
    QTest::newRow("not in the code page") << QStringLiteral("Ω") << QByteArray("?");
}

void TestPlatformWindows::traceIsInTheAnsiCodePage()
{
    QFETCH(QString, detail);
    QFETCH(QByteArray, bytes);
    // The expected bytes only hold for code page 1252, so any other ANSI code page skips the test.
    if (GetACP() != 1252)
        QSKIP("the expected bytes are those of code page 1252");
    SessionFixture f;
    // A fixed clock makes the timestamp at the start of the trace line known.
    f.clock.setNow(QDateTime(QDate(2009, 2, 3), QTime(14, 5, 7)));
    VerlaufSchreiben(QStringLiteral("p"), QStringLiteral("e"), detail, 0);
    QFile file(f.dir.filePath(QStringLiteral("dorvanel.nlt")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The fields appear in call order, separated by semicolons: "p;e;" then the detail, then the
    // number 0, all in quotes and ended by CR LF.
    QCOMPARE(file.readAll(), "\"03.02.09 14:05:07.27;p;e;" + bytes + ";0\"\r\n");
}

void TestPlatformWindows::registryValues_data()
{
    QTest::addColumn<DWORD>("type");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("value");

    // The explicit length of 20 keeps the terminating zero after the 19 characters of the path.
    QTest::newRow("text with its final zero")
        << DWORD(REG_SZ) << QByteArray("C:\\Programme\\MSINFO", 20) << true
        << "C:\\Programme\\MSINFO";
    // Without a length, QByteArray stops before the zero, so the stored value has no final zero.
    QTest::newRow("text without a final zero")
        << DWORD(REG_SZ) << QByteArray("C:\\Tools") << true << "C:\\Tools";
    QTest::newRow("8-bit text") << DWORD(REG_SZ)
                                << QByteArray("C:\\Gr\xf6\xdf"
                                              "e")
                                << true << "C:\\Größe";
    // A number value comes back as its decimal text.
    QTest::newRow("double word") << DWORD(REG_DWORD) << QByteArray("\x34\x12\x00\x00", 4) << true
                                 << "4660";
    // This value is reported as found, yet keyVal keeps the "vorher" it had before the call.
    QTest::newRow("expandable text: found, value unchanged")
        << DWORD(REG_EXPAND_SZ) << QByteArray("%windir%", 9) << true << "vorher";
    // A value over 1024 bytes is reported as not found and keyVal is emptied.
    QTest::newRow("longer than 1024 bytes")
        << DWORD(REG_SZ) << QByteArray(1100, 'x') << false << "";
}

// GetKeyValue over the real registry: what the about box gets for each kind of value.
void TestPlatformWindows::registryValues()
{
    QFETCH(DWORD, type);
    QFETCH(QByteArray, data);
    QFETCH(bool, found);
    QFETCH(QString, value);
    HKEY key = nullptr;
    QCOMPARE(RegCreateKeyExW(HKEY_CURRENT_USER, TestKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                             nullptr),
             LONG(ERROR_SUCCESS));
    // The ANSI call stores the bytes and the type exactly as the row gives them.
    QCOMPARE(RegSetValueExA(key, "Wert", 0, type, reinterpret_cast<const BYTE*>(data.constData()),
                            DWORD(data.size())),
             LONG(ERROR_SUCCESS));
    RegCloseKey(key);

    frmAbout about;
    // The "vorher" sentinel shows whether GetKeyValue touched the output.
    QString keyVal = QStringLiteral("vorher");
    QCOMPARE(about.GetKeyValue(Registry::Root::CurrentUser,
                               QStringLiteral("Software\\dorvanel-test"), QStringLiteral("Wert"),
                               keyVal),
             found);
    QCOMPARE(keyVal, value);
    // A missing name returns false and also empties the output, which held a value from the call
    // before.
    QVERIFY(!about.GetKeyValue(Registry::Root::CurrentUser,
                               QStringLiteral("Software\\dorvanel-test"), QStringLiteral("fehlt"),
                               keyVal));
    QCOMPARE(keyVal, QString());
}

// "&Systeminfo..." starts the program whose path the system information key
// names (set here where nobody has, as on a fresh Wine prefix).
void TestPlatformWindows::sysInfoStartsTheProgramTheRegistryNames()
{
    HKEY key = nullptr;
    // Writing under HKEY_LOCAL_MACHINE may be refused for an ordinary user, and the test then
    // skips.
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, SysInfoKey, 0, nullptr, 0, KEY_READ | KEY_SET_VALUE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        QSKIP("the machine's part of the registry is not writable for this user");
    char path[MAX_PATH] = {};
    // One byte is held back so the path read stays zero-terminated.
    DWORD size = sizeof(path) - 1;
    bool ownValue = false;
    // Only when no PATH exists does the test write its own; ownValue tells the guard to delete
    // just that value.
    if (RegQueryValueExA(key, "PATH", nullptr, nullptr, reinterpret_cast<BYTE*>(path), &size) !=
        ERROR_SUCCESS) {
        const char msinfo[] = "C:\\windows\\system32\\msinfo32.exe";
        // sizeof includes the terminating zero of the literal.
        QCOMPARE(RegSetValueExA(key, "PATH", 0, REG_SZ, reinterpret_cast<const BYTE*>(msinfo),
                                sizeof(msinfo)),
                 LONG(ERROR_SUCCESS));
        qstrcpy(path, msinfo);
        ownValue = true;
    }
    // The guard captures key and ownValue by value and runs on every exit.
    const auto restore = qScopeGuard([key, ownValue] {
        if (ownValue)
            RegDeleteValueA(key, "PATH");
        RegCloseKey(key);
    });

    QStringList started;
    QStringList messages;
    frmAbout::setRegistry(nullptr); // the program's own: the Windows registry
    // The starter only records the program and reports success, so nothing is really launched.
    frmAbout::setProgramStarter([&started](const QString& program) {
        started.append(program);
        return true;
    });
    // Any message from the about box is collected; the test expects none.
    frmAbout::setMessageHook(
        [&messages](const QString&, const QString& text) { messages.append(text); });
    // Declared after restore, this guard runs first, so the hooks are reset before the key is
    // closed.
    const auto hooks = qScopeGuard([] {
        frmAbout::setProgramStarter({});
        frmAbout::setMessageHook({});
    });
    frmAbout about;
    about.StartSysInfo();
    QCOMPARE(messages, QStringList());
    // The path read through the ANSI call is converted from local 8-bit, just as the about box is
    // expected to pass it on.
    QCOMPARE(started, QStringList{QString::fromLocal8Bit(path)});
}

QTEST_MAIN(TestPlatformWindows)
#include "tst_platform_windows.moc"
