// Times commands in interleaved rounds: each round starts every command once,
// in turn, and waits for it, so that a change in the machine's speed weighs on
// all of them alike. Prints each command's median and quartiles of wall time.
//
//   mapsmith_interleave ROUNDS 'cmd arg...' 'cmd arg...' ...
//
// Arguments of a command are split at spaces (no quoting). Output of the
// commands goes to /dev/null. Used by hand, beside bench/run.sh, to compare
// mapsmith with the empty-main floor on a noisy machine.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Command {
    std::string text;
    std::vector<std::string> args;
    std::vector<double> micros;
};

bool runOnce(Command& c, const posix_spawn_file_actions_t& quiet, bool record) {
    std::vector<char*> argv;
    for (std::string& a : c.args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return false;
    const auto end = std::chrono::steady_clock::now();
    if (record)
        c.micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    return true;
}

double at(const std::vector<double>& sorted, double q) {
    return sorted[static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1) + 0.5)];
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s ROUNDS 'command arg...' ...\n", argv[0]);
        return 2;
    }
    const int rounds = std::atoi(argv[1]);
    if (rounds < 1) {
        std::fprintf(stderr, "%s: ROUNDS must be at least 1\n", argv[0]);
        return 2;
    }
    std::vector<Command> commands;
    for (int i = 2; i < argc; ++i) {
        Command c;
        c.text = argv[i];
        std::istringstream words(c.text);
        for (std::string w; words >> w;)
            c.args.push_back(w);
        if (c.args.empty()) {
            std::fprintf(stderr, "%s: empty command\n", argv[0]);
            return 2;
        }
        commands.push_back(std::move(c));
    }
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // A few rounds first, unrecorded, to bring everything into the caches.
    const int warmup = std::min(rounds, 20);
    for (int r = -warmup; r < rounds; ++r) {
        for (Command& c : commands) {
            if (!runOnce(c, quiet, r >= 0)) {
                std::fprintf(stderr, "%s: could not run: %s\n", argv[0], c.text.c_str());
                return 1;
            }
        }
    }
    std::printf("%10s %10s %10s  %s\n", "median us", "p25 us", "p75 us", "command");
    for (Command& c : commands) {
        std::sort(c.micros.begin(), c.micros.end());
        std::printf("%10.0f %10.0f %10.0f  %s\n", at(c.micros, 0.5), at(c.micros, 0.25),
                    at(c.micros, 0.75), c.text.c_str());
    }
    if (commands.size() >= 2) {
        std::printf("median of the first / median of the second: %.2fx\n",
                    at(commands[0].micros, 0.5) / at(commands[1].micros, 0.5));
    }
    return 0;
}
