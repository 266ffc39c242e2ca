// Times a program against its floor, the two taking turns round after
// round in this one process, which is held to one processor before it
// starts either: each command is started directly (posix_spawn, no shell,
// no taskset), so that nothing but the command itself is timed.
//
//   pair [--rounds N] [--cpu C] [--target T] [--title TEXT] [--prepare SHELL_TEXT]
//        --floor COMMAND [--then COMMAND]... --program COMMAND [--then COMMAND]...
//
// A COMMAND is its program and arguments, as separate words, which may
// begin with settings of its own: --stdout=FILE (standard output into FILE,
// made anew; /dev/null by default), --stderr=FILE (standard error likewise;
// by default this process's), --dir=DIR (run in DIR),
// --env=NAME=VALUE (set in its environment). A side of several commands
// (--then) is timed as the sum of its commands. PREPARE runs through
// /bin/sh before every run of either side, untimed.
//
// Prints, for each side, its wall time (min, median), its CPU time
// (median, user and system) and its peak resident memory (largest); then
// the median of the per-round ratios of the program's wall time to the
// floor's (each round's program against that round's floor, which met the
// machine as it did), their range, and the target: "ok" or "MISSED". Its
// last line is for bench.sh, tab-separated:
//   RESULT  TITLE  FLOOR_MEDIAN_MS  PROGRAM_MEDIAN_MS  RATIO  TARGET  ok|MISSED|-  PEAK_MIB
// Exit status: 0 (met, or no target), 3 (missed), 1 (a command failed), 2
// (a wrong command line).
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Command {
    std::vector<std::string> words;
    std::string stdout_path = "/dev/null";
    std::string stderr_path;  // "": this process's
    std::string directory;
    std::vector<std::string> environment;  // NAME=VALUE, over this process's
};

using Side = std::vector<Command>;

struct Run {
    double wall_ms = 0, cpu_ms = 0, peak_mib = 0;
};

double ms_between(const timespec& start, const timespec& end) {
    return static_cast<double>(end.tv_sec - start.tv_sec) * 1e3 + static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e6;
}

double ms_of(const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; }

// The environment of a command: this process's, with its own settings
// over it.
std::vector<std::string> environment_of(const Command& command) {
    std::vector<std::string> result;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& own : command.environment)
            if (own.compare(0, name.size() + 1, name + "=") == 0) replaced = true;
        if (!replaced) result.push_back(entry);
    }
    result.insert(result.end(), command.environment.begin(), command.environment.end());
    return result;
}

std::string text_of(const Command& command) {
    std::string text;
    for (const std::string& s : command.environment) text += s + " ";
    if (!command.directory.empty()) text += "(in " + command.directory + ") ";
    for (const std::string& w : command.words) text += (text.empty() || text.back() == ' ' ? "" : " ") + w;
    if (command.stdout_path != "/dev/null") text += " > " + command.stdout_path;
    return text;
}

// Starts one command and waits for it; false where it could not start or
// did not exit with status 0. The clock covers the start, the run and the
// wait, and nothing that could be done before it.
bool run_one(const Command& command, Run& measured) {
    std::vector<char*> argv;
    for (const std::string& w : command.words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    const std::vector<std::string> environment = environment_of(command);
    std::vector<char*> envp;
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!command.directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, command.directory.c_str());
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, command.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (!command.stderr_path.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, command.stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t child = 0;
    const int started = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        std::fprintf(stderr, "pair: %s: %s\n", argv[0], std::strerror(started));
        return false;
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return false;
    clock_gettime(CLOCK_MONOTONIC, &end);
    measured.wall_ms += ms_between(start, end);
    measured.cpu_ms += ms_of(usage.ru_utime) + ms_of(usage.ru_stime);
    measured.peak_mib = std::max(measured.peak_mib, static_cast<double>(usage.ru_maxrss) / 1024);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool run_side(const Side& side, Run& measured) {
    measured = {};
    for (const Command& command : side)
        if (!run_one(command, measured)) {
            std::fprintf(stderr, "pair: the command failed: %s\n", text_of(command).c_str());
            return false;
        }
    return true;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int usage(const char* what) {
    std::fprintf(stderr,
                 "pair: %s\nusage: pair [--rounds N] [--cpu C] [--target T] [--title TEXT] [--prepare SHELL_TEXT]\n"
                 "            --floor COMMAND [--then COMMAND]... --program COMMAND [--then COMMAND]...\n",
                 what);
    return 2;
}

// Takes a command's own settings off the front of its words.
bool settle(Command& command) {
    while (!command.words.empty() && command.words.front().rfind("--", 0) == 0) {
        const std::string word = command.words.front();
        if (word.rfind("--stdout=", 0) == 0) command.stdout_path = word.substr(9);
        else if (word.rfind("--stderr=", 0) == 0) command.stderr_path = word.substr(9);
        else if (word.rfind("--dir=", 0) == 0) command.directory = word.substr(6);
        else if (word.rfind("--env=", 0) == 0 && word.find('=', 6) != std::string::npos) command.environment.push_back(word.substr(6));
        else return false;
        command.words.erase(command.words.begin());
    }
    return !command.words.empty();
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 11, cpu = -1;
    double target = 0;
    std::string title, prepare;
    Side sides[2];
    Side* side = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        const bool has_value = i + 1 < argc;
        if (side == nullptr && word == "--rounds" && has_value) rounds = std::atoi(argv[++i]);
        else if (side == nullptr && word == "--cpu" && has_value) cpu = std::atoi(argv[++i]);
        else if (side == nullptr && word == "--target" && has_value) target = std::atof(argv[++i]);
        else if (side == nullptr && word == "--title" && has_value) title = argv[++i];
        else if (side == nullptr && word == "--prepare" && has_value) prepare = argv[++i];
        else if (word == "--floor" || word == "--program") {
            side = &sides[word == "--floor" ? 0 : 1];
            side->emplace_back();
        } else if (word == "--then" && side != nullptr) side->emplace_back();
        else if (side != nullptr) side->back().words.push_back(word);
        else return usage(("unknown word " + word).c_str());
    }
    if (rounds < 1) return usage("--rounds needs a count of 1 or more");
    for (Side& s : sides) {
        if (s.empty()) return usage("--floor and --program each need a command");
        for (Command& c : s)
            if (!settle(c)) return usage("a command without a program, or a setting this does not know");
    }
    if (cpu >= 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(static_cast<unsigned>(cpu), &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0) {
            std::fprintf(stderr, "pair: cannot hold this process to processor %d: %s\n", cpu, std::strerror(errno));
            return 1;
        }
    }
    std::vector<Run> measured[2];
    for (int round = -1; round < rounds; ++round) {  // round -1 warms the caches, untimed
        for (int k = 0; k < 2; ++k) {
            if (!prepare.empty() && std::system(prepare.c_str()) != 0) {
                std::fprintf(stderr, "pair: the preparation failed: %s\n", prepare.c_str());
                return 1;
            }
            Run one;
            if (!run_side(sides[k], one)) return 1;
            if (round >= 0) measured[k].push_back(one);
        }
    }
    std::printf("== %s   [%d rounds%s]\n", title.c_str(), rounds, cpu >= 0 ? (", processor " + std::to_string(cpu)).c_str() : "");
    double medians[2] = {0, 0}, peak[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        std::vector<double> wall, cpu_ms;
        for (const Run& r : measured[k]) {
            wall.push_back(r.wall_ms);
            cpu_ms.push_back(r.cpu_ms);
            peak[k] = std::max(peak[k], r.peak_mib);
        }
        medians[k] = median(wall);
        std::string text;
        for (const Command& c : sides[k]) text += (text.empty() ? "" : "; then ") + text_of(c);
        std::printf("  %-8s wall min %9.2f ms  median %9.2f ms  cpu %9.2f ms  peak %6.1f MiB   %s\n", k == 0 ? "floor" : "program",
                    *std::min_element(wall.begin(), wall.end()), medians[k], median(cpu_ms), peak[k], text.c_str());
    }
    // A command that only computes and writes to memory is on the processor
    // all its wall time: where its wall time is well over its CPU time,
    // another process held the processor, and the figures say so.
    for (int k = 0; k < 2; ++k) {
        std::vector<double> waited;
        for (const Run& r : measured[k]) waited.push_back(r.wall_ms / std::max(r.cpu_ms, 0.001));
        if (median(waited) > 1.15)
            std::printf("  note     the %s's wall time is %.2f times its CPU time: the processor was shared, or it waited\n",
                        k == 0 ? "floor" : "program", median(waited));
    }
    std::vector<double> ratios;
    for (std::size_t i = 0; i < measured[0].size(); ++i) ratios.push_back(measured[1][i].wall_ms / measured[0][i].wall_ms);
    const double ratio = median(ratios);
    const char* verdict = target <= 0 ? "-" : ratio <= target ? "ok" : "MISSED";
    std::printf("  ratio    %.2fx (rounds %.2f..%.2f)", ratio, *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
    if (target > 0) std::printf("  (target %gx)  %s", target, verdict);
    std::printf("\nRESULT\t%s\t%.3f\t%.3f\t%.3f\t%g\t%s\t%.1f\n", title.c_str(), medians[0], medians[1], ratio, target, verdict, peak[1]);
    return target > 0 && ratio > target ? 3 : 0;
}
