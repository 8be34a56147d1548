/*
 * Tests the about window: its size, the placement and text of its controls, its pictures and
 * separator lines, the ways to close it, link handling, and the registry lookup behind the
 * system-information button. init installs a fresh FakeRegistry and, through frmAbout's static
 * setters, hooks that record messages, started programs, file checks and opened addresses instead
 * of acting. cleanup removes them after each test. Data-driven tests fill the fake registry for
 * each row, build a window and compare what the hooks recorded.
 */
#include "fakeregistry.h"
#include "findchild.h"
#include "frmabout.h"
#include "twips.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextDocumentFragment>
#include <QUrl>

namespace
{
// Key paths that sysInfo fills; Unavailable is the text expected whenever nothing could be
// started.
const QString ToolsKey = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO");
const QString LocationKey = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools Location");
const QString Unavailable = QStringLiteral("Systeminformationen sind momentan nicht verfügbar");

struct Message {
    QString title;
    QString text;
};
} // namespace

// Registry values for one case: the PATH value of the tools key and the
// MSINFO value of the location key; a null array means the key is missing.
using RegistryValue = QPair<quint32, QByteArray>;
// Registers the pair with the meta-type system so addColumn and QFETCH can carry it.
Q_DECLARE_METATYPE(RegistryValue)

class TestAbout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void window();
    void controls_data();
    void controls();
    void pictures();
    void separatorLines();
    void closes_data();
    void closes();
    void linksOpenTheirAddresses_data();
    void linksOpenTheirAddresses();
    void sysInfo_data();
    void sysInfo();
    void sysInfoWithoutRegistryShowsMessage();
    void getKeyValue_data();
    void getKeyValue();

private:
    // Shared with frmAbout through setRegistry, so the test can read opens and open keys after the
    // window has used it.
    std::shared_ptr<FakeRegistry> m_registry;
    QList<Message> m_messages;
    QStringList m_started;
    QStringList m_fileChecks;
    QStringList m_existingFiles;
    // What the program-starter hook returns; one sysInfo row sets it false to test a failed start.
    bool m_startSucceeds = true;
    QList<QUrl> m_opened;
};

void TestAbout::init()
{
    m_registry = std::make_shared<FakeRegistry>();
    m_messages.clear();
    m_started.clear();
    m_fileChecks.clear();
    m_existingFiles.clear();
    m_startSucceeds = true;
    m_opened.clear();
    // Set before each test body, so every window a test builds already uses the fake registry and
    // the recording hooks.
    frmAbout::setRegistry(m_registry);
    frmAbout::setMessageHook([this](const QString& title, const QString& text) {
        m_messages.append({title, text});
    });
    frmAbout::setProgramStarter([this](const QString& path) {
        m_started.append(path);
        return m_startSucceeds;
    });
    frmAbout::setFileExists([this](const QString& path) {
        m_fileChecks.append(path);
        // Only paths in m_existingFiles exist; every path asked about is recorded, so tests
        // compare both the order and the count of checks.
        return m_existingFiles.contains(path);
    });
    frmAbout::setUrlOpener([this](const QUrl& url) {
        m_opened.append(url);
        return true;
    });
}

void TestAbout::cleanup()
{
    // Cleared so that no later code calls hooks that capture this test object.
    frmAbout::setRegistry(nullptr);
    frmAbout::setMessageHook({});
    frmAbout::setProgramStarter({});
    frmAbout::setFileExists({});
    frmAbout::setUrlOpener({});
}

void TestAbout::window()
{
    frmAbout about;
    QCOMPARE(about.objectName(), QStringLiteral("frmAbout"));
    QVERIFY(about.windowTitle().startsWith(QStringLiteral("Info zu QUARNO ")));
    // Something must follow the fixed title prefix.
    QVERIFY(about.windowTitle().size() > QStringLiteral("Info zu QUARNO ").size());
    // The expected size is given in twips and converted at this window's logical DPI, so the check
    // holds at any screen DPI.
    QCOMPARE(about.size(), twipsSize(&about, 8250, 3795));
    // Equal minimum and maximum sizes keep the window from being resized.
    QCOMPARE(about.minimumSize(), about.maximumSize());
    QVERIFY(!(about.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(about.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(!about.isModal());
}

void TestAbout::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("twips");
    QTest::newRow("lblTitle") << "lblTitle"
                              << "Quarno LKW-Zuordnung" << QRect(2535, 240, 3135, 495);
    QTest::newRow("Producktname") << "Producktname"
                                  << "Produktname" << QRect(840, 240, 1455, 495);
    // The row name differs from the object name here; the lookup uses the name column.
    QTest::newRow("placeholder") << "lblVersion"
                                 << "Version" << QRect(840, 1200, 1455, 255);
    QTest::newRow("ctHyperLink1") << "ctHyperLink1"
                                  << "Dorvanel-Team" << QRect(2520, 1200, 3135, 255);
    QTest::newRow("ctHyperLink2") << "ctHyperLink2"
                                  << "www.dorvanel.example" << QRect(480, 3480, 3255, 255);
    QTest::newRow("cmdOK") << "cmdOK"
                           << "OK" << QRect(4245, 2760, 1260, 345);
    QTest::newRow("cmdSysInfo") << "cmdSysInfo"
                                << "&Systeminfo..." << QRect(4260, 3240, 1245, 345);
    // Pictures are labels with empty text, which controls() still checks through its label branch.
    QTest::newRow("Image2") << "Image2" << QString() << QRect(5760, 0, 2430, 3675);
    QTest::newRow("Image1") << "Image1" << QString() << QRect(480, 2640, 3255, 795);
}

void TestAbout::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QRect, twips);
    frmAbout about;
    auto* control = findChildOrFail<QWidget>(&about, name);
    QVERIFY(control);
    QCOMPARE(control->geometry(),
             twipsRect(&about, twips.x(), twips.y(), twips.width(), twips.height()));
    // Button text is compared as it stands, mnemonic ampersand included, as in "&Systeminfo...".
    if (auto* button = qobject_cast<QPushButton*>(control)) {
        QCOMPARE(button->text(), text);
    } else {
        auto* label = qobject_cast<QLabel*>(control);
        QVERIFY(label);
        // Link labels carry their text inside the link.
        QCOMPARE(QTextDocumentFragment::fromHtml(label->text()).toPlainText(), text);
    }
}

void TestAbout::pictures()
{
    frmAbout about;
    for (const char* name : {"Image1", "Image2"}) {
        auto* picture = findChildOrFail<QLabel>(&about, QLatin1String(name));
        QVERIFY(picture);
        const QPixmap pixmap = picture->pixmap();
        QVERIFY(!pixmap.isNull());
        // The pixmap must be exactly the label's size.
        QCOMPARE(pixmap.size(), picture->size());
        // Drawn, not a flat fill.
        const QImage image = pixmap.toImage();
        // Every third pixel in each direction is sampled, and more than four distinct colours are
        // required.
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); y += 3)
            for (int x = 0; x < image.width(); x += 3)
                colours.insert(image.pixel(x, y));
        QVERIFY(colours.size() > 4);
    }
}

void TestAbout::separatorLines()
{
    frmAbout about;
    const QList<QFrame*> lines = about.findChildren<QFrame*>(QStringLiteral("Line1"));
    // Two frames share the name Line1; together they must be one white and one mid-grey, in either
    // order, because sets are compared.
    QCOMPARE(lines.size(), 2);
    QSet<QRgb> colours;
    for (QFrame* line : lines)
        colours.insert(line->palette().color(QPalette::Window).rgb());
    QCOMPARE(colours, (QSet<QRgb>{QColor(Qt::white).rgb(), QColor(0x80, 0x80, 0x80).rgb()}));
}

void TestAbout::closes_data()
{
    QTest::addColumn<int>("key");
    // A key of 0 selects a mouse click on OK; the other rows press a key on the window.
    QTest::newRow("OK clicked") << 0;
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("Esc") << int(Qt::Key_Escape);
}

void TestAbout::closes()
{
    QFETCH(int, key);
    frmAbout about;
    about.show();
    QVERIFY(QTest::qWaitForWindowActive(&about));
    auto* ok = findChildOrFail<QPushButton>(&about, QStringLiteral("cmdOK"));
    QVERIFY(ok->isDefault());
    if (key == 0)
        QTest::mouseClick(ok, Qt::LeftButton);
    else
        QTest::keyClick(&about, Qt::Key(key));
    // However it is closed, the window must be hidden without starting a program or showing a
    // message.
    QVERIFY(!about.isVisible());
    QVERIFY(m_started.isEmpty());
    QVERIFY(m_messages.isEmpty());
}

void TestAbout::linksOpenTheirAddresses_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("scheme");
    QTest::newRow("mail") << "ctHyperLink1"
                          << "mailto";
    QTest::newRow("web") << "ctHyperLink2"
                         << "https";
}

void TestAbout::linksOpenTheirAddresses()
{
    QFETCH(QString, name);
    QFETCH(QString, scheme);
    frmAbout about;
    auto* link = findChildOrFail<QLabel>(&about, name);
    QVERIFY(link);
    // Opening external links must be off, so activation goes through the url-opener hook that
    // fills m_opened.
    QVERIFY(!link->openExternalLinks());
    const QRegularExpressionMatch href =
        QRegularExpression(QStringLiteral("href=\"([^\"]+)\"")).match(link->text());
    QVERIFY(href.hasMatch());
    // Emitting linkActivated with the label's own href tests the window's handler without clicking
    // at the link's position on screen.
    Q_EMIT link->linkActivated(href.captured(1));
    QCOMPARE(m_opened.size(), 1);
    QCOMPARE(m_opened.first().scheme(), scheme);
    QVERIFY(m_opened.first().toString().contains(QStringLiteral("dorvanel")));
}

void TestAbout::sysInfo_data()
{
    QTest::addColumn<RegistryValue>("toolsPath");
    QTest::addColumn<RegistryValue>("location");
    QTest::addColumn<QStringList>("existingFiles");
    QTest::addColumn<bool>("startSucceeds");
    QTest::addColumn<QString>("started");
    QTest::addColumn<QStringList>("fileChecks");

    const RegistryValue none;
    const auto text = [](const char* value) {
        // Appends the terminating NUL that stored text values usually carry.
        return RegistryValue(Registry::RegSz, QByteArray(value) + '\0');
    };
    const QString tools = QStringLiteral("C:\\Tools");
    const QString toolsProgram = QStringLiteral("C:\\Tools\\MSINFO32.EXE");

    QTest::newRow("first key starts directly")
        << text("C:\\Prog\\msinfo32.exe") << text("C:\\Tools") << QStringList() << true
        << "C:\\Prog\\msinfo32.exe" << QStringList();
    QTest::newRow("first key without final NUL")
        << RegistryValue(Registry::RegSz, "C:\\Prog\\msinfo32.exe") << none << QStringList() << true
        << "C:\\Prog\\msinfo32.exe" << QStringList();
    // The second key gives a folder; the program path built from it is checked for existence
    // before anything starts.
    QTest::newRow("only second key, file there")
        << none << text("C:\\Tools") << QStringList{toolsProgram} << true << toolsProgram
        << QStringList{toolsProgram};
    // The folder exists but the program file in it does not, so nothing starts and the only check
    // is for the program path.
    QTest::newRow("only second key, no file") << none << text("C:\\Tools") << QStringList{tools}
                                              << true << QString() << QStringList{toolsProgram};
    QTest::newRow("neither key") << none << none << QStringList() << true << QString()
                                 << QStringList();
    // An expandable-text value is not used as a path, and with no second key nothing is checked or
    // started.
    QTest::newRow("first key of another type")
        << RegistryValue(Registry::RegExpandSz, "%ProgramFiles%\\msinfo32.exe") << none
        << QStringList() << true << QString() << QStringList();
    // A 1025-byte path is not used, so the lookup falls through to the second key and starts the
    // program found there.
    QTest::newRow("first key too long")
        << RegistryValue(Registry::RegSz, QByteArray(1025, 'x')) << text("C:\\Tools")
        << QStringList{toolsProgram} << true << toolsProgram << QStringList{toolsProgram};
    QTest::newRow("program does not start")
        << text("C:\\Prog\\msinfo32.exe") << none << QStringList() << false
        << "C:\\Prog\\msinfo32.exe" << QStringList();
}

void TestAbout::sysInfo()
{
    QFETCH(RegistryValue, toolsPath);
    QFETCH(RegistryValue, location);
    QFETCH(QStringList, existingFiles);
    QFETCH(bool, startSucceeds);
    QFETCH(QString, started);
    QFETCH(QStringList, fileChecks);
    if (!toolsPath.second.isNull())
        m_registry->setValue(ToolsKey, QStringLiteral("PATH"), toolsPath.first, toolsPath.second);
    if (!location.second.isNull())
        m_registry->setValue(LocationKey, QStringLiteral("MSINFO"), location.first,
                             location.second);
    m_existingFiles = existingFiles;
    m_startSucceeds = startSucceeds;

    frmAbout about;
    findChildOrFail<QPushButton>(&about, QStringLiteral("cmdSysInfo"))->click();

    QCOMPARE(m_started, started.isEmpty() ? QStringList() : QStringList{started});
    QCOMPARE(m_fileChecks, fileChecks);
    // A message is expected when nothing started or the start failed, titled with the
    // application's display name.
    const bool expectMessage = started.isEmpty() || !startSucceeds;
    QCOMPARE(m_messages.size(), expectMessage ? 1 : 0);
    if (expectMessage) {
        QCOMPARE(m_messages.first().text, Unavailable);
        QCOMPARE(m_messages.first().title, QGuiApplication::applicationDisplayName());
    }
    // Every key opened during the lookup must have been closed again.
    QCOMPARE(m_registry->openKeys(), 0);
}

void TestAbout::sysInfoWithoutRegistryShowsMessage()
{
    // Without any registry, starting system information must still show the message and start
    // nothing.
    frmAbout::setRegistry(nullptr);
    frmAbout about;
    about.StartSysInfo();
    QVERIFY(m_started.isEmpty());
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first().text, Unavailable);
}

void TestAbout::getKeyValue_data()
{
    QTest::addColumn<bool>("keyExists");
    QTest::addColumn<RegistryValue>("stored");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("value");

    const QString before = QStringLiteral("vorher");
    QTest::newRow("text with final NUL")
        << true << RegistryValue(Registry::RegSz, QByteArray("C:\\Win\0", 7)) << true << "C:\\Win";
    QTest::newRow("text without NUL")
        << true << RegistryValue(Registry::RegSz, "C:\\Win") << true << "C:\\Win";
    // Only one trailing NUL is removed: "ab\0\0" reads as "ab\0".
    QTest::newRow("only the last NUL dropped")
        << true << RegistryValue(Registry::RegSz, QByteArray("ab\0\0", 4)) << true
        << QString::fromLatin1("ab\0", 3);
    QTest::newRow("empty text") << true << RegistryValue(Registry::RegSz, QByteArray("", 0)) << true
                                << QString();
    QTest::newRow("8-bit text") << true << RegistryValue(Registry::RegSz, "Gr\xfc\xdf") << true
                                << QStringLiteral("Grüß");
    // 1024 bytes is the longest text accepted and is read whole; 1025 bytes gives false and an
    // empty text.
    QTest::newRow("text of 1024 bytes")
        << true << RegistryValue(Registry::RegSz, QByteArray(1024, 'a')) << true
        << QString(1023, QLatin1Char('a')) + QLatin1Char('a');
    QTest::newRow("text longer than the buffer")
        << true << RegistryValue(Registry::RegSz, QByteArray(1025, 'a')) << false << QString();
    // Numbers are read little-endian: bytes 78 56 34 12 form 0x12345678, which is 305419896.
    QTest::newRow("number") << true
                            << RegistryValue(Registry::RegDword, QByteArray("\x78\x56\x34\x12", 4))
                            << true << "305419896";
    QTest::newRow("small number") << true
                                  << RegistryValue(Registry::RegDword, QByteArray("\x05\0\0\0", 4))
                                  << true << "5";
    QTest::newRow("largest number")
        << true << RegistryValue(Registry::RegDword, QByteArray("\xff\xff\xff\xff", 4)) << true
        << "4294967295";
    // A value of another type counts as found but leaves the caller's text as it was.
    QTest::newRow("other type keeps the old text")
        << true << RegistryValue(Registry::RegExpandSz, "%SystemRoot%") << true << before;
    // A missing value or key gives false and clears the text.
    QTest::newRow("missing value") << true << RegistryValue() << false << QString();
    QTest::newRow("missing key") << false << RegistryValue() << false << QString();
}

void TestAbout::getKeyValue()
{
    QFETCH(bool, keyExists);
    QFETCH(RegistryValue, stored);
    QFETCH(bool, found);
    QFETCH(QString, value);
    const QString key = QStringLiteral("SOFTWARE\\Dorvanel");
    // Another value makes the key exist even in rows where Wert itself is missing.
    if (keyExists)
        m_registry->setValue(key, QStringLiteral("Anderer"), Registry::RegSz, "x");
    if (!stored.second.isNull())
        m_registry->setValue(key, QStringLiteral("Wert"), stored.first, stored.second);

    frmAbout about;
    QString text = QStringLiteral("vorher");
    QCOMPARE(about.GetKeyValue(Registry::Root::LocalMachine, key, QStringLiteral("Wert"), text),
             found);
    QCOMPARE(text, value);
    // Each lookup opens the key exactly once, even when the key is missing, and leaves nothing
    // open.
    QCOMPARE(m_registry->opens(), 1);
    QCOMPARE(m_registry->openKeys(), 0);
}

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
