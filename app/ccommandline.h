#pragma once

#include <QString>
#include <QStringList>

// The program's own options, looked at before anything else runs: --help and --version answer
// without a display and before a file is made or a port opened; an option neither the program nor
// Qt knows ends the start with a one-line error.
class CCommandLine
{
public:
    enum class Action { Run, Help, Version, Error };

    explicit CCommandLine(const QStringList &arguments);

    Action action() const { return m_action; }
    // What to print for Help, Version and Error (one line for Error), ending in a line feed.
    QString text() const { return m_text; }
    // The exit status for every action but Run.
    int exitCode() const;

    static QString helpText();
    static QString versionText();
    static QString version() { return QStringLiteral("0.90"); }

private:
    Action m_action = Action::Run;
    QString m_text;
};
