#include "mainwindow/cwindowsizestore.h"

#include "config/csettingsrecord.h"

#include <chrono>

namespace {
void saveSizes(const CWindowSizeStore::Sizes &sizes)
{
    static QSize CSettingsRecord::*const fields[CWindowSizeStore::ModeCount] = {
        &CSettingsRecord::extendedSize, &CSettingsRecord::miniSize, &CSettingsRecord::superMiniSize};
    CSettingsRecord record;
    for (int mode = 0; mode < CWindowSizeStore::ModeCount; ++mode) {
        if (sizes[mode].isValid())
            record.*fields[mode] = sizes[mode];
    }
    record.save();
}

bool isMode(int mode)
{
    return mode >= 0 && mode < CWindowSizeStore::ModeCount;
}
} // namespace

CWindowSizeStore::CWindowSizeStore(int quietMs, QObject *parent) : CWindowSizeStore(quietMs, saveSizes, parent) {}

CWindowSizeStore::CWindowSizeStore(int quietMs, Writer writer, QObject *parent)
    : QObject(parent), m_writer(std::move(writer))
{
    m_size.fill(QSize(-1, -1));
    m_quietTimer.setSingleShot(true);
    m_quietTimer.setInterval(quietMs);
    connect(&m_quietTimer, &QTimer::timeout, this, &CWindowSizeStore::writeInBackground);
}

CWindowSizeStore::~CWindowSizeStore()
{
    waitForWrite();
}

void CWindowSizeStore::load(const CSettingsRecord &record)
{
    m_size = {record.extendedSize, record.miniSize, record.superMiniSize};
    m_stored = {{record.extendedSizeStored, record.miniSizeStored, record.superMiniSizeStored}};
}

QSize CWindowSizeStore::size(int mode) const
{
    return isMode(mode) ? m_size[mode] : QSize();
}

bool CWindowSizeStore::isStored(int mode) const
{
    return isMode(mode) && m_stored[mode];
}

void CWindowSizeStore::keep(int mode, const QSize &size)
{
    if (!isMode(mode))
        return;
    m_size[mode] = size;
    m_unsaved[mode] = size;
}

void CWindowSizeStore::writeWhenQuiet()
{
    m_quietTimer.start();
}

bool CWindowSizeStore::hasUnsaved() const
{
    for (const QSize &size : m_unsaved) {
        if (size.isValid())
            return true;
    }
    return false;
}

bool CWindowSizeStore::takeUnsaved(Sizes *sizes)
{
    m_quietTimer.stop();
    const bool unsaved = hasUnsaved();
    *sizes = m_unsaved;
    m_unsaved = Sizes();
    return unsaved;
}

void CWindowSizeStore::waitForWrite()
{
    if (m_write.valid())
        m_write.get();
}

void CWindowSizeStore::writeUnsaved()
{
    waitForWrite();
    Sizes sizes;
    // Taken before the record loads: its load runs this again, which then finds nothing to write.
    if (takeUnsaved(&sizes))
        m_writer(sizes);
}

void CWindowSizeStore::writeInBackground()
{
    if (m_write.valid() && m_write.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        m_quietTimer.start();
        return;
    }
    waitForWrite();
    Sizes sizes;
    if (takeUnsaved(&sizes)) {
        const Writer writer = m_writer;
        m_write = std::async(std::launch::async, [writer, sizes]() { writer(sizes); });
    }
}
