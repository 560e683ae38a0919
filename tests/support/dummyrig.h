#pragma once

// Debian's rigctld with its dummy rig (model 1, PTT by CAT) on a free local port, and rigctl to set
// its frequency and PTT as another program of the station would. Stopped on every path.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <memory>

#include <unistd.h>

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
        m_control.reset();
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

    // The same over a connection of the test's own, kept open: no process start-up between two
    // changes, so that they can be timed closely (PTT off and on again within 100 ms). A plain
    // command, e.g. "T 0"; true once the daemon answered "RPRT 0".
    bool setNow(const QByteArray &command)
    {
        if (!m_control || m_control->state() != QAbstractSocket::ConnectedState) {
            m_control = std::make_unique<QTcpSocket>();
            m_control->connectToHost(QHostAddress::LocalHost, m_port);
            if (!m_control->waitForConnected(10000))
                return false;
        }
        m_control->write(command + '\n');
        QByteArray reply;
        QElapsedTimer waited;
        waited.start();
        while (!reply.contains('\n') && waited.elapsed() < 10000) {
            if (m_control->waitForReadyRead(100))
                reply += m_control->readAll();
        }
        return reply.startsWith("RPRT 0");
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
        // Up once the port's listening socket is the daemon's own: a free port may be taken by
        // another test between choosing it and the daemon's bind, and a daemon that could not bind
        // exits, but only after a while on a loaded machine.
        QElapsedTimer waited;
        waited.start();
        while (m_daemon->state() == QProcess::Running && waited.elapsed() < 10000) {
            const quint64 inode = listenerInode(port);
            if (inode != 0 && ownsSocket(m_daemon->processId(), inode))
                return true;
            if (inode != 0 && m_daemon->waitForFinished(200))
                break; // someone else's listener, and the daemon gave up
            QThread::msleep(25);
        }
        stop();
        return false;
    }

    // The inode of the socket listening on 127.0.0.1:port (the daemon is told -T 127.0.0.1), 0 when
    // none is.
    static quint64 listenerInode(quint16 port)
    {
        QFile table(QStringLiteral("/proc/net/tcp"));
        if (!table.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray local = QStringLiteral("0100007F:%1").arg(port, 4, 16, QLatin1Char('0')).toUpper().toLatin1();
        for (const QByteArray &row : table.readAll().split('\n')) {
            // sl local_address rem_address st queues timer retransmits uid timeout inode ...
            const QList<QByteArray> fields = row.simplified().split(' ');
            if (fields.size() > 9 && fields.at(1) == local && fields.at(3) == "0A")
                return fields.at(9).toULongLong();
        }
        return 0;
    }

    // The process holds the socket with this inode among its descriptors.
    static bool ownsSocket(qint64 pid, quint64 inode)
    {
        if (pid <= 0)
            return false;
        const QByteArray wanted = "socket:[" + QByteArray::number(inode) + ']';
        const QString dir = QStringLiteral("/proc/%1/fd").arg(pid);
        for (const QString &fd : QDir(dir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            char target[64];
            const ssize_t length =
                ::readlink(QFile::encodeName(dir + QLatin1Char('/') + fd).constData(), target, sizeof target);
            if (length > 0 && QByteArray(target, int(length)) == wanted)
                return true;
        }
        return false;
    }

    std::unique_ptr<QProcess> m_daemon;
    std::unique_ptr<QTcpSocket> m_control;
    quint16 m_port = 0;
    bool m_vfoMode = false;
};
