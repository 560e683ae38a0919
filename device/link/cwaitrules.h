#pragma once

// The rules of the waits for the box, where the type system cannot hold them: a write or a command
// gap outside its own turn, a reply wait started by an event that another wait served. A broken rule
// names its call site. With VORLANE_STRICT_WAITS in the environment (the tests set it) it ends the
// program there; otherwise it logs one critical line per call site and the program goes on.
class CWaitRules
{
public:
    // Where a call came from: the default argument Site::here() is evaluated at the caller.
    struct Site
    {
        const char *file;
        int line;
        const char *function;

        static Site here(const char *file = __builtin_FILE(), int line = __builtin_LINE(),
                         const char *function = __builtin_FUNCTION())
        {
            return {file, line, function};
        }
    };

    static constexpr const char *StrictVariable = "VORLANE_STRICT_WAITS";

    // `rule` says what was wrong, in a developer's words.
    static void broken(const char *rule, const Site &site);
    // Whether a broken rule ends the program (read once).
    static bool isStrict();
};
