#pragma once

#include "fmpass.h"
#include "fmserver.h"
#include "registrywindowaccess.h"
#include "sessionfixture.h"

#include <QStringList>

class QLineEdit;

// A session with the real sign-on and server list windows, created on first
// use through the window registry, and an in-memory server that lists two
// server entries.
class SignOnFixture
{
public:
    SignOnFixture();
    ~SignOnFixture();

    FMServer* server();
    FMPass* pass();

    // Trace entries without their time stamp: "place;event;detail;level".
    QStringList trace() const;
    // Entries of one place only.
    QStringList trace(const QString& place) const;
    // The settings store as it is on disk.
    QString settingsText() const;
    // A value of section "Login" as a plain settings reader sees it.
    QString setting(const QString& key) const;
    QLineEdit* field(QWidget* window, const char* name) const;

    SessionFixture session;
    RegistryWindowAccess access;
};

// A field entry of the server class as the tests store it.
QVariantMap kassaEintrag(const QVariant& id, const QString& firma, const QString& filiale,
                         const QString& ip, const QString& port, const QString& ns);
