#pragma once

#include <QList>

#include <functional>

#include "device/link/cwaitrules.h"

// Who may use the link when. A monitoring pass, a query, a command and a call given to whenIdle
// make the link busy; the idle calls, and a pass that fell due meanwhile, follow once the last of
// them has returned. The waits for the box serve the window's events (Dispatch marks them), so a
// press can arrive inside one: inside a query's wait its command goes out at once, as it always
// did, but inside a command's wait (the gap the box needs after a command) it is kept, with every
// command asked for after it, until that command has returned, and then they go out in the order
// asked.
//
// The kept commands stay few and never starve the polling: a kept antenna selection is replaced by a
// newer one, wherever it was asked (a press, a key, a band switch), and so is a radio selection; and
// while the timer's passes run, one command goes out between two passes (at once when it is the first
// since the last pass, otherwise after the next), so a pass waits for one command's gap at most.
class CLinkScheduler
{
public:
    CLinkScheduler() = default;
    CLinkScheduler(const CLinkScheduler &) = delete;
    CLinkScheduler &operator=(const CLinkScheduler &) = delete;

    // What a write to the box and a command's gap are given: a busy scope or a command's turn, which
    // only Busy and Command make. It holds the link (holds()) while it is the innermost one open and
    // no wait has served events since it opened.
    //
    // Its owner ends it with end() right before every return after it opened (a deferred turn needs
    // none): what falls due then, the kept commands and the idle calls, runs waits of its own, and those
    // never run from a destructor. A scope destroyed without end() breaks a rule (see CWaitRules), named
    // by where it was opened, and is ended there.
    class Scope
    {
    public:
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;
        bool deferred() const { return m_deferred; }
        void end() const;
        // end(), then `result`: `return turn.end(sent);`.
        template <typename T> T end(T result) const
        {
            end();
            return result;
        }

    protected:
        Scope(CLinkScheduler &scheduler, bool command, const CWaitRules::Site &site)
            : m_scheduler(scheduler), m_command(command), m_site(site)
        {}
        ~Scope();
        void enter();

        CLinkScheduler &m_scheduler;
        const bool m_command;
        const CWaitRules::Site m_site;
        bool m_deferred = false;
        mutable bool m_ended = false;
        // The dispatch depth it opened at.
        int m_depth = 0;

        friend class CLinkScheduler;
    };

    // A pass, a query or an idle call is running.
    class Busy : public Scope
    {
    public:
        explicit Busy(CLinkScheduler &scheduler, const CWaitRules::Site &site = CWaitRules::Site::here());
    };

    // What a command does, as far as keeping it goes: a selection (of the antenna, of the radio) makes
    // a kept one of its kind pointless; any other command (a toggle, a split, a turn) counts each time.
    enum class Kind { Other, AntennaSelection, RadioSelection };

    // Opened at the top of a command. deferred(): another command is waiting out its gap (or
    // commands are kept already), so `again` was kept to run when its turn comes and the caller
    // returns at once. Without `again` the turn is never deferred (a gap a model waits outside a
    // command of its own); opened inside another command's gap, it breaks a rule (see CWaitRules).
    class Command : public Scope
    {
    public:
        Command(CLinkScheduler &scheduler, std::function<void()> again, Kind kind = Kind::Other,
                const CWaitRules::Site &site = CWaitRules::Site::here());
    };

    // A wait that runs the event loop: what the events start runs inside it.
    class Dispatch
    {
    public:
        explicit Dispatch(CLinkScheduler &scheduler);
        ~Dispatch();
        Dispatch(const Dispatch &) = delete;
        Dispatch &operator=(const Dispatch &) = delete;

    private:
        CLinkScheduler &m_scheduler;
    };

    // Runs `call` at once when nothing uses the link; otherwise keeps it until the running pass,
    // query or command has returned.
    void whenIdle(std::function<void()> call);
    bool isBusy() const;
    // The timer's pass may run now; false while busy, and `passDue` is called once it may.
    bool mayStartPass();
    void setPassDue(std::function<void()> passDue);
    // The timer's passes stopped: kept commands no longer wait for one.
    void passesStopped();
    // Commands kept for their turn.
    int keptCommands() const;
    // `scope` may use the link now: it is not deferred, it is the innermost scope open, and no wait
    // has served events since it opened (an event served inside a wait opens scopes of its own).
    bool holds(const Scope &scope) const;
    // How many waits are serving events right now: above 0, the code running was started by an event
    // one of them served.
    int dispatchDepth() const { return m_dispatchDepth; }

private:
    struct KeptCommand
    {
        Kind kind;
        std::function<void()> call;
    };

    void leaveBusy();
    void endBusy(const Scope &scope);
    void endCommand(const Scope &scope);
    void leaveScope(const Scope &scope);
    bool mustDefer() const;
    void keep(std::function<void()> call, Kind kind);
    // Runs up to `most` kept commands (all: -1).
    void runKeptCommands(int most);

    int m_busyDepth = 0;
    // The busy scopes and command turns open, innermost last.
    QList<const Scope *> m_scopes;
    bool m_flushingIdleCalls = false;
    bool m_passPending = false;
    std::function<void()> m_passDue;
    QList<std::function<void()>> m_idleCalls;
    // How many waits are serving events right now.
    int m_dispatchDepth = 0;
    // For every command running, the dispatch depth it started at: a command asked for at the same
    // depth is its own code calling it, one asked for deeper came from an event during its wait.
    QList<int> m_commandStarts;
    QList<KeptCommand> m_keptCommands;
    // The timer's passes run (a pass was asked for since they last stopped): commands asked for
    // meanwhile wait for the end of a pass, one going out after each.
    bool m_passesActive = false;
    bool m_passRunning = false;
    // Commands of their own (not kept) sent since the last pass ended.
    int m_commandsSincePass = 0;
};
