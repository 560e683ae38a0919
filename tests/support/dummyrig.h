#pragma once

// Debian's rigctld with its dummy rig (model 1, PTT by CAT) on a free local port, and rigctl to set
// its frequency and PTT as another program of the station would. Stopped on every path.

#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <memory>

class DummyRig
{
public:
    ~DummyRig() { stop(); }

    // True when rigctld and rigctl are installed (libhamlib-utils; scripts/setup installs it).
    static bool available()
    {
        return !QStandardPaths::findExecutable(QStringLiteral("rigctld")).isEmpty() &&
               !QStandardPaths::findExecutable(QStringLiteral("rigctl")).isEmpty();
    }

    static quint16 freePort()
    {
        QTcpServer probe;
        return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
    }

    // Starts the daemon on a free port (or on `port`, as after a restart); true once it accepts.
    // Without `pttByCat` the dummy rig answers the PTT query with "not available"; with `vfoMode`
    // the daemon runs with --vfo and wants a VFO after each command.
    bool start(quint16 port = 0, bool pttByCat = true, bool vfoMode = false)
    {
        stop();
        for (int attempt = 0; attempt < 5; ++attempt) {
            m_port = port ? port : freePort();
            if (m_port && startOn(m_port, pttByCat, vfoMode))
                return true;
            if (port)
                break;
        }
        return false;
    }

    // Kills the daemon, as a crash or a pulled cable would end it.
    void stop()
    {
        if (!m_daemon)
            return;
        m_daemon->kill();
        m_daemon->waitForFinished(10000);
        m_daemon.reset();
    }

    quint16 port() const { return m_port; }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

    // rigctl against the daemon, e.g. {"F", "7074000"} or {"T", "1"}; true when it succeeded.
    bool set(const QStringList &command) const
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.setStandardOutputFile(QProcess::nullDevice());
        QStringList arguments{"-m", "2", "-r", address()};
        if (m_vfoMode && !command.isEmpty())
            arguments << "--vfo" << command.first() << "currVFO" << command.mid(1);
        else
            arguments << command;
        p.start(QStringLiteral("rigctl"), arguments);
        return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

private:
    bool startOn(quint16 port, bool pttByCat, bool vfoMode)
    {
        m_vfoMode = vfoMode;
        m_daemon = std::make_unique<QProcess>();
        m_daemon->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_daemon->setStandardOutputFile(QProcess::nullDevice());
        QStringList arguments{"-m", "1", "-T", "127.0.0.1", "-t", QString::number(port)};
        if (pttByCat)
            arguments << "-P"
                      << "RIG";
        if (vfoMode)
            arguments << "--vfo";
        m_daemon->start(QStringLiteral("rigctld"), arguments);
        if (!m_daemon->waitForStarted(10000))
            return false;
        // Up once it accepts a connection (the test may wait; the program never does).
        for (int tries = 0; tries < 200 && m_daemon->state() == QProcess::Running; ++tries) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            // A rigctld that could not bind (another test took the port meanwhile) exits within a
            // fraction of a second, while the probe may have reached the other listener: only a
            // daemon still running after that has the port.
            if (probe.waitForConnected(1000)) {
                if (!m_daemon->waitForFinished(500))
                    return true;
                break;
            }
            QThread::msleep(50);
        }
        stop();
        return false;
    }

    std::unique_ptr<QProcess> m_daemon;
    quint16 m_port = 0;
    bool m_vfoMode = false;
};
