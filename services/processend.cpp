#include "processend.h"

#include <cstdio>
#include <cstdlib>

namespace
{
ProcessEnd* installed = nullptr;
}

void ProcessEnd::setInstance(ProcessEnd* processEnd)
{
    installed = processEnd;
}

void endProcess(int exitCode)
{
    if (installed)
        installed->end(exitCode);
    // A test's process end that returns still must not let the caller go on.
    if (installed)
        throw ProgramEnded{exitCode};
    std::fflush(nullptr);
    std::_Exit(exitCode);
}
