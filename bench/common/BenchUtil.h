#ifndef BENCH_BENCHUTIL_H
#define BENCH_BENCHUTIL_H

// Clocks, child processes and file sizes shared by the benchmark programs.
//
// Timer measures one phase by the wall clock and by the CPU time of the process (user and
// system), which other load on a shared machine disturbs less. runInChild runs a function in a
// forked child so that its peak memory is its own and hands back a trivially copyable result
// through a pipe. Percentiles are taken from a copy of the samples. Single-threaded callers.

#include <QString>
#include <chrono>
#include <type_traits>
#include <vector>

namespace Bench {

typedef std::chrono::steady_clock Clock;

// Wall-clock seconds or milliseconds since t0.
double secondsSince(Clock::time_point t0);
double msSince(Clock::time_point t0);
// CPU time of this process (user and system) in milliseconds.
double cpuMs();
// Peak resident memory of this process in KiB.
long peakRssKb();
// The size of a file, or the summed sizes of the files below a directory.
qint64 pathSize(const QString& path);

// Wall-clock and CPU milliseconds of one phase, from construction to stop().
struct Timer
{
    Clock::time_point wall = Clock::now();
    double cpu = cpuMs();
    void stop(double& wallMs, double& cpuMsOut) const
    {
        wallMs = msSince(wall);
        cpuMsOut = cpuMs() - cpu;
    }
};

// The q-quantile (0..1) of the samples, by the nearest rank below; 0 without samples.
double percentile(std::vector<double> samples, double q);

// Runs body in a forked child and returns what it wrote into its result. The child's own peak
// memory goes into *peakKb when given. A child that dies or writes nothing gives false.
bool runInChildRaw(void* result, size_t size, void (*body)(void* result, void* context), void* context, long* peakKb);

template <typename Result, typename F>
bool runInChild(Result& result, F&& body, long* peakKb = nullptr)
{
    static_assert(std::is_trivially_copyable<Result>::value, "the result crosses a pipe");
    auto call = [](void* r, void* c) { (*static_cast<F*>(c))(*static_cast<Result*>(r)); };
    return runInChildRaw(&result, sizeof(Result), call, &body, peakKb);
}

} // namespace Bench

#endif // BENCH_BENCHUTIL_H
