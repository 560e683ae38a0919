#pragma once

#include <cstdint>
#include <vector>

// Monotonic time shared by every thread of the bench (CLOCK_MONOTONIC on Linux).
int64_t nowNs();

// Order statistics of a set of samples (any unit; the caller keeps track of it).
struct Summary
{
    int count = 0;
    double min = 0.0;
    double median = 0.0;
    double mean = 0.0;
    double p90 = 0.0;
    double p95 = 0.0;
    double max = 0.0;
};

Summary summarize(std::vector<double> samples);
