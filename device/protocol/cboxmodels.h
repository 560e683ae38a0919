#pragma once

#include "device/protocol/cboxlink.h"

// Every model's protocol, one row each: its key, its counts, the key of every command it sends,
// the pause the box needs after each kind of command, its status query and its status layout.
// The registry and the model classes build their commands from a row, and the simulator answers
// from the same rows, so a model and its simulated box cannot disagree on a key. Plain C++ without
// Qt, like device/protocol/cboxlink.h: the simulator includes it too.
namespace CBoxModels {

constexpr int MaxAntennas = 6;
constexpr int MaxRadios = 3;
constexpr int MaxTxFlags = 4;

// How the status bytes of "K0" (and "KG") are laid out, and so which decoding reads them.
enum class StatusLayout {
    Generic,   // byte1 antennas 1-4, relay number; byte2 TX flags, send, the rotor bits
    Switch,    // byte1 antennas 1-6, radios 1-2; byte2 radio 3, split, send, the rotor bits
    SingleByte // one byte: antennas 1-6, a spare flag, send
};

// Which rotor "C", "M", "L", "R" and "S" act on.
enum class RotorMapping {
    None,     // no rotors
    Single,   // one rotor, always selected
    Key,      // two rotors; rotorKey toggles the selected one
    ByAntenna // the selected antenna selects its rotor (rotorOfAntenna)
};

// Milliseconds the box needs after a command before the next one.
struct Gaps
{
    int antenna;     // after an antenna key
    int tx;          // after a TX key
    int radio;       // after a radio key
    int split;       // after a split key
    int rotorToggle; // after the rotor key sent as a toggle
    int rotorSelect; // after the command that selects a rotor, before the status that confirms it
    int stop;        // after "S"
    int settle;      // between the two status reads that settle a switch (0: the box needs none)
};

// The status query "K0": the write's wait, the sleep before the first try, the tries and the
// longest wait of one try.
struct StatusQuery
{
    int writeWaitMs;
    int sleepMs;
    int tries;
    int tryMs;
};

struct Row
{
    // The one name of the model: registry, simulator (--model), tests and tools.
    const char *key;
    int antennas;
    const char *antennaKeys[MaxAntennas];
    // An antenna key toggles its antenna; otherwise it selects it alone.
    bool antennasToggle;
    int radios;
    const char *radioKeys[MaxRadios];
    // TX flags, each key toggling its flag.
    int txFlags;
    const char *txKeys[MaxTxFlags];
    // The split key of each antenna; none at all: no split.
    const char *splitKeys[MaxAntennas];
    // Rotors the model drives (the antennas that may have one).
    int rotorCount;
    RotorMapping rotors;
    // RotorMapping::Key: the key that toggles the selected rotor.
    const char *rotorKey;
    // RotorMapping::ByAntenna: rotor 0 or 1 of each antenna, -1 for none.
    int rotorOfAntenna[MaxAntennas];
    StatusLayout status;
    // "KG" -> "T=" byte1 byte2 ddd.
    bool statusAndHeading;
    Gaps gapMs;
    StatusQuery statusQuery;

    constexpr bool hasSplit() const { return splitKeys[0] != nullptr; }
    constexpr bool hasRotors() const { return rotors != RotorMapping::None; }

    // The key of antenna, TX flag, radio or split `index`; null where the box has none.
    constexpr const char *antennaKey(int index) const { return keyAt(antennaKeys, antennas, index); }
    constexpr const char *txKey(int index) const { return keyAt(txKeys, txFlags, index); }
    constexpr const char *radioKey(int index) const { return keyAt(radioKeys, radios, index); }
    constexpr const char *splitKey(int index) const { return keyAt(splitKeys, hasSplit() ? antennas : 0, index); }

private:
    static constexpr const char *keyAt(const char *const keys[], int count, int index)
    {
        return index >= 0 && index < count ? keys[index] : nullptr;
    }
};

inline constexpr StatusQuery TwoByteQuery{CBoxLink::QueryWriteWaitMs, CBoxLink::QuerySleepMs,
                                          CBoxLink::StatusQueryTries, CBoxLink::ReplyTryMs};
// Written without a sleep, looked for in short tries straight after the write.
inline constexpr StatusQuery SingleByteQuery{CBoxLink::SingleByteQueryWriteWaitMs, 0, CBoxLink::SingleByteQueryTries,
                                             CBoxLink::SingleByteReplyTryMs};

// One line per kind of key: antennas, radios, TX flags, splits, rotors, status, gaps, query.
// clang-format off
inline constexpr Row Rows[] = {
    // The generic two-rotor box: four toggling antennas, four TX flags, a rotor key.
    {"generic",
     4, {"K1", "K2", "K3", "K4"}, true,
     0, {},
     4, {"K5", "K6", "K7", "K8"},
     {},
     2, RotorMapping::Key, "K9", {-1, -1, -1, -1, -1, -1},
     StatusLayout::Generic, true,
     {0, 0, 0, 0, 20, 33, 0, 0},
     TwoByteQuery},
    // The switch box in use: six antennas, three radios ("K9" is radio 3 here), a split per antenna.
    {"sw408k",
     6, {"K1", "K2", "K3", "K4", "K5", "K6"}, false,
     3, {"K7", "K8", "K9"},
     0, {},
     {"KA", "KB", "KC", "KD", "KE", "KF"},
     0, RotorMapping::None, nullptr, {-1, -1, -1, -1, -1, -1},
     StatusLayout::Switch, false,
     {30, 0, 10, 230, 0, 0, 0, 0},
     TwoByteQuery},
    // A single-rotor controller: no antenna switch of its own, no rotor key.
    {"kt200x",
     1, {"K1"}, true,
     0, {},
     0, {},
     {},
     1, RotorMapping::Single, nullptr, {0, -1, -1, -1, -1, -1},
     StatusLayout::Generic, true,
     {0, 0, 0, 0, 0, 0, 50, 0},
     TwoByteQuery},
    // Antennas with TX flags on the generic box; its sweep sends the generic rotor key.
    {"tridexms",
     4, {"K1", "K2", "K3", "K4"}, true,
     0, {},
     4, {"K5", "K6", "K7", "K8"},
     {},
     0, RotorMapping::Key, "K9", {-1, -1, -1, -1, -1, -1},
     StatusLayout::Generic, true,
     {33, 33, 0, 0, 20, 33, 0, 33},
     TwoByteQuery},
    // The switch box whose antennas hang on two rotors: an antenna key selects its rotor.
    {"rt517m",
     6, {"K1", "K2", "K3", "K4", "K5", "K6"}, false,
     3, {"K7", "K8", "K9"},
     0, {},
     {"KA", "KB", "KC", "KD", "KE", "KF"},
     2, RotorMapping::ByAntenna, nullptr, {0, 0, 1, 1, -1, -1},
     StatusLayout::Switch, false,
     {30, 0, 10, 230, 0, 33, 0, 0},
     TwoByteQuery},
    // The switch without radios whose status is a single byte.
    {"sw405p",
     6, {"K1", "K2", "K3", "K4", "K5", "K6"}, false,
     0, {},
     0, {},
     {"KA", "KB", "KC", "KD", "KE", "KF"},
     0, RotorMapping::None, nullptr, {-1, -1, -1, -1, -1, -1},
     StatusLayout::SingleByte, false,
     {30, 0, 0, 230, 0, 0, 0, 0},
     SingleByteQuery},
};
// clang-format on

inline constexpr int RowCount = int(sizeof Rows / sizeof Rows[0]);

constexpr bool sameText(const char *a, const char *b)
{
    if (!a || !b)
        return a == b;
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// The row with this key, or null.
constexpr const Row *find(const char *key)
{
    for (const Row &row : Rows) {
        if (sameText(row.key, key))
            return &row;
    }
    return nullptr;
}

constexpr bool hasRow(const char *key)
{
    for (const Row &row : Rows) {
        if (sameText(row.key, key))
            return true;
    }
    return false;
}

// A key the box takes: "K" and one digit 1-9 or one letter A-F ("K0" and "KG" are queries).
constexpr bool isBoxKey(const char *key)
{
    return key && key[0] == 'K' && ((key[1] >= '1' && key[1] <= '9') || (key[1] >= 'A' && key[1] <= 'F')) &&
           key[2] == '\0';
}

// Every key a row sends, in one list: antennas, radios, TX flags, splits, the rotor key.
constexpr int keysOf(const Row &row, const char *out[])
{
    int n = 0;
    for (int i = 0; i < row.antennas; ++i)
        out[n++] = row.antennaKeys[i];
    for (int i = 0; i < row.radios; ++i)
        out[n++] = row.radioKeys[i];
    for (int i = 0; i < row.txFlags; ++i)
        out[n++] = row.txKeys[i];
    for (int i = 0; i < MaxAntennas && row.splitKeys[i]; ++i)
        out[n++] = row.splitKeys[i];
    if (row.rotorKey)
        out[n++] = row.rotorKey;
    return n;
}

// What a row promises fits what the box's commands and status bytes carry.
constexpr bool rowFits(const Row &row)
{
    if (!row.key || row.antennas < 1 || row.antennas > MaxAntennas || row.radios < 0 || row.radios > MaxRadios ||
        row.txFlags < 0 || row.txFlags > MaxTxFlags || row.rotorCount < 0 || row.rotorCount > 2)
        return false;
    // Every antenna has its split key, or none has.
    for (int i = 0; i < MaxAntennas; ++i) {
        if (row.hasSplit() && (i < row.antennas) != (row.splitKeys[i] != nullptr))
            return false;
    }
    switch (row.status) {
    case StatusLayout::Generic:
        if (row.antennas > 4 || row.radios > 0)
            return false;
        break;
    case StatusLayout::Switch:
        if (row.txFlags > 0)
            return false;
        break;
    case StatusLayout::SingleByte:
        if (row.radios > 0 || row.txFlags > 0 || row.hasRotors() || row.statusAndHeading)
            return false;
        break;
    }
    switch (row.rotors) {
    case RotorMapping::None:
        if (row.rotorCount != 0 || row.rotorKey)
            return false;
        break;
    case RotorMapping::Single:
        if (row.rotorCount != 1 || row.rotorKey)
            return false;
        break;
    case RotorMapping::Key:
        if (!row.rotorKey)
            return false;
        break;
    case RotorMapping::ByAntenna:
        if (row.rotorKey)
            return false;
        break;
    }
    const char *keys[MaxAntennas + MaxRadios + MaxTxFlags + MaxAntennas + 1] = {};
    const int n = keysOf(row, keys);
    for (int i = 0; i < n; ++i) {
        if (!isBoxKey(keys[i]))
            return false;
        for (int j = 0; j < i; ++j) {
            if (sameText(keys[i], keys[j]))
                return false;
        }
    }
    return true;
}

constexpr bool rowsFit()
{
    for (int i = 0; i < RowCount; ++i) {
        if (!rowFits(Rows[i]))
            return false;
        for (int j = 0; j < i; ++j) {
            if (sameText(Rows[i].key, Rows[j].key))
                return false;
        }
    }
    return true;
}

static_assert(rowsFit(), "a model row has a key twice, a key the box does not take, or more than its status carries");

// The model the application builds, and the simulator's default box.
inline constexpr const char *InUseKey = "sw408k";
static_assert(hasRow(InUseKey), "the model in use has a row");

} // namespace CBoxModels
