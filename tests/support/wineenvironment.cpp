// Built into every test program for Windows. Wine hands no QT_ variable of the
// environment on to a Windows program, and without a console Qt writes the
// test results to the debugger instead of to standard output: so before main
// the programs set what ctest's environment would have set.
#include <QByteArray>
#include <QtGlobal>

namespace
{
const bool environmentSet = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_FORCE_STDERR_LOGGING", "1");
    // The offscreen platform's font folder (scripts/windows/test.sh names it).
    const QByteArray fonts = qgetenv("DORVANEL_QPA_FONTDIR");
    if (!fonts.isEmpty())
        qputenv("QT_QPA_FONTDIR", fonts);
    return true;
}();
} // namespace
