#include "test_util.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "framework/file.h"

extern char** environ;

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

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Files this process has open do not leak into the child, so that what
    // the child has open is its own doing.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif

    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    RunResult result;
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        int wstatus = 0;
        struct rusage usage {};
        ::wait4(pid, &wstatus, 0, &usage);
        result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
        result.peakRssKiB = usage.ru_maxrss;
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
}

RunResult runProgram(const std::vector<std::string>& args, const std::string& cwd) {
    std::vector<std::string> argv{MAPSMITH_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return runCommand(argv, cwd);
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

std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (const int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

} // namespace testutil
