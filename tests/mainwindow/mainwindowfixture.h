#pragma once

#include "findchild.h"
#include "fmstart.h"
#include "registrywindowaccess.h"
#include "sessionfixture.h"

#include <QVariantList>

#include <QStringList>

class ListGrid;

// All row texts and all row tags of a grid, in row order.
QStringList rowTexts(const ListGrid* grid);
QStringList rowTags(const ListGrid* grid);
class DateBox;
class QPushButton;

// A main window over the fake session: windows through the registry, the
// in-memory server with company 1's trucks and documents, and a sign-on that
// succeeds at once for user ABC (Anna Müller) of company 1, branch 0, unless
// another is given. The clock stands at 7 December 2026.
class MainWindowFixture
{
public:
    MainWindowFixture();
    ~MainWindowFixture();

    // Loads "FMStart" through the registry; its load signs on and reads the trucks.
    FMStart* start(FMStart::Anmeldung anmelden = {});
    FMStart* window() const { return m_window; }

    // A missing child fails the test with its name (findChildOrFail).
    template <typename T = QWidget> T* child(const QString& name) const
    {
        return findChildOrFail<T>(m_window, name);
    }
    ListGrid* documents() const;
    ListGrid* trucks() const;
    DateBox* datumab() const;
    QPushButton* button(const QString& name) const;
    void setOnlyUnassigned(bool on) const;

    // "Suchen", then the timer's tick.
    void search();
    // Selects document row and truck row and double-clicks the truck with the mouse.
    void assign(int documentRow, int truckRow);
    // Drops the truck row onto the document row as a drag with the mouse would
    // (documentRow -1: below the last row).
    void drop(int documentRow, int truckRow);
    // The setlkwnr calls so far, each with its arguments (a fifth: the truck the row showed).
    QList<QVariantList> saveCalls() const;
    // The arguments of each call so far of one query or class method ("Class.name").
    QList<QVariantList> calls(const QString& name) const;

    SessionFixture session;
    RegistryWindowAccess access;
    MemoryServer& server;

    // What the server holds; tests change it before the calls.
    QList<QVariantList> truckRows;                       // ParLkw: key, description
    QList<QVariantList> documentRows;                    // ListeLkw: type, number, date
    QStringList records;                                 // Liste of QN.XW: type`number`date`truck
    QVariant listHandle = qint64(42);                    // what listelkwtmp returns
    std::function<QVariant(const QVariantList&)> onSave; // setlkwnr; gives 1 unless set

private:
    FMStart* m_window = nullptr;
};

// The sign-on used unless a test gives another: user ABC of company 1, branch 0.
bool signOnAnna();
