// A minimal Qt program that shows an empty window: the start-up baseline.
#include "exposeprobe.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    ExposeProbe probe;
    QWidget window;
    window.show();
    return app.exec();
}
