/*
 * Sorts the arguments into run, help, version or error in one pass, made by the constructor. The
 * first argument that settles the matter ends the scan, and the action and its text stay fixed
 * from then on. Qt's own options are only recognised and stepped over, which needs no
 * QApplication; acting on them is left to Qt.
 */
#include "app/ccommandline.h"

#include "app/logtext.h"

namespace {
// Qt's own options, which QApplication takes out of the arguments (also written with "--").
const char *const QtFlags[] = {"reverse", "testability", "widgetcount", "nograb", "dograb", "sync"};
const char *const QtOptionsWithValue[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                          "qwindowgeometry", "geometry", "qwindowtitle", "title",
                                          "qwindowicon", "icon", "session", "style",
                                          "stylesheet", "display", "name", "visual"};
// The forms with the value joined on, such as "-style=fusion": these take no following argument,
// unlike the same names in the list above.
const char *const QtOptionPrefixes[] = {"qmljsdebugger=", "style=", "stylesheet=", "platform="};

// N is deduced from the array, so a list can grow without a count or an end marker to keep in
// step.
template <size_t N> bool isOneOf(const QString &word, const char *const (&list)[N])
{
    for (const char *known : list) {
        if (word == QLatin1String(known))
            return true;
    }
    return false;
}
} // namespace

CCommandLine::CCommandLine(const QStringList &arguments)
{
    // Starts at 1 because argument 0 is the program's own name.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
            m_action = Action::Help;
            m_text = helpText();
            return;
        }
        if (argument == QLatin1String("-v") || argument == QLatin1String("--version")) {
            m_action = Action::Version;
            m_text = versionText();
            return;
        }
        // Plain words and a lone "-" are passed over without an error.
        if (!argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-"))
            continue;
        // Takes off one or two dashes, so "-platform" and "--platform" are looked up as the same
        // word.
        const QString word = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        if (isOneOf(word, QtFlags))
            continue;
        if (isOneOf(word, QtOptionsWithValue)) {
            // Steps over the value too, so that it is not judged as an option: in "-title -h" the
            // "-h" is a title and prints no help. When the value is missing, the loop simply ends.
            ++i;
            continue;
        }
        bool prefixed = false;
        for (const char *prefix : QtOptionPrefixes)
            prefixed = prefixed || word.startsWith(QLatin1String(prefix));
        if (prefixed)
            continue;
        m_action = Action::Error;
        m_text = QStringLiteral("VorlaneRemoteControl: unknown option %1 (see --help)\n").arg(logEscaped(argument));
        return;
    }
}

int CCommandLine::exitCode() const
{
    // Help and version are successful runs and give 0; 2 tells a calling script that the command
    // line was refused.
    return m_action == Action::Error ? 2 : 0;
}

QString CCommandLine::helpText()
{
    return QStringLiteral(
        "Usage: VorlaneRemoteControl [Qt options]\n"
        "Remote control for an antenna switch box on a serial port or a network serial server.\n"
        "\n"
        "  -h, --help     print this help and exit\n"
        "  -v, --version  print the version and exit\n"
        "\n"
        "The box's port and every other setting are chosen in the program: a first start opens no\n"
        "port and asks for one; Ctrl+F5 opens the settings. Qt's standard options apply, for example\n"
        "-platform NAME.\n"
        "\n"
        "A copy in a directory its user can write keeps its settings and its log beside the executable;\n"
        "an installed one in $XDG_CONFIG_HOME/VorlaneRemoteControl/ (~/.config/VorlaneRemoteControl/) and\n"
        "$XDG_STATE_HOME/VorlaneRemoteControl/ (~/.local/state/VorlaneRemoteControl/).\n");
}

QString CCommandLine::versionText()
{
    return QStringLiteral("VorlaneRemoteControl %1\n").arg(version());
}
