#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

// One copy of the program per settings directory: two copies on the same INI file and log files
// overwrite each other's saves and log files, and fight over the port.
//
// The copy that holds an flock() on "VorlaneRemoteControl.lock" in the settings directory owns it.
// The kernel lets go of the lock when its process ends, however it ends, so a lock file left by a
// killed copy is simply taken over. A settings directory (or a lock file) of another user is not
// used at all: that user's copy may hold it, and a copy of ours would write its files under our uid.
//
// The owner listens on a local socket in a directory only its user can enter ($XDG_RUNTIME_DIR, or
// one of its own below the temporary directory) and names the socket in the lock file; a second start
// asks it there to raise its window and then ends. Both ends check the other's uid, and the owner
// holds at most MaxConnections connections for at most ConnectionLifetimeMs each.
class CSingleCopy : public QObject
{
    Q_OBJECT

public:
    enum class State { Owner, OtherCopyRuns, OtherUsersDirectory, Unavailable };

    static constexpr int MaxConnections = 4;
    static constexpr int ConnectionLifetimeMs = 1000;

    explicit CSingleCopy(const QString &settingsDirectory, QObject *parent = nullptr);
    ~CSingleCopy() override;

    State state() const { return m_state; }
    // Why the lock could not be taken or the raise requests cannot be heard (empty when all is well).
    QString problem() const { return m_problem; }
    QString lockFilePath() const;
    // Where the owner listens (empty when it does not).
    QString socketPath() const { return m_socketPath; }

    // The local socket's name for a settings directory: the same for every spelling of the directory.
    static QString serverName(const QString &settingsDirectory);
    // The directory of this user's sockets: $XDG_RUNTIME_DIR when it is this user's alone, else
    // <temporary directory>/VorlaneRemoteControl-<uid>, made 0700; empty (and *problem says why) when
    // neither is this user's alone.
    static QString socketDirectory(QString *problem = nullptr, bool create = false);

    // For a second start: asks the owner to raise its window; false (see problem()) if it did not answer.
    bool raiseOtherCopy(int timeoutMs = 3000);

signals:
    void raiseRequested();

private:
    enum class LockAttempt { Locked, Replaced, Failed };
    // Takes the lock on the file that has the lock file's name; false with the state and problem set.
    bool lockFile();
    // One open and lock: held, the file replaced under it (try again), or given up.
    LockAttempt tryLock(const QByteArray &path);
    void listen();
    void serve(QLocalSocket *client);

    QString m_directory;
    State m_state = State::Unavailable;
    QString m_problem;
    int m_fd = -1;
    QLocalServer *m_server = nullptr;
    QString m_socketPath;
    // A directory made for this run alone (when the usual one belongs to another user).
    QString m_ownSocketDirectory;
    int m_connections = 0;
};
