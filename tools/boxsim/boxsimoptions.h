#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "boxsimulator.h"

// vorlane-boxsim's command line: one table of options, its parser, and the --help text, which is
// made from that table, the models' protocol rows, the fault table and the line settings.
class BoxSimOptions
{
public:
    const BoxSimulator::Row *model = &BoxSimulator::defaultRow();
    // The initial state as control lines, so that options and stdin accept the same values.
    std::vector<std::string> controls;
    std::string seed;
    std::string recordPath;
    std::string linkPath;
    bool tcp = false;
    int tcpPort = 0;
    std::string tcpHost = "127.0.0.1";
    double timeoutSec = -1.0;
    bool exitOnEof = false;
    bool dieWithParent = false;
    bool verbose = false;
    bool help = false;

    // False with *error set for an unknown option or a bad value. Stops at --help.
    bool parse(int argc, const char *const *argv, std::string *error);
    // Puts the simulator in the state the options ask for; false with *error set.
    bool configure(BoxSimulator &sim, std::string *error) const;

    static std::string helpText();
    // "9600 8N1": the line as people write it.
    static std::string lineName();

private:
    static std::string expanded(std::string text);
};
