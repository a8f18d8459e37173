/*
 * Takes wall-clock, CPU and peak-memory readings, sums file sizes, picks percentiles and runs a
 * function in a forked child. The child sends two raw blocks through a pipe, first the result and
 * then its peak memory, and the parent reads them in that order. The parent reports success only
 * if both blocks arrive whole and the child exits with 0.
 */
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <algorithm>
#include <bench/common/BenchUtil.h>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Bench {

double secondsSince(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double cpuMs()
{
    return double(std::clock()) * 1000.0 / CLOCKS_PER_SEC;
}

long peakRssKb()
{
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

qint64 pathSize(const QString& path)
{
    const QFileInfo fi(path);
    if (fi.isFile()) return fi.size();
    qint64 sum = 0;
    QDirIterator it(path, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        sum += QFileInfo(it.next()).size();
    return sum;
}

double percentile(std::vector<double> samples, double q)
{
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    // The product is truncated to an index: 4 samples at q 0.5 give index 2, the third smallest.
    // The minimum keeps q = 1 on the last sample.
    const size_t i = std::min(samples.size() - 1, size_t(q * double(samples.size())));
    return samples[i];
}

bool runInChildRaw(void* result, size_t size, void (*body)(void*, void*), void* context, long* peakKb)
{
    int fds[2];
    if (pipe(fds) != 0) {
        std::perror("pipe");
        return false;
    }
    // Text still buffered here would be copied into the child and printed twice.
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        body(result, context);
        const long peak = peakRssKb();
        std::fflush(stdout);
        const bool ok =
            write(fds[1], result, size) == ssize_t(size) && write(fds[1], &peak, sizeof(peak)) == ssize_t(sizeof(peak));
        // Skips the exit handlers and static destructors inherited from the parent.
        _exit(ok ? 0 : 1);
    }
    // While the parent held this end open, its read would never see end of file if the child died
    // before writing.
    close(fds[1]);
    long peak = 0;
    const bool ok =
        read(fds[0], result, size) == ssize_t(size) && read(fds[0], &peak, sizeof(peak)) == ssize_t(sizeof(peak));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (peakKb) *peakKb = peak;
    return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace Bench
