#pragma once

#include <QString>
#include <exception>
#include <functional>

// The program's one answer to an error that leaves an event handler (a failed
// server call, a lost connection, a date that cannot be read): the application
// installs the top-level handler, which shows it in a German box, and the
// program goes on. The program's end (ProgramEnded) is no error and passes.
namespace HandlerErrors
{
// vorgang names what failed, as the user reads it ("Das Speichern der Zuordnungen").
using Handler = std::function<void(const QString& vorgang, std::exception_ptr error)>;

// Installs the top-level handler; an empty one restores the default, which
// throws the error on to the caller.
void setHandler(Handler handler);

// Hands an error to the top-level handler.
void report(const QString& vorgang, std::exception_ptr error);

// Runs one event handler; an error that leaves it is reported. Returns false
// when an error was reported.
bool run(const QString& vorgang, const std::function<void()>& handler);

// The handler as a slot for connect(), run through run(); the signal's
// arguments are not passed on.
template <typename Handler> auto slot(const QString& vorgang, Handler handler)
{
    return [vorgang, handler] { run(vorgang, handler); };
}
} // namespace HandlerErrors
