// The real program (app/main.cpp) with a probe that reports the first expose
// of the main window, for the start-up benchmark.
#include "application.h"
#include "exposeprobe.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    ExposeProbe probe(QStringLiteral("FMStart"));
    setupApplication(app);
    return runApplication(app);
}
