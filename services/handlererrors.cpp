/*
 * Keeps one process-wide handler in a function-local static. run reports any exception except
 * ProgramEnded through it, and report rethrows when no handler is installed.
 */
#include "handlererrors.h"

#include "processend.h"

namespace
{
HandlerErrors::Handler& installed()
{
    static HandlerErrors::Handler handler;
    return handler;
}
} // namespace

void HandlerErrors::setHandler(Handler handler)
{
    installed() = std::move(handler);
}

void HandlerErrors::report(const QString& vorgang, std::exception_ptr error)
{
    // Because report is called inside run's catch block, this rethrow leaves run itself, so
    // without a handler run never returns false.
    if (!installed())
        std::rethrow_exception(error);
    installed()(vorgang, error);
}

bool HandlerErrors::run(const QString& vorgang, const std::function<void()>& handler)
{
    try {
        handler();
        return true;
    } catch (const ProgramEnded&) {
        throw;
    } catch (...) {
        report(vorgang, std::current_exception());
    }
    return false;
}
