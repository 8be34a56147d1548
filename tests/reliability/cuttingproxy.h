#pragma once

#include <QObject>
#include <QThread>
#include <atomic>

class QTcpServer;

// Sits between a client and the server on 127.0.0.1, in a thread of its own
// (the connector blocks the test's thread). Counts the client's setlkwnr
// calls and can kill the server with SIGKILL as one of them arrives, before
// passing it on: the server dies in the middle of a save. Or it cuts the
// connection right after passing on a given number of their answers.
class CuttingProxy : public QObject
{
    Q_OBJECT
public:
    CuttingProxy();
    ~CuttingProxy() override;

    quint16 port() const { return m_port; }
    // Where connections from now on go.
    void setUpstream(quint16 port) { m_upstream = port; }
    // Kills process pid when the call-th setlkwnr call (counted from 1) arrives; 0: never.
    void killServerAt(int call, qint64 pid)
    {
        m_pid = pid;
        m_killAt = call;
    }
    // Cuts the connection after passing on the answer-th answer to a setlkwnr
    // call (counted from 1), killing process pid first unless it is 0; 0: never.
    void cutAfterAnswer(int answer, qint64 pid = 0)
    {
        m_pid = pid;
        m_cutAfter = answer;
    }
    // setlkwnr calls passed on to the server since the last reset.
    int passedCalls() const { return m_passed; }
    void resetCount()
    {
        m_seen = 0;
        m_passed = 0;
        m_answered = 0;
    }

private:
    void listen();
    void accept();

    QThread m_thread;
    QTcpServer* m_server = nullptr;
    std::atomic<quint16> m_port = 0;
    std::atomic<quint16> m_upstream = 0;
    std::atomic<qint64> m_pid = 0;
    std::atomic<int> m_killAt = 0;
    std::atomic<int> m_seen = 0;
    std::atomic<int> m_passed = 0;
    std::atomic<int> m_cutAfter = 0;
    std::atomic<int> m_answered = 0;
};
