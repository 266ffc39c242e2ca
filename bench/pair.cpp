// Times two shell commands in turn, run after run, so that both meet the
// machine as it is, and prints for each the median and the range of its
// wall time, its CPU time (user + system, its children's included) and its
// peak resident memory, over RUNS runs; then the median and range of the
// ratio of B's wall time to A's, run by run: each run of B against the run
// of A just before it, which met the machine as B did.
//   pair RUNS PREPARE COMMAND_A COMMAND_B
// PREPARE runs, untimed, before every run of either ("" for none).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

struct Run {
    double wall_ms = 0, cpu_ms = 0, peak_kib = 0;
};

// Runs `command` with /bin/sh; false where it fails.
bool run(const std::string& command, Run& measured) {
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return false;
    clock_gettime(CLOCK_MONOTONIC, &end);
    measured.wall_ms = static_cast<double>(end.tv_sec - start.tv_sec) * 1e3 + static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e6;
    auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
    measured.cpu_ms = ms(usage.ru_utime) + ms(usage.ru_stime);
    measured.peak_kib = static_cast<double>(usage.ru_maxrss);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// "median (min..max)" of one figure.
void show(const char* what, std::vector<double> values, const char* unit) {
    std::sort(values.begin(), values.end());
    const double median = values.size() % 2 == 1 ? values[values.size() / 2]
                                                  : (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2;
    std::printf("  %-10s %9.2f %s (%.2f..%.2f)\n", what, median, unit, values.front(), values.back());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("usage: pair RUNS PREPARE COMMAND_A COMMAND_B\n", stderr);
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    const std::string prepare = argv[2];
    const std::string commands[2] = {argv[3], argv[4]};
    std::vector<Run> measured[2];
    Run ignored;
    for (int round = -1; round < runs; ++round) {  // round -1 warms the caches
        for (int k = 0; k < 2; ++k) {
            if (!prepare.empty() && !run(prepare, ignored)) {
                std::fprintf(stderr, "pair: the preparation failed: %s\n", prepare.c_str());
                return 1;
            }
            Run one;
            if (!run(commands[k], one)) {
                std::fprintf(stderr, "pair: the command failed: %s\n", commands[k].c_str());
                return 1;
            }
            if (round >= 0) measured[k].push_back(one);
        }
    }
    for (int k = 0; k < 2; ++k) {
        std::printf("%s   [%d runs]\n", commands[k].c_str(), runs);
        std::vector<double> wall, cpu, peak;
        for (const Run& r : measured[k]) {
            wall.push_back(r.wall_ms);
            cpu.push_back(r.cpu_ms);
            peak.push_back(r.peak_kib / 1024);
        }
        show("wall", wall, "ms ");
        show("cpu", cpu, "ms ");
        show("peak", peak, "MiB");
    }
    std::printf("B / A, run by run   [%d runs]\n", runs);
    std::vector<double> ratios;
    for (int i = 0; i < runs; ++i) ratios.push_back(measured[1][static_cast<std::size_t>(i)].wall_ms / measured[0][static_cast<std::size_t>(i)].wall_ms);
    show("wall", ratios, "x  ");
    return 0;
}
