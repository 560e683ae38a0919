#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Runs vorlane-boxsim for the bench: the simulated box on a pseudo-terminal, with a record of
// every read it made (milliseconds on its own monotonic clock).
class BoxSimLauncher
{
public:
    explicit BoxSimLauncher(const QString &program);
    ~BoxSimLauncher();

    BoxSimLauncher(const BoxSimLauncher &) = delete;
    BoxSimLauncher &operator=(const BoxSimLauncher &) = delete;

    bool start(const QStringList &arguments, QString *error);
    void stop();
    QString portName() const { return m_portName; }

    // Simulator times (ms) of the reads that carried the start of a "K0" line.
    QList<qint64> statusQueryTimes() const;

    static QString defaultProgram();

private:
    QString m_program;
    QProcess m_process;
    QTemporaryDir m_dir;
    QString m_portName;
};
