#include "device/clinkscheduler.h"

CLinkScheduler::Busy::Busy(CLinkScheduler &scheduler) : m_scheduler(scheduler)
{
    ++m_scheduler.m_busyDepth;
}

CLinkScheduler::Busy::~Busy()
{
    m_scheduler.leaveBusy();
}

CLinkScheduler::Command::Command(CLinkScheduler &scheduler, std::function<void()> again) : m_scheduler(scheduler)
{
    if (again && m_scheduler.mustDefer()) {
        m_deferred = true;
        m_scheduler.m_keptCommands.append(std::move(again));
        return;
    }
    m_start = m_scheduler.m_dispatchDepth;
    m_scheduler.m_commandStarts.append(m_start);
    ++m_scheduler.m_busyDepth;
}

CLinkScheduler::Command::~Command()
{
    if (m_deferred)
        return;
    m_scheduler.m_commandStarts.removeLast();
    // The outermost command of its own code: what its waits kept goes out now, still busy, so that
    // a pass or an idle call does not come between.
    if (m_scheduler.m_commandStarts.isEmpty() || m_scheduler.m_commandStarts.constLast() < m_start)
        m_scheduler.runKeptCommands();
    m_scheduler.leaveBusy();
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
    // Kept ones go first.
    return !m_keptCommands.isEmpty();
}

void CLinkScheduler::runKeptCommands()
{
    if (m_keptCommands.isEmpty())
        return;
    // The kept commands run as the code of one command: each goes out in full, and what their
    // waits keep joins the end of the list.
    m_commandStarts.append(m_dispatchDepth);
    while (!m_keptCommands.isEmpty()) {
        const std::function<void()> call = m_keptCommands.takeFirst();
        call();
    }
    m_commandStarts.removeLast();
}

int CLinkScheduler::keptCommands() const
{
    return m_keptCommands.size();
}

void CLinkScheduler::whenIdle(std::function<void()> call)
{
    if (m_busyDepth > 0) {
        m_idleCalls.append(std::move(call));
        return;
    }
    const Busy busy(*this);
    call();
}

bool CLinkScheduler::isBusy() const
{
    return m_busyDepth > 0;
}

bool CLinkScheduler::mayStartPass()
{
    if (m_busyDepth == 0)
        return true;
    m_passPending = true;
    return false;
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
