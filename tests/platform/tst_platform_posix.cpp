// Linux: without "Temp" the trace goes to the user's cache folder, and the
// trace and the profile (with the scrambled password) are their owner's only.
#include "sessionfixture.h"
#include "settingsstore.h"
#include "tracelog.h"

#include <QFile>
#include <QTest>

class TestPlatformPosix : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void filesAreTheUsersOwn();
};

// Without "Temp" each user writes a file of his own that nobody else reads;
// the profile with the scrambled password is the owner's only too.
void TestPlatformPosix::filesAreTheUsersOwn()
{
    SessionFixture f;
    qunsetenv("Temp");
    const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(f.dir.filePath(QStringLiteral("cache"))));
    const QString expected = f.dir.filePath(QStringLiteral("cache/dorvanel/dorvanel.nlt"));
    QCOMPARE(TraceLog::filePath(), expected);
    VerlaufSchreiben(QStringLiteral("p"), QStringLiteral("e"), QString(), 0);
    QVERIFY(QFile::exists(expected));
    const auto privat = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const auto andere = QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                        QFileDevice::WriteOther;
    QCOMPARE(QFile::permissions(expected) & (privat | andere), privat);
    qputenv("XDG_CACHE_HOME", oldCache);

    SettingsStore::open()->setValue(QStringLiteral("Login/Passwort"), QStringLiteral("acncok"));
    QCOMPARE(QFile::permissions(f.settingsFile()) & (privat | andere), privat);
}

QTEST_GUILESS_MAIN(TestPlatformPosix)
#include "tst_platform_posix.moc"
