#pragma once

// Ending the process goes through this one function, so that tests can see it
// happen. Production ends the process at once: no further events or handlers
// run. The settings store is written when each use of it ends, so nothing
// given to it is lost here.
class ProcessEnd
{
public:
    virtual ~ProcessEnd() = default;
    virtual void end(int exitCode) = 0;

    static void setInstance(ProcessEnd* processEnd);
};

// Thrown by the tests' process end, so that the routine that ended the program
// does not go on. Deliberately not a std::exception: no error handler of the
// program catches it.
struct ProgramEnded {
    int exitCode = 0;
};

[[noreturn]] void endProcess(int exitCode = 0);
