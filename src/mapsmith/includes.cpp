// The "include" directive: completing the name, the search path, and reading
// each candidate with a nested parse.

#include <algorithm>
#include <climits>
#include <iterator>
#include <memory>
#include <string>

#include "framework/dir.h"
#include "framework/file.h"
#include "mapsmith/keymapparser.h"
#include "mapsmith/warnings.h"

namespace {

// The longest path the system opens.
constexpr std::size_t MaxPathLength = PATH_MAX;

// Where loadkeys looks for an include after the directories near the keymap:
// the include folders of the keymap tree it was installed with (kbd's data
// directory on Debian, which console-data fills).
constexpr const char* LoadkeysIncludeDirs[] = {
    "/usr/share/keymaps/include",
    "/usr/share/keymaps/i386/include",
    "/usr/share/keymaps/mac/include",
};

bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The candidate at `path` opened for reading or, when that fails, the same
// path with ".gz" in its place, as distributions install fragments
// compressed; null when neither opens.
std::unique_ptr<Vyro::File> openCandidate(const std::string& path) {
    auto f = std::make_unique<Vyro::File>(path);
    if (f->openRead())
        return f;
    f = std::make_unique<Vyro::File>(path + ".gz");
    if (f->openRead())
        return f;
    return nullptr;
}

} // namespace

void KeymapParser::parseIncludeLine(FileState& st, const Tokens& tokens) {
    if (tokens.size() != 2) {
        warning(st, ReaderWarning::IncludeArguments);
        return;
    }
    // No file has a name this long, so there is nothing to look for; the
    // name is not copied into path after path either.
    if (tokens[1].size() > MaxPathLength) {
        warning(st, ReaderWarning::IncludeNotFound);
        return;
    }
    std::string incname(tokens[1]);
    // loadkeys also takes a name that says it is compressed as it is.
    if (!endsWith(incname, ".kmap") && !endsWith(incname, ".inc") &&
        !(m_loadkeys && endsWith(incname, ".gz")))
        incname += ".inc";

    bool found = false;
    if (!incname.empty() && incname.front() == '/') {
        // An absolute name names one file, whatever directory it is looked in.
        readInclude(st, incname, found);
    } else {
        Vyro::Dir d = Vyro::Dir::containing(st.file.name());
        std::vector<std::string> searchpath;
        searchpath.push_back(d.path());
        if (d.cdUp()) {
            Vyro::Dir include = d;
            if (include.cd("include"))
                searchpath.push_back(include.path());
            // loadkeys also looks one level further up: a keymap of
            // i386/qwerty/ finds the fragments of the keymap root's include/.
            if (m_loadkeys && d.cdUp() && d.cd("include"))
                searchpath.push_back(d.path());
        }
        searchpath.push_back(Vyro::Dir::current().path());
        // ... and last in the directories of its own data, wherever the
        // keymap lies: mac/mac-dvorak.kmap includes a fragment that only
        // i386/include/ holds.
        if (m_loadkeys)
            searchpath.insert(searchpath.end(), std::begin(LoadkeysIncludeDirs),
                              std::end(LoadkeysIncludeDirs));
        for (const std::string& path : searchpath) {
            readInclude(st, Vyro::Dir(path).filePath(incname), found);
            // loadkeys reads the first file it finds, once.
            if (found && m_loadkeys)
                break;
        }
    }
    if (!found)
        warning(st, ReaderWarning::IncludeNotFound);
    // The included file may have declared keymaps, which count here too.
    if (m_loadkeys)
        loadkeysColumns(st);
}

void KeymapParser::readInclude(FileState& st, const std::string& path, bool& found) {
    // Every candidate counts against the bound, whether it is read, refused as
    // a cycle or missing: each costs file-system calls, and a few fragments
    // that each include themselves hundreds of times, read over and over
    // through a fan-out of includes, would otherwise make a few kilobytes of
    // input cost millions of them. Once the bound is reached no file is read
    // any more, so only the lines left in the files being read remain.
    const bool withinBound = m_include_reads < MaxIncludeReads;
    if (withinBound)
        ++m_include_reads;

    const std::unique_ptr<Vyro::File> f2 = openCandidate(path);
    if (!f2)
        return; // missing, unreadable or a directory: passed over
    found = true;

    Vyro::FileId id;
    const bool known = f2->identity(id);
    if (known && std::find(m_reading.begin(), m_reading.end(), id) != m_reading.end()) {
        warning(st, ReaderWarning::IncludeRecursive);
        return;
    }
    if (known && m_output && id == *m_output) {
        warning(st, ReaderWarning::IncludeIsOutput);
        m_reads_output = true;
        return;
    }
    if (!withinBound) {
        warning(st, ReaderWarning::IncludeTooMany);
        return;
    }
    // A build system reads this list to know when to convert again; it names
    // the file as opened, ".gz" included.
    if (m_includes_seen.insert(f2->name()).second)
        m_includes_read.push_back(f2->name());
    if (!parseKmap(*f2))
        warning(st, ReaderWarning::IncludeNotParsed);
}
