#pragma once

// Helpers of the tests: temporary folders, running the built programs, the
// warning log, in-memory keymaps.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/log.h"
#include "mapsmith/keymapparser.h"
#include "testing/keymapparser_peer.h"

namespace testutil {

// A fresh directory under the system's temporary directory, removed with
// everything in it at the end of its scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    // Writes `content` to `relative` inside the directory, creating parent
    // folders; returns the full path.
    std::string write(const std::string& relative, std::string_view content) const;
    std::string mkdir(const std::string& relative) const;
    std::string file(const std::string& relative) const { return m_path + "/" + relative; }

private:
    std::string m_path;
};

std::string readFile(const std::string& path);
bool fileExists(const std::string& path);

struct RunResult {
    int status = -1; // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
    // Peak resident set of the child in KiB, as the system reports it when the
    // child is reaped. The child starts as a copy of this process, so the
    // figure is never below what this process holds when it starts the child.
    long peakRssKiB = 0;
};

// Runs the built mapsmith program with `args`, in `cwd` when it is not empty.
// With MAPSMITH_TEST_VIA_LAUNCHER=1 in the environment it starts
// libmapsmith.so through mapsmith_launcher instead, as the platform would.
// The child gets /dev/null as stdin and no open file besides its three
// standard streams.
RunResult runProgram(const std::vector<std::string>& args, const std::string& cwd = "");
// Runs the built vmapdump program with `args`, in `cwd` when it is not empty.
RunResult runVmapdump(const std::vector<std::string>& args, const std::string& cwd = "");
// Runs a program built for the machine the tests are built for: through the
// build's emulator when they were cross-compiled.
RunResult runBuiltProgram(const std::vector<std::string>& argv, const std::string& cwd = "");
// Runs any program (argv[0] searched on PATH).
RunResult runCommand(const std::vector<std::string>& argv, const std::string& cwd = "");

// Collects the warnings of the diagnostic log while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    const std::vector<std::string>& lines() const { return m_lines; }

private:
    std::vector<std::string> m_lines;
    Vyro::LogSink m_previous;
};

// One warning of the keymap reader as the log holds it, without a line end:
// "Warning: keymap file '<file>', line <line>: <text>". The program writes
// the same line to stderr, followed by a line feed.
std::string warn(std::string_view file, int line, std::string_view text);

// Writes `text` to a file named `name` in `dir` and parses it with `p`.
bool parseText(KeymapParser& p, const TempDir& dir, std::string_view text,
               const std::string& name = "test.kmap");

// The bytes of a vmap file as written by generateVmap.
std::string vmapBytes(const KeymapParser& p, const TempDir& dir);

// Turns a list of byte values into a string.
std::string bytes(std::initializer_list<int> values);

} // namespace testutil
