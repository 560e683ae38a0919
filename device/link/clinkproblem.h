#pragma once

#include <QString>
#include <QtGlobal>

// Why the link to the box is down, in words for the operator: the port, the reason, what helps,
// and that the link is tried again. Made from what the device reported when it failed, so the
// window never has to read the log's texts.
class CLinkProblem
{
public:
    enum class Kind {
        None,       // the link is up
        Opening,    // not opened yet, or a network connection under way
        Permission, // the user may not open the device
        Busy,       // another program has the port (its exclusive mode, or a lock file of a live process)
        StaleLock,  // a lock file of a process that is gone, which this user may not remove
        NotALock,   // a link, a directory or another non-file where the port's lock file belongs
        Missing,    // no such port
        Network,    // the host did not answer, refused or is unknown
        Lost,       // the device went away while open
        Silent,     // the device is open but the box does not answer its status
        NoPort,     // no port chosen yet: nothing is opened or tried
        Other,
    };

    // What the lock path holds, never followed: only a regular file is ever read or removed.
    enum class LockForm { Regular, SymbolicLink, Directory, Other };

    // The lock file a serial port is guarded by, as found on the disk.
    struct LockFile
    {
        QString path;
        LockForm form = LockForm::Regular;
        // The file that was read, so that a take-over removes only that one.
        quint64 device = 0;
        quint64 inode = 0;
        qint64 pid = 0;
        // The program named in the file, or the running one's name.
        QString program;
        QString owner;
        bool processAlive = false;
        bool removable = false;
    };

    CLinkProblem() = default;
    CLinkProblem(Kind kind, const QString &port, const QString &detail = QString());

    // A serial port that failed to open or went away: the QSerialPort::SerialPortError and its text.
    static CLinkProblem fromSerialError(const QString &port, int serialPortError, const QString &errorString);
    // A network connection that did not come up or went away: the QAbstractSocket::SocketError.
    static CLinkProblem fromSocketError(const QString &port, int socketError, const QString &errorString);

    // The lock file that guards portName ("/dev/ttyUSB0" -> "/run/lock/LCK..ttyUSB0"), where the
    // serial layer looks for it; empty path when there is none.
    static LockFile findLockFile(const QString &portName);
    // Removes a lock file whose process is gone: only the lock path itself, only while it is still the
    // regular file that was read and names a process (pid above 0) that is not running. True when removed.
    static bool takeOverStaleLock(const LockFile &lock);
    // Something other than a regular file in the lock's place: the serial layer is not given the port.
    static bool isInTheWay(const LockFile &lock) { return !lock.path.isEmpty() && lock.form != LockForm::Regular; }
    // "a symbolic link", "a directory", ...
    static QString formText(LockForm form);
    static CLinkProblem notALock(const QString &port, const LockFile &lock);

    Kind kind() const { return m_kind; }
    QString port() const { return m_port; }
    QString detail() const { return m_detail; }
    LockFile lockFile() const { return m_lock; }
    void setLockFile(const LockFile &lock) { m_lock = lock; }
    bool isNone() const { return m_kind == Kind::None; }

    // The line for the operator: "<port>: <reason>: <hint>; trying again every 2 s"; empty for None.
    QString text() const;
    // The command the line asks the operator to run (removing a lock file that is not theirs),
    // to be shown where it can be selected whole; empty when it asks for none.
    QString command() const;

private:
    Kind m_kind = Kind::None;
    QString m_port;
    QString m_detail;
    // What helps with a denied device (a group to join, or the owner's help).
    QString m_hint;
    LockFile m_lock;
};
