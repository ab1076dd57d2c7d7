// Helpers of the tests: temporary folders, running the built programs,
// capturing the warning log.

#include "test_util.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "framework/file.h"

namespace testutil {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "mapsmith-test-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr)
        std::abort();
    m_path = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string TempDir::write(const std::string& relative, std::string_view content) const {
    const std::filesystem::path full = std::filesystem::path(m_path) / relative;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return full.string();
}

std::string TempDir::mkdir(const std::string& relative) const {
    const std::filesystem::path full = std::filesystem::path(m_path) / relative;
    std::filesystem::create_directories(full);
    return full.string();
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

RunResult runCommand(const std::vector<std::string>& argv, const std::string& cwd) {
    const TempDir capture;
    const std::string outPath = capture.file("stdout");
    const std::string errPath = capture.file("stderr");

    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // fork, not posix_spawn: a vfork-style child is charged with this
    // process's peak memory so far, a forked one only with what this process
    // holds at the moment.
    RunResult result;
#if defined(__GLIBC__)
    // Memory this process freed but kept would be charged to the child too.
    ::malloc_trim(0);
#endif
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
            ::dup2(err, 2) < 0)
            ::_exit(127);
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0)
            ::_exit(127);
        // Files this process has open do not leak into the child, so that
        // what the child has open is its own doing.
        ::close_range(3, ~0U, 0);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    if (pid > 0) {
        int wstatus = 0;
        struct rusage usage {};
        while (::wait4(pid, &wstatus, 0, &usage) < 0 && errno == EINTR) {
        }
        result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
        result.peakRssKiB = usage.ru_maxrss;
    }
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
}

RunResult runBuiltProgram(const std::vector<std::string>& argv, const std::string& cwd) {
    // The build's emulator command (none unless the tests were cross-compiled):
    // a binary of the emulated machine cannot be started directly, not even
    // from a test that itself runs emulated.
    std::vector<std::string> command{MAPSMITH_EMULATOR};
    command.insert(command.end(), argv.begin(), argv.end());
    return runCommand(command, cwd);
}

RunResult runProgram(const std::vector<std::string>& args, const std::string& cwd) {
    std::vector<std::string> argv;
    const char* viaLauncher = std::getenv("MAPSMITH_TEST_VIA_LAUNCHER");
    if (viaLauncher != nullptr && std::string_view(viaLauncher) == "1") {
#ifdef MAPSMITH_LAUNCHER
        argv = {MAPSMITH_LAUNCHER, MAPSMITH_SHARED_OBJECT};
#else
        RunResult r;
        r.err = "MAPSMITH_TEST_VIA_LAUNCHER=1, but libmapsmith.so was not built "
                "(configure with -DMAPSMITH_SHARED_MAIN=ON)";
        return r;
#endif
    } else {
        argv = {MAPSMITH_BINARY};
    }
    argv.insert(argv.end(), args.begin(), args.end());
    return runBuiltProgram(argv, cwd);
}

RunResult runVmapdump(const std::vector<std::string>& args, const std::string& cwd) {
    std::vector<std::string> argv{VMAPDUMP_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return runBuiltProgram(argv, cwd);
}

LogCapture::LogCapture() {
    m_previous = Vyro::setLogSink([this](std::string_view line) { m_lines.emplace_back(line); });
}

LogCapture::~LogCapture() {
    Vyro::setLogSink(std::move(m_previous));
}

bool parseText(KeymapParser& p, const TempDir& dir, std::string_view text,
               const std::string& name) {
    Vyro::File f(dir.write(name, text));
    if (!f.openRead())
        return false;
    return p.parseKmap(f);
}

std::string vmapBytes(const KeymapParser& p, const TempDir& dir) {
    const std::string path = dir.file("out.vmap");
    {
        Vyro::File f(path);
        if (!f.openWrite() || !p.generateVmap(f))
            return "<write failed>";
    }
    return readFile(path);
}

std::string warn(std::string_view file, int line, std::string_view text) {
    return "Warning: keymap file '" + std::string(file) + "', line " + std::to_string(line) + ": " +
           std::string(text);
}

std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (const int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

} // namespace testutil
