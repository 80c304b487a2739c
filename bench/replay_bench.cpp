// kopa-cli replay per event: the program itself (built beside this one) on a script of key
// presses, one pass per event. The figure is the child's CPU time (user + system) per event;
// bytes_per_event is its peak resident size over that of a one-event script, per event.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

// Generates scripts of key presses, runs the CLI on them as a child process and turns the resource
// usage the system reports for that child into a cost per event. A one-event run measures what
// starting the program costs. That baseline is taken off both the CPU time and the peak memory of
// the long run before they are divided by the number of events.
extern char** environ;

namespace {

struct ChildCost {
    double cpuSeconds = 0;
    long peakKiB = 0;
};

// Follows the link to the running executable, drops its file name and then its directory:
// /b/bench/replay_bench leads to /b/tools/kopa-cli, whatever the working directory is.
std::filesystem::path cliPath() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "tools" /
           "kopa-cli";
}

std::string writeScript(long events) {
    const char* keys[] = {"Right", "Down", "e", "Left", "r", "Up", "PageDown", "PageUp"};
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("kopa_replay_bench_" + std::to_string(events) + ".txt"))
                                 .string();
    std::ofstream out(path);
    for (long i = 0; i < events; ++i)
        out << "press " << keys[i % 8] << '\n';
    return path;
}

ChildCost runReplay(const std::string& script) {
    const std::string cli = cliPath().string();
    char* argv[] = {const_cast<char*>(cli.c_str()), const_cast<char*>("replay"),
                    const_cast<char*>(script.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only descriptor 2 is redirected; the child inherits the standard output of the benchmark.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ChildCost cost;
    if (posix_spawn(&pid, cli.c_str(), &actions, nullptr, argv, environ) == 0) {
        int status = 0;
        rusage usage{};
        // wait4 rather than waitpid, since it also returns the usage of this one child.
        wait4(pid, &status, 0, &usage);
        cost.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 +
                          usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1e-6;
        // Linux gives ru_maxrss in KiB, hence the factor of 1024 in the byte counter.
        cost.peakKiB = usage.ru_maxrss;
    }
    posix_spawn_file_actions_destroy(&actions);
    return cost;
}

void BM_ReplayPerEvent(benchmark::State& state) {
    const long events = state.range(0);
    const std::string one = writeScript(1), many = writeScript(events);
    const ChildCost base = runReplay(one);
    double bytes = 0;
    for (auto _ : state) {
        const ChildCost cost = runReplay(many);
        // With UseManualTime this value is the reported time: 0.5 s above the baseline over 200000
        // events shows as 2.5 us.
        state.SetIterationTime((cost.cpuSeconds - base.cpuSeconds) / double(events));
        bytes = double(cost.peakKiB - base.peakKiB) * 1024.0 / double(events);
    }
    state.counters["bytes_per_event"] = bytes;
}
BENCHMARK(BM_ReplayPerEvent)
    ->Arg(200000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
