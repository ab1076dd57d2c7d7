#pragma once

// Helpers of the hostile-input and limits tests: a record of every file in a
// tree, runs that prove that no file but the output was touched, clean
// reference conversions to compare against, and the fixed texts of messages.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "test_util.h"

#if defined(__SANITIZE_ADDRESS__)
#define MAPSMITH_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MAPSMITH_UNDER_ASAN 1
#endif
#endif
#ifndef MAPSMITH_UNDER_ASAN
#define MAPSMITH_UNDER_ASAN 0
#endif

namespace hostile {

// A warning as the program writes it to stderr: with its line end.
inline std::string warn(std::string_view file, int line, std::string_view text) {
    return testutil::warn(file, line, text) + "\n";
}

inline std::string summary(int warnings) {
    return "\nParsing the specified keymap(s) produced " + std::to_string(warnings) +
           " warning(s).\nYour generated vmap might not be complete.\n";
}

// What a run could change about one entry of a tree. Directories are recorded
// without their times: creating the output changes its directory's.
struct Entry {
    char kind = '?'; // 'f' file, 'd' directory, 'l' symbolic link, '?' other
    std::uint64_t size = 0;
    std::uint64_t hash = 0; // of the bytes
    std::int64_t mtimeNs = 0;
    std::string target; // of a link
    bool operator==(const Entry&) const = default;
};

inline void PrintTo(const Entry& e, std::ostream* os) {
    *os << e.kind << " size " << e.size << " hash " << e.hash << " mtime " << e.mtimeNs
        << (e.target.empty() ? "" : " -> " + e.target);
}

using Tree = std::map<std::string, Entry>;

// Hashes chunk by chunk with the standard library's string hash, which is
// fast even in an unoptimised build.
inline std::uint64_t hashFile(const std::string& path, std::uint64_t& size) {
    std::ifstream in(path, std::ios::binary);
    std::uint64_t h = 0;
    size = 0;
    std::vector<char> buf(1 << 16);
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        const auto n = static_cast<std::size_t>(in.gcount());
        h = h * 1099511628211ull + std::hash<std::string_view>{}(std::string_view(buf.data(), n));
        size += n;
    }
    return h;
}

// Every entry under `root` (links are recorded, not followed), by path
// relative to `root`.
inline Tree snapshot(const std::string& root) {
    namespace fs = std::filesystem;
    Tree tree;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        const std::string path = item.path().string();
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        Entry e;
        if (S_ISLNK(st.st_mode)) {
            e.kind = 'l';
            e.target = fs::read_symlink(item.path()).string();
        } else if (S_ISDIR(st.st_mode)) {
            e.kind = 'd';
        } else if (S_ISREG(st.st_mode)) {
            e.kind = 'f';
            e.hash = hashFile(path, e.size);
            e.mtimeNs =
                static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        }
        // Lexically: resolving the path would fail on a link that loops.
        tree[path.substr(root.size() + 1)] = e;
    }
    return tree;
}

// Moves the modification time of every file under `root` into the past, so
// that any write shows as a new time even where timestamps are coarse.
inline void ageTree(const std::string& root) {
    const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    for (const auto& item : std::filesystem::recursive_directory_iterator(root))
        ::utimensat(AT_FDCWD, item.path().c_str(), past, AT_SYMLINK_NOFOLLOW);
}

// Runs mapsmith in `cwd` (the temporary directory when empty) and expects
// every entry under the temporary directory, bytes and modification time, to
// be as before, and nothing new, apart from the paths in `mayChange`. Nothing
// may ever be written to standard output.
inline testutil::RunResult runGuarded(const testutil::TempDir& dir,
                                      const std::vector<std::string>& args,
                                      const std::set<std::string>& mayChange = {},
                                      const std::string& cwd = "") {
    ageTree(dir.path());
    Tree before = snapshot(dir.path());
    testutil::RunResult r = testutil::runProgram(args, cwd.empty() ? dir.path() : cwd);
    Tree after = snapshot(dir.path());
    for (const std::string& path : mayChange) {
        before.erase(path);
        after.erase(path);
    }
    for (const auto& [path, entry] : before) {
        const auto it = after.find(path);
        if (it == after.end())
            ADD_FAILURE() << "the run removed " << path;
        else
            EXPECT_EQ(it->second, entry) << "the run changed " << path;
    }
    for (const auto& [path, entry] : after) {
        if (before.count(path) == 0)
            ADD_FAILURE() << "the run created " << path;
    }
    EXPECT_EQ(r.out, "") << "stdout";
    return r;
}

// The output of a clean run on `kmap`, to compare a hostile run against.
inline std::string convert(const std::string& kmap, bool header = false) {
    const testutil::TempDir dir;
    dir.write("ref.kmap", kmap);
    std::vector<std::string> args;
    if (header)
        args.push_back("--header");
    args.insert(args.end(), {"ref.kmap", "ref.out"});
    const testutil::RunResult r = testutil::runProgram(args, dir.path());
    EXPECT_EQ(r.status, 0) << "reference keymap:\n" << kmap;
    EXPECT_EQ(r.err, "") << "reference keymap:\n" << kmap;
    return testutil::readFile(dir.file("ref.out"));
}

} // namespace hostile
