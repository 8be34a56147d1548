// The minimal program with one line of text in its window: what drawing any
// text adds to the start (loading the fonts), for reading the other figures.
#include "exposeprobe.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    ExposeProbe probe;
    QLabel window(QStringLiteral("nur nicht zugeordnete"));
    window.show();
    return app.exec();
}
