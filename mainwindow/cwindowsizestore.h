#pragma once

#include <QObject>
#include <QSize>
#include <QTimer>

#include <array>
#include <functional>
#include <future>

class CSettingsRecord;

// The window's size per interface mode (0 = extended, 1 = mini, 2 = supermini) and its way into
// the INI file: a size kept here is written once resizing has been quiet a while, on a thread of
// its own, so that syncing the file to disk never holds up the window.
class CWindowSizeStore : public QObject
{
    Q_OBJECT

public:
    static constexpr int ModeCount = 3;
    using Sizes = std::array<QSize, ModeCount>;
    // Writes the valid sizes into the file (one save); the others keep the file's values.
    using Writer = std::function<void(const Sizes &sizes)>;

    explicit CWindowSizeStore(int quietMs, QObject *parent = nullptr);
    // The writer runs on the write's thread; a test hands in one of its own.
    CWindowSizeStore(int quietMs, Writer writer, QObject *parent = nullptr);
    ~CWindowSizeStore() override;

    // The sizes the record holds, and whether each was stored at all.
    void load(const CSettingsRecord &record);
    QSize size(int mode) const;
    bool isStored(int mode) const;

    // Keeps `size` as the mode's, not yet written.
    void keep(int mode, const QSize &size);
    // Starts (or starts again) the quiet period after which the kept sizes are written.
    void writeWhenQuiet();
    // Writes the sizes not yet in the file (one save), after any write still running; also run
    // before any other load or save of the file once the first frame is out.
    void writeUnsaved();
    void waitForWrite();
    bool hasUnsaved() const;

private:
    // The quiet period's write. One write at a time, in order: while the last one runs, this one
    // waits its turn.
    void writeInBackground();
    // The sizes not yet in the file, taken out of m_unsaved; false when there are none.
    bool takeUnsaved(Sizes *sizes);

    Writer m_writer;
    Sizes m_size;
    std::array<bool, ModeCount> m_stored{{true, true, true}};
    Sizes m_unsaved;
    QTimer m_quietTimer;
    std::future<void> m_write;
};
