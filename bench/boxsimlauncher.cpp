/*
 * Runs the simulator as a child process and reads back what it recorded. start hands it a record
 * file in the temporary directory and blocks until it prints its device path, which portName then
 * returns. statusQueryTimes parses that record file, which lasts as long as the launcher. stop
 * returns at once when no process runs, so the destructor can call it after a failed start too.
 */
#include "boxsimlauncher.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>

BoxSimLauncher::BoxSimLauncher(const QString &program) : m_program(program) {}

BoxSimLauncher::~BoxSimLauncher()
{
    stop();
}

QString BoxSimLauncher::defaultProgram()
{
#ifdef VORLANE_BOXSIM_PATH
    return QString::fromLocal8Bit(VORLANE_BOXSIM_PATH);
#else
    return QString();
#endif
}

bool BoxSimLauncher::start(const QStringList &arguments, QString *error)
{
    if (m_program.isEmpty() || !QFileInfo(m_program).isExecutable()) {
        *error = QStringLiteral("simulator not found: '%1'").arg(m_program);
        return false;
    }
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary directory");
        return false;
    }
    QStringList args = arguments;
    args << QStringLiteral("--record") << m_dir.filePath(QStringLiteral("record.txt"))
         << QStringLiteral("--exit-on-eof") << QStringLiteral("--die-with-parent");
    // The child's error output goes straight to the bench's own, leaving standard output to carry
    // the device path.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(m_program, args);
    if (!m_process.waitForStarted(10000)) {
        *error = QStringLiteral("cannot start %1: %2").arg(m_program, m_process.errorString());
        return false;
    }
    const QDeadlineTimer deadline(10000);
    // Waits for a whole line, so a path that arrives in pieces is not cut short. The short waits
    // let an early exit or the ten-second limit be noticed.
    while (!m_process.canReadLine()) {
        if (m_process.state() == QProcess::NotRunning || deadline.hasExpired()) {
            *error = QStringLiteral("no device path from the simulator");
            stop();
            return false;
        }
        m_process.waitForReadyRead(100);
    }
    m_portName = QString::fromLocal8Bit(m_process.readLine()).trimmed();
    if (!m_portName.startsWith(QLatin1Char('/'))) {
        *error = QStringLiteral("unexpected first line '%1'").arg(m_portName);
        stop();
        return false;
    }
    return true;
}

void BoxSimLauncher::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // --exit-on-eof: closing its input is the polite way out.
    m_process.closeWriteChannel();
    // Each step gets three seconds before the next, harsher one, so a stuck child can hold the
    // caller for about nine.
    if (!m_process.waitForFinished(3000)) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
}

QList<qint64> BoxSimLauncher::statusQueryTimes() const
{
    QList<qint64> times;
    QFile file(m_dir.filePath(QStringLiteral("record.txt")));
    if (!file.open(QIODevice::ReadOnly))
        return times;
    // These outlive a record line, because a command may be split over two reads: "120 4b"
    // followed by "121 30 0d 0a" yields 120, the time of the read with the K.
    bool lineStart = true;
    bool pendingK = false;
    qint64 kTime = 0;
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine().trimmed().split(' ');
        bool ok = false;
        const qint64 ms = fields.value(0).toLongLong(&ok);
        if (!ok)
            continue;
        for (int i = 1; i < fields.size(); ++i) {
            const char c = char(fields.at(i).toUInt(nullptr, 16));
            if (pendingK && c == '0')
                times.append(kTime);
            pendingK = false;
            // A K counts only as the first byte of the stream or right after a line feed.
            if (lineStart && c == 'K') {
                pendingK = true;
                kTime = ms;
            }
            lineStart = c == '\n';
        }
    }
    return times;
}
