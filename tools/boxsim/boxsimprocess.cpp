/*
 * Runs the simulator as a child process: start() launches it and reads the device path from its
 * stdout, then the TCP name if the arguments ask for one. After that each control line written to
 * its stdin takes one answer line back from stdout, so the order of reads matters. The bytes the
 * simulator received come by another way, the record file, which is parsed afresh on every query;
 * m_mark is the index of the first chunk that still counts.
 */
#include "tools/boxsim/boxsimprocess.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include "device/protocol/cboxmodels.h"

BoxSimProcess::BoxSimProcess(const QStringList &arguments) : m_arguments(arguments), m_program(simulatorPath()) {}

BoxSimProcess::~BoxSimProcess()
{
    // The process has to end before the members are destroyed, because m_dir then removes the
    // directory that holds the record file.
    stop();
}

QStringList BoxSimProcess::modelKeys()
{
    QStringList keys;
    for (const CBoxModels::Row &row : CBoxModels::Rows)
        keys << QString::fromLatin1(row.key);
    return keys;
}

QString BoxSimProcess::simulatorPath()
{
#ifdef VORLANE_BOXSIM_PATH
    return QString::fromLocal8Bit(VORLANE_BOXSIM_PATH);
#else
    // With an empty path launch() fails with "simulator not found", unless setProgram() has named
    // an executable.
    return QString();
#endif
}

QString BoxSimProcess::recordPath() const
{
    return m_dir.filePath(QStringLiteral("record.txt"));
}

bool BoxSimProcess::isRunning() const
{
    return m_process.state() != QProcess::NotRunning;
}

bool BoxSimProcess::start(int timeoutMs)
{
    if (!launch(timeoutMs))
        return false;
    // The launch has had its own timeoutMs; this deadline is a second one, shared by both start
    // lines, so the default of 10000 allows about 20 seconds in all.
    const QDeadlineTimer deadline(timeoutMs);
    QString line;
    if (!readStartLine(deadline, &line)) {
        stop();
        return false;
    }
    if (!line.startsWith(QLatin1Char('/'))) {
        m_error = QStringLiteral("unexpected first line '%1'").arg(line);
        stop();
        return false;
    }
    m_devicePath = line;
    m_portName = m_ownLink.isEmpty() ? line : m_ownLink;
    if (m_arguments.contains(QStringLiteral("--tcp"))) {
        if (!readStartLine(deadline, &line) || !line.startsWith(QLatin1String("tcp "))) {
            // launch() emptied m_error, so any text here came from readStartLine(). Only a line
            // that did arrive but has the wrong form still needs a message.
            if (m_error.isEmpty())
                m_error = QStringLiteral("unexpected second line '%1'").arg(line);
            m_portName.clear();
            stop();
            return false;
        }
        m_networkName = line.mid(4);
    }
    return true;
}

bool BoxSimProcess::launch(int timeoutMs)
{
    if (isRunning()) {
        m_error = QStringLiteral("already running");
        return false;
    }
    if (m_program.isEmpty() || !QFileInfo(m_program).isExecutable()) {
        m_error = QStringLiteral("simulator not found: '%1'").arg(m_program);
        return false;
    }
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary directory: %1").arg(m_dir.errorString());
        return false;
    }
    // Cleared only after the checks above, so a start() refused as "already running" leaves the
    // names and the mark of the running simulator intact.
    m_portName.clear();
    m_devicePath.clear();
    m_networkName.clear();
    m_error.clear();
    m_output.clear();
    m_mark = 0;

    QStringList args = m_arguments;
    m_ownLink.clear();
    // m_ownLink stays empty when the arguments bring their own link or the device name is wanted;
    // start() then uses the pty path as the port name.
    if (!m_deviceName && !m_arguments.contains(QStringLiteral("--link"))) {
        m_ownLink = m_dir.filePath(QStringLiteral("box"));
        args << QStringLiteral("--link") << m_ownLink;
    }
    args << QStringLiteral("--record") << recordPath() << QStringLiteral("--exit-on-eof")
         << QStringLiteral("--die-with-parent");
    // Its diagnostics belong in the test's own output.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(m_program, args);
    if (!m_process.waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("cannot start %1: %2").arg(m_program, m_process.errorString());
        return false;
    }
    return true;
}

bool BoxSimProcess::readStartLine(const QDeadlineTimer &deadline, QString *line)
{
    while (!m_process.canReadLine()) {
        // A false return alone is no failure, so the state and the deadline decide. The wait is at
        // least 1 ms, since a negative value would make QProcess wait without limit. Data without
        // a line end just leads to another round with the time that is left.
        if (!m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))) &&
            (m_process.state() == QProcess::NotRunning || deadline.hasExpired())) {
            m_error = m_process.state() == QProcess::NotRunning
                          ? QStringLiteral("simulator exited with code %1 (arguments: %2)")
                                .arg(m_process.exitCode())
                                .arg(m_arguments.join(QLatin1Char(' ')))
                          : QStringLiteral("no device path from the simulator");
            return false;
        }
    }
    *line = QString::fromLocal8Bit(m_process.readLine()).trimmed();
    return true;
}

void stopProcess(QProcess &process, int graceMs)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(graceMs)) {
        process.kill();
        // Waits again after the kill so that QProcess can take note of the exit before the caller
        // goes on or destroys it.
        process.waitForFinished(5000);
    }
}

void BoxSimProcess::stop()
{
    stopProcess(m_process);
}

bool BoxSimProcess::sendControl(const QString &line, int timeoutMs)
{
    m_lastReply.clear();
    if (m_process.state() != QProcess::Running) {
        m_lastReply = QStringLiteral("simulator not running");
        return false;
    }
    m_process.write(line.toLocal8Bit() + '\n');
    const QDeadlineTimer deadline(timeoutMs);
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))) &&
            (m_process.state() == QProcess::NotRunning || deadline.hasExpired())) {
            m_lastReply = QStringLiteral("no answer to '%1'").arg(line);
            return false;
        }
    }
    const QByteArray answer = m_process.readLine();
    m_output += answer;
    const QString text = QString::fromLocal8Bit(answer).trimmed();
    if (text == QLatin1String("ok") || text.startsWith(QLatin1String("ok "))) {
        // For "ok delay:200" this leaves "delay:200"; for a bare "ok" it leaves an empty reply.
        m_lastReply = text.mid(3);
        return true;
    }
    m_lastReply = text.startsWith(QLatin1String("error: ")) ? text.mid(7) : text;
    return false;
}

QMap<QString, QString> BoxSimProcess::state()
{
    QMap<QString, QString> result;
    if (!sendControl(QStringLiteral("state")))
        return result;
    const QStringList pairs = m_lastReply.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &pair : pairs) {
        const int eq = pair.indexOf(QLatin1Char('='));
        // Splits at the first '=', so "antenna=1,3" gives "antenna" and "1,3". A word without '='
        // or without a key is passed over.
        if (eq > 0)
            result.insert(pair.left(eq), pair.mid(eq + 1));
    }
    return result;
}

QList<BoxSimProcess::Chunk> BoxSimProcess::readAllChunks() const
{
    QList<Chunk> chunks;
    QFile file(recordPath());
    if (!file.open(QIODevice::ReadOnly))
        return chunks;
    const QByteArray all = file.readAll();
    int pos = 0;
    for (;;) {
        const int lf = all.indexOf('\n', pos);
        if (lf < 0)
            break; // a line still being written
        const QList<QByteArray> fields = all.mid(pos, lf - pos).split(' ');
        pos = lf + 1;
        Chunk chunk;
        bool ok = false;
        // "1503 4b 30 0d 0a" gives ms 1503 and the bytes "K0\r\n". A line whose first field is no
        // number is skipped and takes no index, which m_mark relies on.
        chunk.ms = fields.value(0).toLongLong(&ok);
        if (!ok)
            continue;
        for (int i = 1; i < fields.size(); ++i)
            chunk.bytes += char(fields.at(i).toUInt(nullptr, 16));
        chunks.append(chunk);
    }
    return chunks;
}

QList<BoxSimProcess::Chunk> BoxSimProcess::receivedChunks() const
{
    return readAllChunks().mid(m_mark);
}

QByteArray BoxSimProcess::received() const
{
    QByteArray bytes;
    for (const Chunk &chunk : receivedChunks())
        bytes += chunk.bytes;
    return bytes;
}

void BoxSimProcess::clearReceived()
{
    // A line not yet ended in the file is not counted, so its chunk will appear as new once it is
    // complete.
    m_mark = readAllChunks().size();
}

bool BoxSimProcess::waitForReceived(const QByteArray &bytes, int timeoutMs, int occurrences)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // The chunks are joined before the search, so a sequence split over two reads is found
        // too. The test comes before the deadline check, which gives even a timeout of 0 one look.
        // Overlapping matches count separately.
        if (received().count(bytes) >= occurrences)
            return true;
        if (deadline.hasExpired())
            return false;
        // Keep the code under test running meanwhile.
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
}
