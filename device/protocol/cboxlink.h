#pragma once

// The serial line to the relay box and the timings of its protocol, declared once. The controller,
// the simulator, the bench, its pty relay and the tests read them from here. Plain C++ without Qt,
// so that the simulator, which must not depend on the application library, can include it too.
namespace CBoxLink {

// --- line settings ---
constexpr int BaudRate = 9600;
constexpr int DataBits = 8;
constexpr char Parity = 'N'; // 'N' none, 'E' even, 'O' odd
constexpr int StopBits = 1;
constexpr bool FlowControl = false;
static_assert(Parity == 'N' || Parity == 'E' || Parity == 'O', "parity is N, E or O");
// One byte on the line: start bit, data bits, the parity bit if any, stop bits.
constexpr int bitsPerByte(int dataBits, char parity, int stopBits)
{
    return 1 + dataBits + (parity == 'N' ? 0 : 1) + stopBits;
}
constexpr int BitsPerByte = bitsPerByte(DataBits, Parity, StopBits);
constexpr double ByteTimeUs = 1e6 * BitsPerByte / BaudRate;
constexpr double ByteTimeMs = ByteTimeUs / 1000.0;

// --- timings of the protocol, in milliseconds ---
// How long a command's write may take before it counts as failed.
constexpr int CommandWriteWaitMs = 1000;
// The same for the three queries, which then sleep before they look for the reply.
constexpr int QueryWriteWaitMs = 50;
constexpr int QuerySleepMs = 100;
// One try of the reply collection: a wait for a line.
constexpr int ReplyTryMs = 100;
// Tries of the reply collection per query.
constexpr int AngleQueryTries = 3;
constexpr int StatusQueryTries = 3;
constexpr int StatusAndAngleQueryTries = 4;

// The single-byte switch's status query: it writes without a sleep and looks for its reply in
// short tries; a busy box ("?>") is asked again after a pause, but only while the budget lasts.
constexpr int SingleByteQueryWriteWaitMs = 1000;
constexpr int SingleByteQueryTries = 31;
constexpr int SingleByteReplyTryMs = 50;
constexpr int SingleByteQueryBudgetMs = 1500;
constexpr int SingleByteBusyPauseMs = 1000;

} // namespace CBoxLink
