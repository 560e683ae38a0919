/*
 * Turns the simulator's command line into settings and writes its help text, both from one option
 * table. parse() looks each argument up there: an option with a setter changes the BoxSimOptions
 * object at once, while one that stands for a control line is remembered and queued in `controls`
 * at the end. configure() runs later on a simulator the caller supplies, sending it the queued
 * lines and then the seed, so values of those options are first checked there. helpText() joins
 * the table with the model rows, the fault rows and the line settings, filling in "{...}"
 * placeholders before the text is wrapped.
 */
#include "boxsimoptions.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "device/protocol/cboxlink.h"

namespace {

using Traits = BoxSimulator::Row;

// Accepts the text when strtod consumes all of it: "12x" stops at the x and fails, and an empty
// string fails because `end` never moves. Forms such as "1e3" pass too. `value` is overwritten
// even on failure (12 for "12x"), so callers must look at the result first.
bool parseNumber(const std::string &text, double &value)
{
    char *end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end != text.c_str() && *end == '\0';
}

// A null from parseModel() means the name is unknown; `o.model` then keeps the row it had. On
// success the pointer to the row is stored, not a copy of the row.
bool setModel(BoxSimOptions &o, const std::string &v, std::string *error)
{
    if (const BoxSimulator::Row *row = BoxSimulator::parseModel(v)) {
        o.model = row;
        return true;
    }
    *error = "unknown model '" + v + "'";
    return false;
}

bool setTcp(BoxSimOptions &o, const std::string &v, std::string *error)
{
    // Read as a double so that parseNumber() serves here too; the comparison with int(port) then
    // refuses fractions, as 80.5 differs from 80. Port 0 passes, because it asks the system to
    // pick one.
    double port = -1;
    if (!parseNumber(v, port) || port < 0 || port > 65535 || port != int(port)) {
        *error = "bad TCP port '" + v + "'";
        return false;
    }
    // A flag of its own is needed because 0 is a valid port and so can't stand for "not
    // listening".
    o.tcp = true;
    o.tcpPort = int(port);
    return true;
}

bool setTimeout(BoxSimOptions &o, const std::string &v, std::string *error)
{
    // Parsed straight into the options, so timeoutSec can change even when this returns false.
    // Zero is refused along with negative numbers.
    if (parseNumber(v, o.timeoutSec) && o.timeoutSec > 0)
        return true;
    *error = "bad timeout '" + v + "'";
    return false;
}

// One row per option. Each row has either `control` or `set`, the other being nullptr: parse()
// calls `set` on the spot but puts `control` off until all arguments are read. A row with neither
// would be accepted and do nothing.
struct Option
{
    // Compared as a whole, dashes included, so "--tcp" isn't taken for "--tcp-host" and a value
    // can't be attached with "=".
    const char *name;
    // Also decides the parsing: when it is set, the next argument is consumed as the value. It may
    // hold a placeholder, as --model's does.
    const char *arg;     // the value's name in the help; nullptr for an option without a value
    const char *control; // the control line the option stands for, "%" for its value
    bool (*set)(BoxSimOptions &, const std::string &, std::string *); // the others
    const char *help;                                                 // "{...}" parts are filled in by helpText()
};

// In the order of the help text; options that stand for control lines are applied in this order
// too, whatever their order on the command line (the split goes to the antenna set before it).
const Option Options[] = {
    {"--model", "{models}", nullptr, setModel,
     "box model, the key of the model it answers (default {default}; also taken: {aliases})"},
    {"--antenna", "LIST", "set antenna %", nullptr, "antennas switched on, e.g. 3 or 1,3; 0 for none (default 1)"},
    {"--radio", "N", "set radio %", nullptr, "selected radio, 0 for none ({radios}; default 1)"},
    {"--send", nullptr, "set send 1", nullptr, "the send (transmit) indication is on"},
    {"--split", nullptr, "set split 1", nullptr, "the split is on, for the first selected antenna ({split})"},
    {"--relay", "N", "set relay %", nullptr, "relay box number 0..15 (shown by {relay}; default 1)"},
    {"--rotor", "0|1|none", "set rotor %", nullptr, "selected rotor ({rotorkey}; default 0)"},
    {"--heading0", "D", "heading 0 %", nullptr, "rotor 0's heading in degrees (default 0)"},
    {"--heading1", "D", "heading 1 %", nullptr, "rotor 1's heading in degrees (default 0)"},
    {"--speed", "DEG_PER_SEC", "speed %", nullptr, "rotor speed (default 10)"},
    {"--pace", nullptr, "pace 1", nullptr, "send replies at the pace of {line} ({byte} ms per byte)"},
    {"--fault", "MODE[:N]", "fault %", nullptr, "start with a fault (see below)"},
    {"--record", "FILE", nullptr,
     [](BoxSimOptions &o, const std::string &v, std::string *) {
         o.recordPath = v;
         return true;
     },
     "log every read from the terminal as \"<ms> <hex bytes>\", one line per read, ms since start on a "
     "monotonic clock; flushed at once"},
    {"--link", "PATH", nullptr,
     [](BoxSimOptions &o, const std::string &v, std::string *) {
         o.linkPath = v;
         return true;
     },
     "also make PATH a symbolic link to the device (removed on exit)"},
    {"--tcp", "PORT", nullptr, setTcp,
     "also listen for one TCP client at a time on PORT (0: one the system picks); the second line on stdout is "
     "then \"tcp HOST:PORT\". The client talks to the same box as the terminal; replies go where the last "
     "command came from"},
    {"--tcp-host", "ADDRESS", nullptr,
     [](BoxSimOptions &o, const std::string &v, std::string *) {
         o.tcpHost = v;
         return true;
     },
     "address to listen on (default 127.0.0.1; ::1 for IPv6)"},
    {"--timeout", "SECONDS", nullptr, setTimeout, "exit after this time"},
    {"--exit-on-eof", nullptr, nullptr,
     [](BoxSimOptions &o, const std::string &, std::string *) { return o.exitOnEof = true; },
     "exit when stdin reaches its end (otherwise stdin EOF is ignored)"},
    {"--die-with-parent", nullptr, nullptr,
     [](BoxSimOptions &o, const std::string &, std::string *) { return o.dieWithParent = true; },
     "exit when the parent process dies"},
    {"--seed", "N", nullptr,
     [](BoxSimOptions &o, const std::string &v, std::string *) {
         o.seed = v;
         return true;
     },
     "seed for garbage and babble (default 1)"},
    {"--verbose", nullptr, nullptr,
     [](BoxSimOptions &o, const std::string &, std::string *) { return o.verbose = true; },
     "log commands and replies on stderr"},
    {"--help", nullptr, nullptr, [](BoxSimOptions &o, const std::string &, std::string *) { return o.help = true; },
     "this text"},
};

// Taken from the table itself, so the arrays in parse() that are indexed by row grow with it when
// an option is added.
constexpr int OptionCount = int(sizeof Options / sizeof Options[0]);

// Goes through expanded() for "{line}" but not through wrapped(), so its line breaks are printed
// as they stand here.
const char Intro[] = R"(Usage: vorlane-boxsim [options]

Simulates the relay box on a pseudo-terminal. The first line on stdout is the device path of
the terminal (for example /dev/pts/7); open it at {line}. Commands are lines ending in LF;
CR counts as white space and empty lines are ignored. Replies end in CR LF.
)";

// The line break right after the opening parenthesis is part of the text and leaves a blank line
// after the fault list. The layout is done by hand, so keep it within the page width when editing.
const char ControlLines[] = R"(
Control lines on stdin, each answered with one line "ok ..." or "error: ..." on stdout once it
has taken effect:
  set antenna LIST | set radio N | set send 0|1 | set split 0|1 | set relay N
  set rotor 0|1|none | set tx LIST (the TX flags of {tx})
  set status B1 [B2]    answer K0/KG with these raw bytes (e.g. 0x05 0x48); set status auto
  heading R D           put rotor R at D degrees and stop it
  speed DEG_PER_SEC | pace 0|1
  fault none | fault MODE[:N] [COUNT]   COUNT: only the next COUNT replies, then none
  hangup                close the terminal now (master and the simulator's own slave) and
                        the TCP listener and client, for good
  unplug[:MS]           the device goes away (terminal closed, --link path removed, TCP
                        listener and client closed) and after MS ms (default 1000) comes back
                        with the box's state intact: a new terminal behind the same --link
                        path and a listener on the same TCP port
  drop                  close the TCP client's connection (the listener stays)
  state                 "ok model=.. antenna=.. radio=.. send=.. split=.. splitantenna=..
                        relay=.. rotor=.. heading0=.. heading1=.. rotating0=.. rotating1=..
                        tx=.. status=.. fault=.. hungup=.. unplugged=.. replugs=..
                        connections=.. pace=.. commands=.."
  quit                  exit

After a hangup the simulator keeps running (control lines still work) until it is stopped.
It exits on SIGTERM, SIGINT, quit, --timeout, or stdin EOF with --exit-on-eof.
)";

// The longest line wrapped() builds from words that fit, in characters.
constexpr size_t Width = 96;

// `lead` padded to `indent`, then `text` wrapped at Width with the same indent.
std::string wrapped(const std::string &lead, size_t indent, const std::string &text)
{
    std::string out = lead;
    // A lead too long for the indent still gets two spaces before the text. With indent 24, a lead
    // of 10 is padded by 14, while one of 30 puts the text at column 32 and only the following
    // lines return to 24.
    out += lead.size() + 2 > indent ? std::string(2, ' ') : std::string(indent - lead.size(), ' ');
    size_t column = out.size();
    bool first = true;
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        // The 1 is the space before the word: at column 90 a word of 5 ends at 96 and fits, one of
        // 6 moves to the next line. The first word on a line is never moved, so an overlong word
        // sticks out instead of leaving an empty line.
        if (!first && column + 1 + word.size() > Width) {
            out += '\n' + std::string(indent, ' ');
            column = indent;
            first = true;
        }
        if (!first) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        first = false;
    }
    return out + '\n';
}

void replaceAll(std::string &text, const std::string &from, const std::string &to)
{
    // The search resumes behind the inserted text, so a replacement that contains `from` isn't
    // replaced again and the loop ends. `from` must not be empty.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// "one radio", "three radios"
std::string count(int n, const std::string &noun)
{
    static const char *const Words[] = {"no", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
    return (n >= 0 && n < 10 ? Words[n] : std::to_string(n)) + " " + noun + (n == 1 ? "" : "s");
}

// "K1..K4" for keys that follow one another, "K1, K3" otherwise.
std::string keys(const char *const list[], int n)
{
    bool consecutive = true;
    // Looks at the first two characters of each key: the same first one as in list[0], and a
    // second one that is one higher than in the key before.
    for (int i = 1; i < n; ++i)
        consecutive = consecutive && list[i][0] == list[0][0] && list[i][1] == list[i - 1][1] + 1;
    // Two keys in a row are still listed as "K1, K2"; the ".." form starts at three.
    if (n == 1 || (consecutive && n > 2))
        return n == 1 ? std::string(list[0]) : std::string(list[0]) + ".." + list[n - 1];
    std::string out;
    for (int i = 0; i < n; ++i)
        out += (i ? ", " : "") + std::string(list[i]);
    return out;
}

// The keys of the models a row answers for, e.g. "sw408k, rt517m".
std::string modelsWhere(bool (*holds)(const Traits &), const char *separator = ", ")
{
    // `holds` is a plain function pointer, so the lambdas passed in can't capture anything. Keys
    // come out in the order of the model table, and the result is empty when no row matches.
    std::string out;
    for (const Traits &t : CBoxModels::Rows) {
        if (!holds(t))
            continue;
        if (!out.empty())
            out += separator;
        out += t.key;
    }
    return out;
}

// "on rotor 0: 1-2; on rotor 1: 3-4; on none: 5-6"
std::string rotorMap(const Traits &t)
{
    auto ranges = [&t](int rotor) {
        std::string out;
        for (int i = 0; i < t.antennas; ++i) {
            // Goes on only at the first antenna of a run; the later ones are skipped here because
            // their predecessor has the same rotor. Rotors 0, 1, 0 for three antennas thus give
            // "1,3" for rotor 0.
            if (t.rotorOfAntenna[i] != rotor || (i > 0 && t.rotorOfAntenna[i - 1] == rotor))
                continue;
            int last = i;
            while (last + 1 < t.antennas && t.rotorOfAntenna[last + 1] == rotor)
                ++last;
            out += (out.empty() ? "" : ",") + std::to_string(i + 1);
            if (last > i)
                out += "-" + std::to_string(last + 1);
        }
        return out;
    };
    std::string out;
    // -1 marks antennas without a rotor and is named last. A rotor that no antenna uses is left
    // out.
    for (int rotor : {0, 1, -1}) {
        const std::string r = ranges(rotor);
        if (!r.empty())
            out += std::string(out.empty() ? "" : "; ") +
                   (rotor < 0 ? "on none" : "on rotor " + std::to_string(rotor)) + ": " + r;
    }
    return out;
}

// Builds the description from the row's fields, so a changed row changes its help by itself. The
// meanings of the status bits are the exception: they are written out below for each layout and
// must be kept in step with the replies by hand.
std::string modelText(const Traits &t)
{
    std::string s = count(t.antennas, "antenna") + " (" + keys(t.antennaKeys, t.antennas) +
                    (t.antennasToggle ? " toggle)" : ", exclusive)");
    if (t.radios > 0)
        s += ", " + count(t.radios, "radio") + " (" + keys(t.radioKeys, t.radios) + ")";
    if (t.txFlags > 0)
        s += ", " + count(t.txFlags, "TX flag") + " (" + keys(t.txKeys, t.txFlags) + " toggle)";
    if (t.rotors == BoxSimulator::RotorMapping::Key)
        s += ", two rotors (" + std::string(t.rotorKey) + " toggles the selected one)";
    if (t.rotors == BoxSimulator::RotorMapping::Single)
        s += ", one rotor";
    if (t.hasSplit())
        s += ", split per antenna (" + keys(t.splitKeys, t.antennas) + " toggle the split on antenna 1.." +
             std::to_string(t.antennas) + ")";
    s += '.';
    if (t.rotors == BoxSimulator::RotorMapping::ByAntenna)
        s += " The selected antenna selects its rotor (antennas " + rotorMap(t) + ").";
    if (t.rotors != BoxSimulator::RotorMapping::None)
        s += " C -> \"AZ=ddd\"; Mddd turns the selected rotor to ddd; L/R turn CCW/CW until S or an end stop "
             "(0 and 359, the rotor never crosses north).";
    // Shared by the two layouts with a second status byte, where these bits complete the
    // description of byte2. The single-byte layout has no room for them and doesn't mention them.
    const std::string rotorBits = t.rotors == BoxSimulator::RotorMapping::None
                                      ? ""
                                      : ", bit 5 rotor 1 selected, bit 6 rotor 0 selected, bit 7 the selected "
                                        "rotor is turning";
    switch (t.status) {
    case BoxSimulator::StatusLayout::Switch:
        s += " K0 -> \"ST=\" byte1 byte2: byte1 bits 0-5 antennas, bit 6 radio 1, bit 7 radio 2; byte2 bit 0 radio "
             "3, bit 1 split, bit 2 send" +
             rotorBits + ".";
        break;
    case BoxSimulator::StatusLayout::Generic:
        s += " K0 -> \"ST=\" byte1 byte2: byte1 bits 0-3 antennas, bits 4-7 relay number; byte2 bits 0-3 TX, bit 4 "
             "send" +
             rotorBits + ".";
        break;
    case BoxSimulator::StatusLayout::SingleByte:
        s += " K0 -> \"ST=\" and one byte: bits 0-5 antennas, bit 6 spare (0), bit 7 send.";
        break;
    }
    if (t.statusAndHeading)
        s += " KG -> \"T=\" byte1 byte2 ddd.";
    return s;
}

// Three decimals, for the "{byte}" placeholder in the help of --pace.
std::string byteTime()
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", CBoxLink::ByteTimeMs);
    return buf;
}

} // namespace

std::string BoxSimOptions::lineName()
{
    return std::to_string(CBoxLink::BaudRate) + " " + std::to_string(CBoxLink::DataBits) + CBoxLink::Parity +
           std::to_string(CBoxLink::StopBits);
}

bool BoxSimOptions::parse(int argc, const char *const *argv, std::string *error)
{
    // Both arrays are indexed by table row, not by position on the command line. A repeated
    // control option therefore keeps its last value: "--radio 1 --radio 2" queues just "set radio
    // 2".
    std::string values[OptionCount];
    bool given[OptionCount] = {};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i] == std::string("-h") ? "--help" : argv[i];
        int k = 0;
        while (k < OptionCount && a != Options[k].name)
            ++k;
        if (k == OptionCount) {
            *error = "unknown option '" + a + "' (see --help)";
            return false;
        }
        const Option &o = Options[k];
        if (o.arg) {
            if (i + 1 >= argc) {
                *error = "option " + a + " needs a value";
                return false;
            }
            // The next argument is taken whatever it looks like, so "--heading0 -5" works, but
            // "--record --verbose" makes "--verbose" the file name.
            values[k] = argv[++i];
        }
        given[k] = true;
        if (o.set && !o.set(*this, values[k], error))
            return false;
        // Arguments after --help aren't looked at, and no control lines are queued. An error
        // before it still counts: "--bogus --help" fails, "--help --bogus" succeeds.
        if (help)
            return true;
    }
    for (int k = 0; k < OptionCount; ++k) {
        if (!given[k] || !Options[k].control)
            continue;
        // "--antenna 1,3" becomes "set antenna 1,3". Options without a value have no "%" in their
        // line, so it is queued as it stands. Lines are appended, so a second parse() on the same
        // object would add to the first one's.
        std::string line = Options[k].control;
        replaceAll(line, "%", values[k]);
        controls.push_back(line);
    }
    return true;
}

bool BoxSimOptions::configure(BoxSimulator &sim, std::string *error) const
{
    // Stops at the first line the simulator refuses; those sent before it stay in effect. `model`
    // isn't used here, so the caller has to see to it when making the simulator.
    for (const std::string &line : controls) {
        const std::string r = sim.control(line, 0);
        // Skips the 7 characters of "error: " to leave the bare message. The min() matters for a
        // shorter reply, as substr() throws when the start lies past the end.
        if (r.compare(0, 2, "ok") != 0) {
            *error = r.substr(std::min<size_t>(r.size(), 7));
            return false;
        }
    }
    // Kept as text until now, so a bad seed is reported here and not by parse(). Without the
    // option the simulator keeps the seed it has. A fraction is cut off: 2.7 gives 2.
    if (!seed.empty()) {
        double s = 0;
        if (!parseNumber(seed, s) || s < 0) {
            *error = "bad seed '" + seed + "'";
            return false;
        }
        sim.setSeed(uint32_t(s));
    }
    return true;
}

// Fills in the "{...}" parts of a help text.
std::string BoxSimOptions::expanded(std::string text)
{
    // A placeholder that doesn't occur in the text changes nothing, so one function serves every
    // help text. A new "{...}" name needs a line here, or it is printed literally.
    replaceAll(text, "{line}", lineName());
    replaceAll(text, "{byte}", byteTime());
    // Joined with "|" because it stands as the value's name after --model, where the models are
    // alternatives.
    replaceAll(text, "{models}", modelsWhere([](const Traits &) { return true; }, "|"));
    replaceAll(text, "{default}", CBoxModels::InUseKey);
    std::string aliases;
    for (const BoxSimulator::Alias &alias : BoxSimulator::Aliases)
        aliases += (aliases.empty() ? "" : ", ") + std::string(alias.name) + " for " + alias.key;
    replaceAll(text, "{aliases}", aliases);
    replaceAll(text, "{tx}", modelsWhere([](const Traits &t) { return t.txFlags > 0; }));
    replaceAll(text, "{radios}", modelsWhere([](const Traits &t) { return t.radios > 0; }));
    replaceAll(text, "{split}", modelsWhere([](const Traits &t) { return t.hasSplit(); }));
    replaceAll(text, "{relay}",
               modelsWhere([](const Traits &t) { return t.status == BoxSimulator::StatusLayout::Generic; }));
    replaceAll(text, "{rotorkey}",
               modelsWhere([](const Traits &t) { return t.rotors == BoxSimulator::RotorMapping::Key; }));
    return text;
}

std::string BoxSimOptions::helpText()
{
    std::string out = expanded(Intro);
    out += "\nModels:\n";
    for (const Traits &t : CBoxModels::Rows)
        out += wrapped("  " + std::string(t.key), 12, modelText(t));
    out += "  Anything else is answered \"?>\".\n\nOptions:\n";
    for (const Option &o : Options) {
        const std::string lead = std::string("  ") + o.name + (o.arg ? std::string(" ") + o.arg : std::string());
        // The lead is expanded as well, for "{models}" in --model's row. Expansion has to come
        // before wrapping, which measures the final text.
        out += wrapped(expanded(lead), 24, expanded(o.help));
    }
    out += "\nFaults:\n";
    for (int i = 0; i < BoxSimulator::faultCount(); ++i) {
        const BoxSimulator::FaultRow &f = BoxSimulator::faultRow(i);
        std::string text = expanded(f.help);
        // A default is shown only for faults that take an argument; argName also decides whether
        // "[:...]" follows the name.
        if (f.argName)
            text += " (default " + std::to_string(f.defaultArg) + ")";
        out += wrapped(std::string("  ") + f.name + (f.argName ? std::string("[:") + f.argName + "]" : ""), 16, text);
    }
    return out + expanded(ControlLines);
}
