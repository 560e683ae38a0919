#pragma once

// An X server of the test's own (Xvfb on a display it picks itself), and xdotool on it.

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// An X server of the test's own on a free display, stopped on every path.
class XServer
{
public:
    ~XServer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // screen: width x height x depth, as Xvfb's -screen takes it.
    bool start(const QString &screen = QStringLiteral("1024x768x24"))
    {
        m_process.start(QStringLiteral("Xvfb"),
                        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                         QStringLiteral("0"), screen, QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!m_process.waitForStarted(10000))
            return false;
        QElapsedTimer clock;
        clock.start();
        while (!m_process.canReadLine() && clock.elapsed() < 20000)
            m_process.waitForReadyRead(100);
        m_display = QStringLiteral(":") + QString::fromLatin1(m_process.readLine().trimmed());
        return m_display.size() > 1;
    }
    QString display() const { return m_display; }
    // Ends the server, as a crashed or closed X session would.
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    // Whether a child on this server keeps the sanitizer's leak check at its exit.
    enum class Leaks { Checked, Unchecked };

    // Sets `env` up for a child on this server through the xcb platform. Under AddressSanitizer,
    // libxkbcommon's keymap set-up reads past a string's end with strndup, which the strict string
    // checks flag before the program's own code runs. Leaks::Unchecked also lets pass what the xcb
    // platform leaves at exit: its D-Bus thread's buffers in libdbus and Mesa's GLX set-up, neither
    // with a stack through our code.
    void setUpChild(QProcessEnvironment &env, Leaks leaks) const
    {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), m_display);
        if (!env.contains(QStringLiteral("ASAN_OPTIONS")))
            return;
        QString options = env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":strict_string_checks=0");
        if (leaks == Leaks::Unchecked)
            options += QStringLiteral(":detect_leaks=0");
        env.insert(QStringLiteral("ASAN_OPTIONS"), options);
    }

    // The first visible window of process `pid` whose title matches `title` (a regular expression),
    // waited for; empty if none came. Both at once: xdotool's search takes either by default.
    QString visibleWindow(qint64 pid, const QString &title) const
    {
        return QString::fromLatin1(xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--all"),
                                            QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                            QString::number(pid), QStringLiteral("--name"), title})
                                       .split('\n')
                                       .first());
    }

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

private:
    QProcess m_process;
    QString m_display;
};
