/*
 * Supplies the bench's clock and its statistics: summarize sorts its own copy of the samples once,
 * and quantile depends on that order.
 */
#include "benchstats.h"

#include <algorithm>
#include <chrono>
#include <numeric>

int64_t nowNs()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

namespace {
// Linear interpolation between the two nearest ranks of a sorted set.
double quantile(const std::vector<double> &sorted, double q)
{
    if (sorted.empty())
        return 0.0;
    // With ten samples and q = 0.95, pos is 8.55: the result lies 55 % of the way from sorted[8]
    // to sorted[9].
    const double pos = q * double(sorted.size() - 1);
    const size_t lower = size_t(pos);
    // With a single sample lower is already the last index, so upper must not go past it.
    const size_t upper = std::min(lower + 1, sorted.size() - 1);
    const double frac = pos - double(lower);
    return sorted[lower] + (sorted[upper] - sorted[lower]) * frac;
}
} // namespace

Summary summarize(std::vector<double> samples)
{
    Summary s;
    if (samples.empty())
        return s;
    std::sort(samples.begin(), samples.end());
    s.count = int(samples.size());
    s.min = samples.front();
    s.max = samples.back();
    s.median = quantile(samples, 0.5);
    s.p90 = quantile(samples, 0.90);
    s.p95 = quantile(samples, 0.95);
    s.mean = std::accumulate(samples.begin(), samples.end(), 0.0) / double(samples.size());
    return s;
}
