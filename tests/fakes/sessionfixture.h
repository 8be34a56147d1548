#pragma once

#include "fakeclock.h"
#include "fakemessageboxes.h"
#include "fakeprocessend.h"
#include "fakewindows.h"
#include "memoryserver.h"

#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// Everything a test of the session routines needs, installed for its lifetime:
// a fresh session, fake message boxes, clock, process end and windows, an
// in-memory server, and a temporary folder for the trace file and the settings
// store. Restores the defaults when it goes.
class SessionFixture
{
public:
    SessionFixture();
    ~SessionFixture();

    // The trace file's lines so far, without CR LF.
    QStringList traceLines() const;
    QString traceFile() const;
    QString settingsFile() const;

    QTemporaryDir dir;
    FakeMessageBoxes boxes;
    FakeClock clock;
    FakeProcessEnd processEnd;
    FakeWindowAccess windows;
    std::shared_ptr<MemoryServer> server;

private:
    QByteArray m_oldTemp;
    bool m_hadTemp;
};
