// The client's memory with about 100,000 documents listed in the real main
// window (offscreen), against the same window with an empty list (the
// baseline, measured first in the same process). Resident set size from
// /proc/self/status after malloc_trim, so that freed heap does not count.
#include "benchutil.h"
#include "benchwindow.h"

#include <testserver.h>

#include <QApplication>

#include <cstdio>

namespace
{
const QString Types = QStringLiteral("BV,SR,LS,AU");

double mb(long kb)
{
    return kb / 1024.0;
}
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The demo data hold 3,001 documents of company 1: with these about 100,000.
    TestServer server({QStringLiteral("--generate"), QStringLiteral("97000")});
    if (!server.start()) {
        std::fprintf(stderr, "dorvanel-server did not start:\n%s\n", qPrintable(server.log()));
        return 1;
    }
    BenchWindow window;
    window.useServer(server.connectionString());

    // Every code path once, with a list that stays empty.
    for (const bool onlyUnassigned : {true, false}) {
        if (window.refresh(onlyUnassigned, QStringLiteral("XX")) != 0)
            return 1;
    }
    const long empty = Bench::statusKb("VmRSS");

    std::printf("client memory (resident set after malloc_trim)\n");
    std::printf("  empty list (baseline):            %7.1f MB\n", mb(empty));
    for (const bool onlyUnassigned : {true, false}) {
        long rss = 0;
        int rows = 0;
        // Repeated, so that what a refresh leaves behind would show.
        for (int i = 0; i < 3; ++i) {
            rows = window.refresh(onlyUnassigned, Types);
            if (rows < 0)
                return 1;
            rss = Bench::statusKb("VmRSS");
        }
        std::printf("  %6d documents, %-21s %7.1f MB  (+%.1f MB, %.0f bytes/row; aim <= +50 MB "
                    "for 100,000)\n",
                    rows, onlyUnassigned ? "nur nicht zugeordnete:" : "alle:", mb(rss),
                    mb(rss - empty), (rss - empty) * 1024.0 / rows);
    }
    std::printf("  peak resident set (VmHWM):        %7.1f MB\n", mb(Bench::statusKb("VmHWM")));
    return 0;
}
