#pragma once

#include <QMutex>
#include <QString>

#include <fstream>

// The rotating log: 40 files used in turn, each switched after about 40 MB of line text.
// Exactly one lives in the process (see messagehandler.h); only the message handler writes to it.
class CLog
{
public:
    static constexpr int FileCount = 40;
    static constexpr quint32 SizeLimit = 40000000;

    // directory: where the files lie; empty means the platform's place (see defaultDirectory()).
    explicit CLog(const QString &baseName, const QString &directory = QString());
    virtual ~CLog();

    CLog(const CLog &) = delete;
    CLog &operator=(const CLog &) = delete;

    // text is read as Latin-1; a null pointer is an empty text.
    void write(const char *text);

    int fileNumber() const { return m_fileNumber; }
    quint32 charactersWritten() const { return m_charactersWritten; }
    QString filePath(int number) const;

    // The directory of the running executable on Linux (the log starts before any QCoreApplication exists).
    static QString defaultDirectory();

private:
    void openCurrent();

    int m_fileNumber = 0;
    quint32 m_charactersWritten = 0;
    QMutex m_mutex;
    QString m_baseName;
    std::ofstream *m_stream = nullptr;
    QString m_directory;
};
