#include "device/link/clinkscheduler.h"

void CLinkScheduler::Scope::enter()
{
    m_depth = m_scheduler.m_dispatchDepth;
    m_scheduler.m_scopes.append(this);
}

void CLinkScheduler::Scope::end() const
{
    if (m_ended || m_deferred)
        return;
    m_ended = true;
    if (m_command)
        m_scheduler.endCommand(*this);
    else
        m_scheduler.endBusy(*this);
}

CLinkScheduler::Scope::~Scope()
{
    if (m_ended || m_deferred)
        return;
    CWaitRules::broken("a busy scope or command turn that ended without end()", m_site);
    end();
}

void CLinkScheduler::leaveScope(const Scope &scope)
{
    // Scopes nest: the one that ends is the innermost.
    if (m_scopes.isEmpty() || m_scopes.constLast() != &scope)
        CWaitRules::broken("a busy scope or command turn ended while one opened inside it is still open", scope.m_site);
    m_scopes.removeOne(&scope);
}

CLinkScheduler::Busy::Busy(CLinkScheduler &scheduler, const CWaitRules::Site &site) : Scope(scheduler, false, site)
{
    enter();
    ++m_scheduler.m_busyDepth;
}

void CLinkScheduler::endBusy(const Scope &scope)
{
    leaveScope(scope);
    leaveBusy();
}

CLinkScheduler::Command::Command(CLinkScheduler &scheduler, std::function<void()> again, Kind kind,
                                 const CWaitRules::Site &site)
    : Scope(scheduler, true, site)
{
    // Such a turn is never kept: inside another command's gap it would go out in the middle of it.
    if (!again && !m_scheduler.m_commandStarts.isEmpty() &&
        m_scheduler.m_commandStarts.constLast() < m_scheduler.m_dispatchDepth)
        CWaitRules::broken("a command turn without the call that asks for it again, opened inside another "
                           "command's gap",
                           site);
    if (again && m_scheduler.mustDefer()) {
        m_deferred = true;
        m_scheduler.keep(std::move(again), kind);
        // Left over with the link idle and no passes to wait for (they stopped): they go now.
        if (m_scheduler.m_busyDepth == 0 && !m_scheduler.m_passesActive) {
            ++m_scheduler.m_busyDepth;
            m_scheduler.runKeptCommands(-1);
            m_scheduler.leaveBusy();
        }
        return;
    }
    if (again && m_scheduler.m_commandStarts.isEmpty())
        ++m_scheduler.m_commandsSincePass;
    enter();
    m_scheduler.m_commandStarts.append(m_depth);
    ++m_scheduler.m_busyDepth;
}

void CLinkScheduler::endCommand(const Scope &scope)
{
    leaveScope(scope);
    m_commandStarts.removeLast();
    // The outermost command of its own code: what its waits kept goes out now, still busy, so that
    // a pass or an idle call does not come between. While the passes run, it waits for the next one.
    if ((m_commandStarts.isEmpty() || m_commandStarts.constLast() < scope.m_depth) && !m_passesActive)
        runKeptCommands(-1);
    leaveBusy();
}

CLinkScheduler::Dispatch::Dispatch(CLinkScheduler &scheduler) : m_scheduler(scheduler)
{
    ++m_scheduler.m_dispatchDepth;
}

CLinkScheduler::Dispatch::~Dispatch()
{
    --m_scheduler.m_dispatchDepth;
}

bool CLinkScheduler::mustDefer() const
{
    if (!m_commandStarts.isEmpty()) {
        // Called by the running command's own code, or asked for during its wait.
        return m_commandStarts.constLast() < m_dispatchDepth;
    }
    // Kept ones go first; and while the passes run, one command goes between two passes, the
    // others wait for the next pass.
    return !m_keptCommands.isEmpty() || (m_passesActive && m_commandsSincePass > 0);
}

void CLinkScheduler::keep(std::function<void()> call, Kind kind)
{
    // The newest selection of a kind wins; the others keep the order they were asked in.
    if (kind != Kind::Other) {
        for (int i = m_keptCommands.size() - 1; i >= 0; --i) {
            if (m_keptCommands.at(i).kind == kind)
                m_keptCommands.removeAt(i);
        }
    }
    m_keptCommands.append({kind, std::move(call)});
}

void CLinkScheduler::runKeptCommands(int most)
{
    if (m_keptCommands.isEmpty())
        return;
    // The kept commands run as the code of one command: each goes out in full, and what their
    // waits keep joins the end of the list.
    m_commandStarts.append(m_dispatchDepth);
    for (int n = 0; !m_keptCommands.isEmpty() && (most < 0 || n < most); ++n) {
        ++m_commandsSincePass;
        const std::function<void()> call = m_keptCommands.takeFirst().call;
        call();
    }
    m_commandStarts.removeLast();
}

int CLinkScheduler::keptCommands() const
{
    return m_keptCommands.size();
}

bool CLinkScheduler::holds(const Scope &scope) const
{
    return !scope.m_deferred && !m_scopes.isEmpty() && m_scopes.constLast() == &scope &&
           scope.m_depth == m_dispatchDepth;
}

void CLinkScheduler::whenIdle(std::function<void()> call)
{
    if (m_busyDepth > 0) {
        m_idleCalls.append(std::move(call));
        return;
    }
    const Busy busy(*this);
    call();
    busy.end();
}

bool CLinkScheduler::isBusy() const
{
    return m_busyDepth > 0;
}

bool CLinkScheduler::mayStartPass()
{
    m_passesActive = true;
    if (m_busyDepth == 0) {
        m_passRunning = true;
        return true;
    }
    m_passPending = true;
    return false;
}

void CLinkScheduler::passesStopped()
{
    m_passesActive = false;
    m_passPending = false;
    m_passRunning = false;
    m_commandsSincePass = 0;
}

void CLinkScheduler::setPassDue(std::function<void()> passDue)
{
    m_passDue = std::move(passDue);
}

void CLinkScheduler::leaveBusy()
{
    if (--m_busyDepth > 0 || m_flushingIdleCalls)
        return;
    m_flushingIdleCalls = true;
    ++m_busyDepth;
    if (!m_passesActive) {
        runKeptCommands(-1);
    } else if (m_passRunning) {
        // A pass has ended: one kept command goes before the next.
        m_passRunning = false;
        m_commandsSincePass = 0;
        runKeptCommands(1);
    }
    while (!m_idleCalls.isEmpty()) {
        const std::function<void()> call = m_idleCalls.takeFirst();
        call();
    }
    --m_busyDepth;
    m_flushingIdleCalls = false;
    // The pass that fell due meanwhile runs from the event loop, not from here: run here, the
    // timer falling due again inside its waits would hold the caller in passes for ever.
    if (m_passPending) {
        m_passPending = false;
        if (m_passDue)
            m_passDue();
    }
}
