#include "app/csinglecopy.h"

#include "app/username.h"
#include "config/atomicfilecopy.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <cerrno>
#include <cstring>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
const char RaiseRequest[] = "raise\n";
const char RaiseAnswer[] = "raised\n";

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

#ifndef Q_OS_WIN
QString userName(uid_t uid)
{
    const QString name = userNameOf(uid);
    return name.isEmpty() ? QStringLiteral("uid %1").arg(uid) : name;
}

// A directory only this user can enter: no link, this user's, nothing for the group or others.
bool isPrivateDirectory(const QString &path, QString *problem)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        *problem = QStringLiteral("%1: %2").arg(path, errnoText());
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *problem = path + QStringLiteral(" is not a directory");
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        *problem = QStringLiteral("%1 belongs to %2").arg(path, userName(st.st_uid));
        return false;
    }
    if ((st.st_mode & 077) != 0) {
        *problem =
            QStringLiteral("%1 is open to others (mode %2)").arg(path).arg(st.st_mode & 0777, 3, 8, QLatin1Char('0'));
        return false;
    }
    return true;
}

// The uid of the process at the other end of a local socket; false when it cannot be told.
bool peerUid(qintptr fd, uid_t *uid)
{
    struct ucred credentials = {};
    socklen_t size = sizeof(credentials);
    if (fd < 0 || ::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof(credentials))
        return false;
    *uid = credentials.uid;
    return true;
}
#endif
} // namespace

CSingleCopy::CSingleCopy(const QString &settingsDirectory, QObject *parent)
    : QObject(parent), m_directory(settingsDirectory)
{
#ifndef Q_OS_WIN
    // Another user's directory is that user's: its files would end up ours, or its copy run beside us.
    struct stat directory;
    if (::stat(QFile::encodeName(m_directory).constData(), &directory) == 0 && directory.st_uid != ::geteuid()) {
        m_state = State::OtherUsersDirectory;
        m_problem = QStringLiteral("the settings directory %1 belongs to %2, not to %3")
                        .arg(m_directory, userName(directory.st_uid), userName(::geteuid()));
        return;
    }
    if (!lockFile())
        return;
    m_state = State::Owner;
    listen();
    // Who holds it, for a person who looks, and where a second start finds it.
    const QByteArray note = QByteArray::number(qint64(::getpid())) + '\n' + QFile::encodeName(m_socketPath) + '\n';
    if (::ftruncate(m_fd, 0) == 0 && ::write(m_fd, note.constData(), size_t(note.size())) < 0) {
        // the contents are only a note: the lock is what counts
    }
#else
    m_problem = QStringLiteral("no single-copy lock on this platform");
#endif
}

#ifndef Q_OS_WIN
bool CSingleCopy::lockFile()
{
    const QByteArray path = QFile::encodeName(lockFilePath());
    // Another copy may remove the file between our open and our lock (it does at its end): the lock
    // counts only on the file that still has the name.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const LockAttempt attempted = tryLock(path);
        if (attempted != LockAttempt::Replaced)
            return attempted == LockAttempt::Locked;
    }
    m_problem = lockFilePath() + QStringLiteral(": replaced again and again while being locked");
    return false;
}

CSingleCopy::LockAttempt CSingleCopy::tryLock(const QByteArray &path)
{
    m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                  mode_t(newFileMode()));
    struct stat opened;
    if (m_fd >= 0 && ::fstat(m_fd, &opened) == 0 && opened.st_uid != ::geteuid()) {
        ::close(m_fd);
        m_fd = -1;
        m_state = State::OtherUsersDirectory;
        m_problem = QStringLiteral("the lock file %1 belongs to %2").arg(lockFilePath(), userName(opened.st_uid));
        return LockAttempt::Failed;
    }
    if (m_fd < 0) {
        const int error = errno;
        struct stat named;
        if ((error == EACCES || error == EPERM) && ::lstat(path.constData(), &named) == 0 &&
            named.st_uid != ::geteuid()) {
            m_state = State::OtherUsersDirectory;
            m_problem = QStringLiteral("the lock file %1 belongs to %2").arg(lockFilePath(), userName(named.st_uid));
            return LockAttempt::Failed;
        }
        errno = error;
        m_problem = QStringLiteral("%1: %2").arg(lockFilePath(), errnoText());
        return LockAttempt::Failed;
    }
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        if (!held)
            m_problem = QStringLiteral("%1: %2").arg(lockFilePath(), errnoText());
        ::close(m_fd);
        m_fd = -1;
        m_state = held ? State::OtherCopyRuns : State::Unavailable;
        return LockAttempt::Failed;
    }
    struct stat held;
    struct stat named;
    if (::fstat(m_fd, &held) == 0 && ::lstat(path.constData(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
        return LockAttempt::Locked;
    ::close(m_fd);
    m_fd = -1;
    return LockAttempt::Replaced;
}
#endif

CSingleCopy::~CSingleCopy()
{
#ifndef Q_OS_WIN
    if (m_server) {
        m_server->close(); // removes the socket file
        delete m_server;
        m_server = nullptr;
    }
    if (!m_ownSocketDirectory.isEmpty())
        ::rmdir(QFile::encodeName(m_ownSocketDirectory).constData());
    if (m_fd >= 0) {
        // Removed while still locked: a copy starting now either locks this file before the removal (and
        // finds it gone, see the constructor) or creates a new one.
        ::unlink(QFile::encodeName(lockFilePath()).constData());
        ::close(m_fd);
    }
#endif
}

QString CSingleCopy::lockFilePath() const
{
    return m_directory + QStringLiteral("/VorlaneRemoteControl.lock");
}

QString CSingleCopy::serverName(const QString &settingsDirectory)
{
    QString dir = QFileInfo(settingsDirectory).canonicalFilePath();
    if (dir.isEmpty())
        dir = QDir::cleanPath(QDir(settingsDirectory).absolutePath());
    const QByteArray hash = QCryptographicHash::hash(QFile::encodeName(dir), QCryptographicHash::Sha1).toHex();
    return QStringLiteral("VorlaneRemoteControl-") + QString::fromLatin1(hash.left(24));
}

QString CSingleCopy::socketDirectory(QString *problem, bool create)
{
#ifndef Q_OS_WIN
    QString why;
    const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    if (runtime.startsWith(QLatin1Char('/')) && isPrivateDirectory(runtime, &why))
        return runtime;
    const QString own = QDir::tempPath() + QStringLiteral("/VorlaneRemoteControl-") + QString::number(::geteuid());
    if (create)
        ::mkdir(QFile::encodeName(own).constData(), 0700); // there already: looked at below
    if (isPrivateDirectory(own, &why))
        return own;
    if (problem)
        *problem = why;
#else
    Q_UNUSED(create)
    if (problem)
        *problem = QStringLiteral("no single-copy socket on this platform");
#endif
    return QString();
}

void CSingleCopy::listen()
{
#ifndef Q_OS_WIN
    QString problem;
    QString directory = socketDirectory(&problem, true);
    if (directory.isEmpty()) {
        // The usual one is taken by someone else: one of this run's own, named in the lock file.
        QByteArray name = QFile::encodeName(QDir::tempPath() + QStringLiteral("/VorlaneRemoteControl-") +
                                            QString::number(::geteuid()) + QStringLiteral("-XXXXXX"));
        if (!::mkdtemp(name.data())) {
            m_problem = QStringLiteral("local socket: %1; %2").arg(problem, errnoText());
            return;
        }
        directory = QFile::decodeName(name);
        m_ownSocketDirectory = directory;
    }
    m_socketPath = directory + QLatin1Char('/') + serverName(m_directory);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Holding the lock, this copy owns the name in a directory that is its user's alone: a socket file
    // left by a killed owner goes.
    QLocalServer::removeServer(m_socketPath);
    if (!m_server->listen(m_socketPath)) {
        m_problem = QStringLiteral("local socket %1: %2").arg(m_socketPath, m_server->errorString());
        m_socketPath.clear();
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this]() {
        while (QLocalSocket *client = m_server->nextPendingConnection())
            serve(client);
    });
#endif
}

void CSingleCopy::serve(QLocalSocket *client)
{
#ifndef Q_OS_WIN
    uid_t uid = 0;
    const bool known = peerUid(client->socketDescriptor(), &uid);
    if (!known || uid != ::geteuid() || m_connections >= MaxConnections) {
        // Only this user's second start talks here, and it asks once.
        static bool logged = false;
        if (!logged && (!known || uid != ::geteuid())) {
            logged = true;
            qDebug("VorlaneRemoteControl - a connection of %s to the single-copy socket refused",
                   qUtf8Printable(known ? userName(uid) : QStringLiteral("an unknown user")));
        }
        client->abort();
        client->deleteLater();
        return;
    }
    ++m_connections;
    connect(client, &QObject::destroyed, this, [this]() { --m_connections; });
    connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
    // A connection that says nothing does not stay.
    QTimer::singleShot(ConnectionLifetimeMs, client, [client]() {
        client->abort();
        client->deleteLater();
    });
    connect(client, &QLocalSocket::readyRead, this, [this, client]() {
        if (!client->canReadLine()) {
            if (client->bytesAvailable() > 64)
                client->abort();
            return;
        }
        if (client->readLine(64) == RaiseRequest) {
            emit raiseRequested();
            client->write(RaiseAnswer);
        }
        client->disconnectFromServer();
    });
#else
    client->abort();
    client->deleteLater();
#endif
}

bool CSingleCopy::raiseOtherCopy(int timeoutMs)
{
#ifndef Q_OS_WIN
    // The owner names its socket in the lock file; an owner that has not written it yet listens where
    // this user's sockets are.
    QString path;
    const int fd =
        ::open(QFile::encodeName(lockFilePath()).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st;
        char buffer[4096];
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
            const ssize_t n = ::read(fd, buffer, sizeof(buffer));
            path = QFile::decodeName(QByteArray(buffer, n > 0 ? int(n) : 0).split('\n').value(1));
        }
        ::close(fd);
    }
    QString problem;
    if (path.isEmpty()) {
        const QString directory = socketDirectory(&problem);
        if (directory.isEmpty()) {
            m_problem = problem;
            return false;
        }
        path = directory + QLatin1Char('/') + serverName(m_directory);
    }
    // Never a socket in a directory where another user could have put it.
    if (!isPrivateDirectory(QFileInfo(path).absolutePath(), &problem)) {
        m_problem = problem;
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs)) {
        m_problem = socket.errorString();
        return false;
    }
    uid_t uid = 0;
    if (!peerUid(socket.socketDescriptor(), &uid) || uid != ::geteuid()) {
        m_problem = QStringLiteral("%1 is not this user's").arg(path);
        return false;
    }
    socket.write(RaiseRequest);
    socket.waitForBytesWritten(timeoutMs);
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs)) {
            m_problem = QStringLiteral("no answer: ") + socket.errorString();
            return false;
        }
    }
    return socket.readLine(64) == RaiseAnswer;
#else
    Q_UNUSED(timeoutMs)
    return false;
#endif
}
