#pragma once

// An X server of the test's own (Xvfb on the display it picks itself), with xdotool for real
// window-system input; stopped on every path.

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

class XServer
{
public:
    ~XServer() { stop(); }

    // True when Xvfb and xdotool are installed (scripts/setup installs them).
    static bool available()
    {
        return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() &&
               !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
    }

    bool start()
    {
        m_process.start(QStringLiteral("Xvfb"),
                        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                         QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                         QStringLiteral("tcp")});
        if (!m_process.waitForStarted(10000))
            return false;
        QElapsedTimer clock;
        clock.start();
        while (!m_process.canReadLine() && clock.elapsed() < 20000)
            m_process.waitForReadyRead(100);
        m_display = QStringLiteral(":") + QString::fromLatin1(m_process.readLine().trimmed());
        return m_display.size() > 1;
    }

    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QString display() const { return m_display; }

    // Runs xdotool on this display; its standard output.
    QByteArray xdotool(const QStringList &arguments) const
    {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral("xdotool"), arguments);
        if (!tool.waitForFinished(30000)) {
            tool.kill();
            tool.waitForFinished(5000);
        }
        return tool.readAllStandardOutput();
    }

    // The first visible top-level window of process `pid` whose name contains `name`; empty if none
    // came within xdotool's own wait.
    QString windowOf(qint64 pid, const QString &name) const
    {
        return QString::fromLatin1(
            xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                     QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"), name})
                .split('\n')
                .first());
    }

private:
    QProcess m_process;
    QString m_display;
};
