/*
 * Runs a handler and turns a DbError or standard exception into a critical box naming the failed
 * step, returning false. Any other exception passes through.
 */
#include "unerwartetfehler.h"

#include "dberror.h"

#include "messageboxes.h"

#include <exception>

namespace
{
void zeigen(const QString& vorgang, const QString& fehler)
{
    messageBox(kHauptfensterTitel, vorgang + QStringLiteral(" ist fehlgeschlagen.\r\n") + fehler,
               Msg::Icon::Critical);
}
} // namespace

bool mitFehlermeldung(const QString& vorgang, const std::function<void()>& handler)
{
    try {
        handler();
        return true;
    } catch (const DbError& e) {
        // Shows code and text, e.g. "Fehler 5: …".
        zeigen(vorgang, QStringLiteral("Fehler %1: %2").arg(e.number()).arg(e.description()));
    } catch (const std::exception& e) {
        zeigen(vorgang, QString::fromUtf8(e.what()));
    }
    return false;
}
