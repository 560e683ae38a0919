#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// One copy of the program per settings directory: two copies on the same INI file and log files
// overwrite each other's saves and log files, and fight over the port.
//
// The copy that holds an flock() on "VorlaneRemoteControl.lock" in the settings directory owns it.
// The kernel lets go of the lock when its process ends, however it ends, so a lock file left by a
// killed copy is simply taken over. The owner listens on a local socket named after the directory;
// a second start asks it there to raise its window and then ends.
class CSingleCopy : public QObject
{
    Q_OBJECT

public:
    enum class State { Owner, OtherCopyRuns, Unavailable };

    explicit CSingleCopy(const QString &settingsDirectory, QObject *parent = nullptr);
    ~CSingleCopy() override;

    State state() const { return m_state; }
    // Why the lock could not be taken or the raise requests cannot be heard (empty when all is well).
    QString problem() const { return m_problem; }
    QString lockFilePath() const;

    // The local socket's name for a settings directory: the same for every spelling of the directory.
    static QString serverName(const QString &settingsDirectory);

    // For a second start: asks the owner to raise its window; false (see problem()) if it did not answer.
    bool raiseOtherCopy(int timeoutMs = 3000);

signals:
    void raiseRequested();

private:
    void listen();

    QString m_directory;
    State m_state = State::Unavailable;
    QString m_problem;
    int m_fd = -1;
    QLocalServer *m_server = nullptr;
};
