// Loading an INI file of arbitrary bytes: every key must come out as its conversion, never a crash.
#include "config/csettingsrecord.h"

#include <QCoreApplication>
#include <QFile>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    {
        QFile file(CSettingsRecord::filePath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    CSettingsRecord record;
    for (const QColor &c : record.colors) {
        if (c.alpha() != 255) // a loaded colour is always opaque
            __builtin_trap();
    }
    record.save();
    return 0;
}
