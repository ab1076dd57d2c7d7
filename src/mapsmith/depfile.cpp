// Dependency files: the Make rule that names the files a conversion read, and
// writing it so that it replaces an older one in one step.

#include "mapsmith/depfile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "framework/file.h"

namespace {

bool appendEscaped(std::string_view name, std::string& text) {
    for (const char c : name) {
        switch (c) {
        case '\n':
        case '\r':
            return false;
        case ' ':
            text += "\\ ";
            break;
        case '#':
            text += "\\#";
            break;
        case '$':
            text += "$$";
            break;
        default:
            text += c;
        }
    }
    return true;
}

// The permissions of a file created the ordinary way: mkstemp() makes it
// readable by its owner only.
mode_t createdFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

} // namespace

bool formatDepfile(std::string_view target, const std::vector<std::string>& files,
                   std::string& text) {
    text.clear();
    if (!appendEscaped(target, text))
        return false;
    text += ':';
    for (std::size_t i = 0; i < files.size(); ++i) {
        text += i == 0 ? " " : " \\\n ";
        if (!appendEscaped(files[i], text))
            return false;
    }
    text += '\n';
    return true;
}

bool writeDepfile(const std::string& path, std::string_view text) {
    if (path.find('\0') != std::string::npos)
        return false;
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return false;
    bool ok = Vyro::writeAll(fd, text) && ::fchmod(fd, createdFileMode()) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && std::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok)
        ::unlink(temporary.c_str());
    return ok;
}
