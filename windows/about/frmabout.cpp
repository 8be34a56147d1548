/*
 * Builds the fixed-size about dialog from labels, links, pictures and buttons placed in twips, and
 * starts the system information program found in the registry. All platform access (messages,
 * starting programs, file checks, opening links, the registry) goes through one shared Platform
 * record; each empty member falls back to the Qt or native default at the moment of use.
 * StartSysInfo tries a full program path first, then a folder plus program name checked for
 * existence. Every failure, including an exception, ends in the same "unavailable" message.
 */
#include "frmabout.h"

#include "aboutpictures.h"
#include "twips.h"

#include <QDesktopServices>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QUrl>

namespace
{
const QString ModuleName = QStringLiteral("LKW-Zuordnung");
const QString MailAddress = QStringLiteral("mailto:team@dorvanel.example");
const QString WebAddress = QStringLiteral("https://www.dorvanel.example/");

// Two places for the program: the RegKeySysInfo value holds a full program path, the
// RegKeySysInfoLoc value a folder to which SysInfoProgram, with its leading backslash, is
// appended.
const QString RegKeySysInfoLoc = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools Location");
const QString RegValSysInfoLoc = QStringLiteral("MSINFO");
const QString RegKeySysInfo = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO");
const QString RegValSysInfo = QStringLiteral("PATH");
const QString SysInfoProgram = QStringLiteral("\\MSINFO32.EXE");
const QString Unavailable = QStringLiteral("Systeminformationen sind momentan nicht verfügbar");
// GetKeyValue treats a value longer than this many bytes as not found.
constexpr int ValueBufferSize = 1024;

// Shared by every about box; the setters below fill it, and each use checks the member then, so a
// hook set later still applies.
struct Platform {
    frmAbout::MessageHook showMessage;
    frmAbout::ProgramStarter startProgram;
    frmAbout::FileExists fileExists;
    frmAbout::UrlOpener openUrl;
    std::shared_ptr<Registry> registry;
};

Platform& platform()
{
    static Platform instance;
    return instance;
}

Registry& registry()
{
    Platform& p = platform();
    // Created on first use; setRegistry with a null pointer makes the next call create the native
    // registry again.
    if (!p.registry)
        p.registry = nativeRegistry();
    return *p.registry;
}

QLabel* addLabel(QWidget* parent, const char* name, const QString& text, QRect twips)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    setTwipsGeometry(label, twips.x(), twips.y(), twips.width(), twips.height());
    return label;
}

QLabel* addLink(QWidget* parent, const char* name, const QString& target, const QString& text,
                QRect twips)
{
    // Only the visible text is HTML-escaped, so a character such as & shows as itself.
    QLabel* label =
        addLabel(parent, name,
                 QStringLiteral("<a href=\"%1\">%2</a>").arg(target, text.toHtmlEscaped()), twips);
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // With external opening off, a click only emits linkActivated, which routes the link through
    // the replaceable opener or, when none is set, QDesktopServices.
    label->setOpenExternalLinks(false);
    label->setCursor(Qt::PointingHandCursor);
    QObject::connect(label, &QLabel::linkActivated, label, [](const QString& link) {
        const frmAbout::UrlOpener& open = platform().openUrl;
        if (open)
            open(QUrl(link));
        else
            QDesktopServices::openUrl(QUrl(link));
    });
    return label;
}

QLabel* addPicture(QWidget* parent, const char* name, QRect twips, QPixmap (*draw)(QSize))
{
    QLabel* picture = addLabel(parent, name, QString(), twips);
    // Drawn once, for the label's pixel size right after its twips geometry was applied.
    picture->setPixmap(draw(picture->size()));
    return picture;
}

void addLine(QWidget* parent, int index, const QColor& colour, int top)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("Line1"));
    line->setProperty("index", index);
    line->setFrameShape(QFrame::NoFrame);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, colour);
    line->setPalette(palette);
    // The 15-twip height is replaced by exactly one pixel, so the line stays one pixel thick at
    // any screen resolution.
    QRect geometry = twipsRect(parent, 240, top, 5400, 15);
    geometry.setHeight(1);
    line->setGeometry(geometry);
}
} // namespace

void frmAbout::setMessageHook(MessageHook hook)
{
    platform().showMessage = std::move(hook);
}

void frmAbout::setProgramStarter(ProgramStarter starter)
{
    platform().startProgram = std::move(starter);
}

void frmAbout::setFileExists(FileExists check)
{
    platform().fileExists = std::move(check);
}

void frmAbout::setUrlOpener(UrlOpener opener)
{
    platform().openUrl = std::move(opener);
}

void frmAbout::setRegistry(std::shared_ptr<Registry> registry)
{
    platform().registry = std::move(registry);
}

frmAbout::frmAbout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("Info zu QUARNO ") + ModuleName);
    // Fixed size, and the window flags offer only a title and a close button.
    setFixedSize(twipsSize(this, 8250, 3795));
    setSizeGripEnabled(false);

    QLabel* title =
        addLabel(this, "lblTitle", QStringLiteral("Quarno LKW-Zuordnung"), {2535, 240, 3135, 495});
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    title->setFont(titleFont);
    title->setWordWrap(true);
    addLabel(this, "Producktname", QStringLiteral("Produktname"), {840, 240, 1455, 495});
    addLabel(this, "lblVersion", QStringLiteral("Version"), {840, 1200, 1455, 255});
    addLink(this, "ctHyperLink1", MailAddress, QStringLiteral("Dorvanel-Team"),
            {2520, 1200, 3135, 255});
    addLink(this, "ctHyperLink2", WebAddress, QStringLiteral("www.dorvanel.example"),
            {480, 3480, 3255, 255});
    addPicture(this, "Image2", {5760, 0, 2430, 3675}, aboutSidePicture);
    addPicture(this, "Image1", {480, 2640, 3255, 795}, aboutBannerPicture);
    // Grey under white: an engraved separator.
    addLine(this, 0, QColor(0x80, 0x80, 0x80), 2505);
    addLine(this, 1, Qt::white, 2520);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("cmdOK"));
    setTwipsGeometry(ok, 4245, 2760, 1260, 345);
    // OK is the default button; the system info button has auto-default off so focusing it does
    // not take Enter away from OK.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &frmAbout::cmdOK_Click);

    auto* sysInfo = new QPushButton(QStringLiteral("&Systeminfo..."), this);
    sysInfo->setObjectName(QStringLiteral("cmdSysInfo"));
    setTwipsGeometry(sysInfo, 4260, 3240, 1245, 345);
    sysInfo->setAutoDefault(false);
    connect(sysInfo, &QPushButton::clicked, this, &frmAbout::cmdSysInfo_Click);

    setTabOrder(ok, sysInfo);
    ok->setFocus();
}

void frmAbout::cmdOK_Click()
{
    accept();
}

void frmAbout::cmdSysInfo_Click()
{
    StartSysInfo();
}

void frmAbout::StartSysInfo()
{
    try {
        QString sysInfoPath;
        // A value found here is used as it stands without an existence check; an empty one makes
        // the start below fail and shows the message.
        if (GetKeyValue(Registry::Root::LocalMachine, RegKeySysInfo, RegValSysInfo, sysInfoPath)) {
            // Taken as it stands: the installer wrote the full program path.
        } else if (GetKeyValue(Registry::Root::LocalMachine, RegKeySysInfoLoc, RegValSysInfoLoc,
                               sysInfoPath)) {
            const FileExists& exists = platform().fileExists;
            const QString program = sysInfoPath + SysInfoProgram;
            if (!(exists ? exists(program) : QFile::exists(program))) {
                showUnavailable();
                return;
            }
            sysInfoPath = program;
        } else {
            showUnavailable();
            return;
        }
        const ProgramStarter& start = platform().startProgram;
        // An empty path short-circuits, so no start is tried.
        const bool started =
            !sysInfoPath.isEmpty() &&
            (start ? start(sysInfoPath) : QProcess::startDetached(sysInfoPath, {}));
        if (!started)
            showUnavailable();
    } catch (...) {
        showUnavailable();
    }
}

bool frmAbout::GetKeyValue(Registry::Root keyRoot, const QString& keyName, const QString& subKeyRef,
                           QString& keyVal)
{
    Registry& reg = registry();
    // Reading needs no write rights: users without them must get the value too.
    Registry::Key key{};
    // The key is closed again whether the read succeeds or not.
    if (!reg.open(keyRoot, keyName, Registry::KeyRead, key)) {
        keyVal.clear();
        return false;
    }
    Registry::Value value;
    // A value over ValueBufferSize bytes counts as unread.
    const bool read = reg.read(key, subKeyRef, value) && value.data.size() <= ValueBufferSize;
    reg.close(key);
    if (!read) {
        keyVal.clear();
        return false;
    }

    QByteArray data = value.data;
    // One trailing terminator is dropped: the bytes "abc" plus NUL give "abc".
    if (data.endsWith('\0'))
        data.chop(1);
    if (value.type == Registry::RegSz) {
        keyVal = QString::fromLatin1(data);
    } else if (value.type == Registry::RegDword) {
        // Stored low byte first.
        quint64 number = 0;
        // Bytes are combined from the last to the first, so 0x10 0x27 0x00 0x00 gives 0x2710,
        // which is 10000.
        for (qsizetype i = data.size() - 1; i >= 0; --i)
            number = (number << 8) | quint8(data.at(i));
        keyVal = QString::number(number);
    }
    return true;
}

void frmAbout::showUnavailable()
{
    const QString title = QGuiApplication::applicationDisplayName();
    const MessageHook& hook = platform().showMessage;
    if (hook) {
        hook(title, Unavailable);
        return;
    }
    // Modal over the about box when no message hook is set.
    QMessageBox box(QMessageBox::NoIcon, title, Unavailable, QMessageBox::Ok, this);
    box.exec();
}
