#pragma once

#include "processend.h"

// Counts the ends and throws ProgramEnded, so the ending routine stops there.
class FakeProcessEnd : public ProcessEnd
{
public:
    void end(int exitCode) override
    {
        ++ends;
        throw ProgramEnded{exitCode};
    }
    int ends = 0;
};
