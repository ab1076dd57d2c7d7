// Directory paths: normalising, the directory of a file, moving up and into
// folders that exist.

#include "framework/dir.h"

#include <climits>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Vyro {

Dir Dir::containing(std::string_view fileName) {
    const std::size_t slash = fileName.rfind('/');
    if (slash == std::string_view::npos)
        return Dir(".");
    // The substring before this slash is empty, so the root is named outright.
    if (slash == 0)
        return Dir("/");
    return Dir(std::string(fileName.substr(0, slash)));
}

Dir Dir::current() {
    std::string buf(PATH_MAX, '\0');
    for (;;) {
        if (::getcwd(buf.data(), buf.size()) != nullptr) {
            // getcwd() ends the path with a NUL; the unused rest of the buffer is cut off there.
            buf.resize(std::char_traits<char>::length(buf.c_str()));
            return Dir(std::move(buf));
        }
        // ERANGE means the buffer was too small for the path, so it is doubled and the call
        // repeated; any other error ends the search.
        if (errno != ERANGE)
            return Dir(".");
        buf.resize(buf.size() * 2);
    }
}

bool Dir::isDirectory(const std::string& path) {
    struct stat st {};
    // stat() follows symbolic links, so a link to a directory counts as one.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// `out` is written only on success. The parts are views into `path` until they are joined.
bool Dir::normalise(std::string_view path, std::string& out) {
    const bool absolute = !path.empty() && path.front() == '/';
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            // Only a real name can be cancelled: "a/../.." becomes "..", and "../.." keeps both
            // components because the last part kept is itself "..".
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
                continue;
            }
            if (absolute)
                return false;
        }
        parts.push_back(part);
    }
    std::string result;
    result.reserve(path.size() + 1);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (absolute || i > 0)
            result.push_back('/');
        result.append(parts[i].data(), parts[i].size());
    }
    if (absolute && parts.empty())
        result.push_back('/');
    if (result.empty())
        result.push_back('.');
    out = std::move(result);
    return true;
}

bool Dir::cdUp() {
    std::string up;
    // The appended ".." cancels the last name, so "/a/b" gives "/a", while "." gives ".." and ".."
    // gives "../..". At the root normalise() fails. Working in `up` keeps m_path intact until both
    // checks pass.
    if (!normalise(m_path + "/..", up) || !isDirectory(up))
        return false;
    m_path = std::move(up);
    return true;
}

bool Dir::cd(std::string_view name) {
    const std::string child = filePath(name);
    if (!isDirectory(child))
        return false;
    // The path is stored as joined, without normalising, so "." or ".." in `name` stays in it
    // until cdUp() next rewrites the path.
    m_path = child;
    return true;
}

std::string Dir::filePath(std::string_view name) const {
    std::string result = m_path;
    // The root already ends in '/', so "/" and "a" give "/a", not "//a".
    if (result.empty() || result.back() != '/')
        result += '/';
    result += name;
    return result;
}

} // namespace Vyro
