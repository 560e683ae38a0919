// vorlane-initool resave | dump
//   resave  loads the INI file beside the executable and saves it (exit 1 if the save failed)
//   dump    prints every value of the loaded record, one per line, texts as the hex of their UTF-8
#include "config/csettingsrecord.h"
#include "bandfollow/cbandplan.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

namespace {
// Hex keeps each text free of spaces and line breaks, so a name cannot split the space-separated
// lines of the dump. An empty text gives nothing between its separators.
QString hex(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toHex());
}

// A 300 by 200 size whose stored flag is false comes out as "300x200 (default)".
QString size(const QSize &value, bool stored)
{
    return QStringLiteral("%1x%2%3").arg(value.width()).arg(value.height()).arg(stored ? "" : " (default)");
}

void dump(const CSettingsRecord &r)
{
    QTextStream out(stdout);
    out << "comPortName=" << hex(r.comPortName) << '\n'
        << "interfaceMode=" << hex(r.interfaceMode) << '\n'
        << "relayBoxId=" << r.relayBoxId << '\n'
        << "relayBoxName=" << hex(r.relayBoxName) << '\n'
        << "label=" << hex(r.label) << '\n';
    for (int i = 0; i < CSettingsRecord::SlotCount; ++i) {
        // Slots are numbered from 1 here but indexed from 0. The colour is hex with alpha first
        // and no padding, so opaque red reads ffff0000. Seventeen significant digits identify a
        // double exactly: 0.1 prints as 0.10000000000000001.
        out << "slot" << i + 1 << "=" << QString::number(r.colors[i].rgba(), 16) << ' ' << r.enabled[i] << ' '
            << r.rotorIds[i] << ' ' << QString::number(r.angles[i], 'g', 17) << ' ' << hex(r.names[i]) << ' '
            << hex(r.memories[i]) << ' ' << hex(r.radioNames[i]) << '\n';
    }
    out << "extendedSize=" << size(r.extendedSize, r.extendedSizeStored) << '\n'
        << "miniSize=" << size(r.miniSize, r.miniSizeStored) << '\n'
        << "superMiniSize=" << size(r.superMiniSize, r.superMiniSizeStored) << '\n'
        << "bandFollow=" << r.bandFollow.enabled << ' ' << r.bandFollow.lockWhileTransmitting << '\n';
    for (int radio = 0; radio < CBandFollowSettings::RadioCount; ++radio) {
        out << "rig" << radio + 1 << "=" << hex(r.bandFollow.rigs[radio]);
        // Antennas carry no band name; their position follows the order of CBandPlan::bands().
        for (const CBandPlan::Band &band : CBandPlan::bands())
            out << ' ' << r.bandFollow.antennaFor(radio, band.name);
        out << '\n';
    }
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // value() returns an empty string when no command was given, which matches neither branch
    // below and ends at the usage text with exit code 2, distinct from the 1 of a failed save.
    const QString command = args.value(1);
    if (command == QLatin1String("resave"))
        return CSettingsRecord().save() ? 0 : 1;
    if (command == QLatin1String("dump")) {
        dump(CSettingsRecord());
        return 0;
    }
    std::fprintf(stderr, "usage: vorlane-initool resave | dump\n");
    return 2;
}
