#include "app/csinglecopy.h"

#include "config/atomicfilecopy.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
#include <cstring>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/file.h>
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
} // namespace

CSingleCopy::CSingleCopy(const QString &settingsDirectory, QObject *parent)
    : QObject(parent), m_directory(settingsDirectory)
{
#ifndef Q_OS_WIN
    const QByteArray path = QFile::encodeName(lockFilePath());
    // Another copy may remove the file between our open and our lock (it does at its end): the lock
    // counts only on the file that still has the name.
    for (int attempt = 0; attempt < 10; ++attempt) {
        m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                      mode_t(newFileMode()));
        if (m_fd < 0) {
            m_problem = QStringLiteral("%1: %2").arg(lockFilePath(), errnoText());
            return;
        }
        if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            const bool held = errno == EWOULDBLOCK;
            if (!held)
                m_problem = QStringLiteral("%1: %2").arg(lockFilePath(), errnoText());
            ::close(m_fd);
            m_fd = -1;
            m_state = held ? State::OtherCopyRuns : State::Unavailable;
            return;
        }
        struct stat held;
        struct stat named;
        if (::fstat(m_fd, &held) == 0 && ::lstat(path.constData(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            break;
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_fd < 0) {
        m_problem = lockFilePath() + QStringLiteral(": replaced again and again while being locked");
        return;
    }
    // Who holds it, for a person who looks.
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    if (::ftruncate(m_fd, 0) == 0 && ::write(m_fd, pid.constData(), size_t(pid.size())) < 0) {
        // the contents are only a note: the lock is what counts
    }
    m_state = State::Owner;
    listen();
#else
    m_problem = QStringLiteral("no single-copy lock on this platform");
#endif
}

CSingleCopy::~CSingleCopy()
{
#ifndef Q_OS_WIN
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

void CSingleCopy::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = serverName(m_directory);
    // Holding the lock, this copy owns the name: a socket file left by a killed owner goes.
    QLocalServer::removeServer(name);
    if (!m_server->listen(name)) {
        m_problem = QStringLiteral("local socket %1: %2").arg(name, m_server->errorString());
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this]() {
        while (QLocalSocket *client = m_server->nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            connect(client, &QLocalSocket::readyRead, this, [this, client]() {
                if (!client->canReadLine())
                    return;
                if (client->readLine(64) == RaiseRequest) {
                    emit raiseRequested();
                    client->write(RaiseAnswer);
                }
                client->disconnectFromServer();
            });
        }
    });
}

bool CSingleCopy::raiseOtherCopy(int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(serverName(m_directory));
    if (!socket.waitForConnected(timeoutMs)) {
        m_problem = socket.errorString();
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
}
