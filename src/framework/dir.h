#pragma once

// Directory paths as the include search uses them.

#include <string>
#include <string_view>

namespace Vyro {

// A directory path, handled lexically: paths are byte strings and are never
// resolved through symbolic links.
class Dir {
public:
    explicit Dir(std::string path) : m_path(std::move(path)) {}

    // The directory part of a file name: everything before its last '/'
    // ("/" for a file in the root), or "." for a name without '/'.
    static Dir containing(std::string_view fileName);
    // The absolute path of the process's working directory ("." if the system
    // cannot tell it).
    static Dir current();

    // Goes up one level lexically. Fails, leaving the path unchanged, at the
    // root or when the result is not an existing directory.
    bool cdUp();
    // Enters the child directory `name`; fails, leaving the path unchanged,
    // when it is not an existing directory.
    bool cd(std::string_view name);

    // The path of `name` inside this directory: the directory, one '/' and the
    // name.
    std::string filePath(std::string_view name) const;

    const std::string& path() const { return m_path; }

    static bool isDirectory(const std::string& path);
    // Drops "." components and cancels a component against a following "..";
    // leading ".." components of a relative path stay. An empty result is ".".
    // Fails when an absolute path would go above the root.
    static bool normalise(std::string_view path, std::string& out);

private:
    std::string m_path;
};

} // namespace Vyro
