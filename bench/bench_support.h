// Timing helpers shared by the benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

// Seconds that Work takes.
template <class F>
double Seconds(F&& Work)
{
    const auto start = std::chrono::steady_clock::now();
    Work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double Median(std::vector<double> Values)
{
    std::sort(Values.begin(), Values.end());
    return Values.empty() ? 0.0 : Values[Values.size() / 2];
}

// Each iteration times A and B once, in alternating order; counters: the median of B's time
// over A's time (A's speed relative to B's), and each side's median time in microseconds.
template <class A, class B>
void InterleavedPairs(benchmark::State& State, A&& RunA, B&& RunB)
{
    std::vector<double> ratios, timesA, timesB;
    bool aFirst = true;
    for (auto _ : State) {
        double a = 0, b = 0;
        if (aFirst) {
            a = Seconds(RunA);
            b = Seconds(RunB);
        } else {
            b = Seconds(RunB);
            a = Seconds(RunA);
        }
        aFirst = !aFirst;
        ratios.push_back(b / a);
        timesA.push_back(a * 1e6);
        timesB.push_back(b * 1e6);
    }
    State.counters["speed_ratio"] = Median(ratios);
    State.counters["a_us"] = Median(timesA);
    State.counters["b_us"] = Median(timesB);
}
