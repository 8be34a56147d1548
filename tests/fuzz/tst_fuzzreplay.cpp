/*
 * Replays every stored fuzz input as an ordinary test. Each file under corpus and regressions
 * becomes one data row for its target, is fed to Fuzz::entry(target), and must return 0. A second
 * test checks that every folder names a known target and that every target has corpus seeds of its
 * own.
 */
#include <fuzzentries.h>

#include <QDir>
#include <QFile>
#include <QTest>

// Each stored input goes through its target's entry function, which stops the
// program when the input breaks one of the target's properties.
class TestFuzzReplay : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void foldersNameTargets_data();
    void foldersNameTargets();
    void replay_data();
    void replay();
};

namespace
{
// Both kinds are replayed the same way; only corpus must hold seeds for each target.
const QStringList kKinds = {QStringLiteral("corpus"), QStringLiteral("regressions")};

QDir kindDir(const QString& kind)
{
    return QDir(QStringLiteral(DORVANEL_FUZZ_DIR "/") + kind);
}
} // namespace

void TestFuzzReplay::foldersNameTargets_data()
{
    QTest::addColumn<QString>("kind");
    for (const QString& kind : kKinds)
        QTest::newRow(qPrintable(kind)) << kind;
}

void TestFuzzReplay::foldersNameTargets()
{
    QFETCH(QString, kind);
    // replay_data walks only Fuzz::targets(), so a folder named after no target would silently
    // never run; here such a folder fails instead.
    const QStringList folders = kindDir(kind).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& folder : folders)
        QVERIFY2(Fuzz::entry(folder), qPrintable(QStringLiteral("unknown target ") + folder));
    if (kind == QLatin1String("corpus")) {
        // Every target starts from seeds of its own.
        for (const QString& target : Fuzz::targets())
            QVERIFY2(!QDir(kindDir(kind).filePath(target)).isEmpty(), qPrintable(target));
    }
}

void TestFuzzReplay::replay_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("path");
    for (const QString& kind : kKinds) {
        for (const QString& target : Fuzz::targets()) {
            const QDir dir(kindDir(kind).filePath(target));
            // Files are sorted by name so the row order is stable, and each row is named
            // kind/target/file, which identifies the failing input.
            for (const QString& file : dir.entryList(QDir::Files, QDir::Name))
                QTest::addRow("%s/%s/%s", qPrintable(kind), qPrintable(target), qPrintable(file))
                    << target << dir.filePath(file);
        }
    }
}

void TestFuzzReplay::replay()
{
    QFETCH(QString, target);
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
    const QByteArray data = file.readAll();
    const Fuzz::Entry entry = Fuzz::entry(target);
    QVERIFY(entry);
    // The file's bytes go in raw with their size; an empty file gives size 0.
    QCOMPARE(entry(reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size())), 0);
}

QTEST_GUILESS_MAIN(TestFuzzReplay)
#include "tst_fuzzreplay.moc"
