// One stored password hash as the server makes it (Argon2id, passwordhash.h):
// the median of several, in time of the processor that ran it (other work on
// the machine does not count), against the older form (a single HMAC-SHA-256)
// as the baseline. The parameters aim at 20 to 50 ms per hash on one core.
#include "benchutil.h"

#include <passwordhash.h>

#include <QCoreApplication>
#include <QTextStream>

#include <ctime>

namespace
{
constexpr int Runs = 21;

double threadMs()
{
    timespec now = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Median processor time of the runs, in milliseconds.
double medianCpuMs(int runs, const std::function<void()>& run)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double start = threadMs();
        run();
        times.push_back(threadMs() - start);
    }
    return Bench::median(times);
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const PasswordHash hash(QByteArray(PasswordHash::kKeyBytes, 'k'));
    const QByteArray salt = PasswordHash::newSalt();
    QString stored;
    const double baseline =
        medianCpuMs(Runs,
                    [&] {
                        for (int i = 0; i < 1000; ++i)
                            stored = hash.legacyHash(QStringLiteral("1"), QStringLiteral("demo"));
                    }) /
        1000;
    const double wall = Bench::medianMs(
        Runs, [&] { stored = hash.hash(salt, QStringLiteral("1"), QStringLiteral("demo")); });
    const double argon = medianCpuMs(
        Runs, [&] { stored = hash.hash(salt, QStringLiteral("1"), QStringLiteral("demo")); });

    QTextStream out(stdout);
    out << "Passwort-Hash (Argon2id, " << PasswordHash::kServerCost.passes << " Durchgänge, "
        << PasswordHash::kServerCost.memoryBytes / (1024 * 1024) << " MiB): " << argon
        << " ms Rechenzeit (" << wall << " ms Uhrzeit), Grundlinie (HMAC-SHA-256 der älteren "
        << "Form) " << baseline * 1000 << " µs, Verhältnis " << argon / std::max(baseline, 1e-9)
        << "\n";
    return 0;
}
