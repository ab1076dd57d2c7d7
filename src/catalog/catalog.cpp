// The catalog run: listing the layouts, converting them on worker threads
// (each with its own libxkbcommon context and keymap reader), writing what
// changed, then the index and the gallery.

#include "catalog/catalog.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <set>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Turns XKB layouts and console keymaps into a folder of .kmap, .vmap and .svg files, with a JSON
// index and an HTML page over them. runCatalog fills a vector of entries first; workers then draw
// indices from an atomic counter in Shared, so one thread at a time owns an entry and the vector
// must not grow by then. Both kinds of source meet in KeymapParser, whose tables finish writes
// out. A layout that cannot be converted is noted in its entry and the run goes on, while an
// output file that cannot be written stops the run. The index comes last, after the workers are
// joined.
extern char** environ;

#include "catalog/gallery.h"
#include "catalog/rulesxml.h"
#include "catalog/text.h"
#include "framework/file.h"
#include "framework/keys.h"
#include "framework/log.h"
#include "mapsmith/keymapparser.h"
#include "mapsmith/vmapformat.h"
#include "vmapdump/keyboardgeometry.h"
#include "vmapdump/kmapwriter.h"
#include "vmapdump/svgwriter.h"
#include "xkb2kmap/converter.h"

namespace Catalog {

namespace {

using VyroKeyboardMap::Composing;
using VyroKeyboardMap::Mapping;

// One layout of the catalog: what names it, then what its conversion gave.
struct Entry {
    // Decides in the worker between convertXkb and convertConsole. An XKB entry has layout and
    // variant filled in, a console entry has path instead.
    bool xkb = false;
    std::string id;   // the files' path without suffix, relative to the output
    std::string name; // "de(nodeadkeys)", or the keymap's path below the keymaps folder
    std::string layout, variant;
    std::string description, shortDescription, source;
    std::vector<std::string> languages, countries;
    std::string path; // a console keymap's file

    // Stays false until the reader has accepted the keymap. indexJson sorts by it: entries with ok
    // go to "layouts", the others to "failed" with their problem text.
    bool ok = false;
    std::string problem;
    std::size_t mappings = 0, composeRules = 0, vmapBytes = 0;
    std::string sha256;
    // One group is the plain case, so a console keymap, which never sets this, shows as 0 other
    // groups in the index.
    int leftOutSymbols = 0, leftOutComposeRules = 0, groups = 1;
    std::vector<std::string> leftOutNames, warnings;
    std::string typing; // JSON members: what it types and how
};

// Reader warnings of the thread's current conversion; the log sink is one
// for the process, so it hands each message to the thread that logged it.
thread_local std::vector<std::string>* t_warnings = nullptr;

// Returns false when the file cannot be opened or a read fails. On failure `data` may hold part of
// the file or its old contents, so callers use it only after true.
bool readFile(const std::string& path, std::string& data) {
    Vyro::File f(path);
    if (!f.openRead())
        return false;
    data.clear();
    while (!f.atEnd()) {
        if (!f.read(data, 1 << 20))
            return false;
    }
    return !f.hasError();
}

// Writes `data` to `path` unless the file already holds exactly these
// bytes; a new file replaces the old one at once (written beside it, then
// renamed), so a reader never sees half of it.
bool writeIfChanged(const std::string& path, std::string_view data, Summary& counts,
                    std::mutex& countsLock, std::string& problem) {
    std::string old;
    struct stat st;
    // The size is compared first because it is cheap: a file of another length is rewritten
    // without being read. Only when the sizes agree are the bytes loaded and compared.
    if (::stat(path.c_str(), &st) == 0 && static_cast<std::size_t>(st.st_size) == data.size() &&
        readFile(path, old) && old == data) {
        // The counts are shared by the workers. The lock is taken for the increment alone, not
        // during the file work, so workers do not wait for each other's disk access.
        std::lock_guard lock(countsLock);
        ++counts.unchanged;
        return true;
    }
    // The temporary file lies in the target's own folder because rename can only replace a file
    // within one file system. mkstemp fills in the six X characters in place.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        problem = "cannot write '" + path + "': " + std::strerror(errno);
        return false;
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // mkstemp creates a file that only its owner can read, so the usual creation mode is applied
    // by hand: a mask of 022 turns 0666 into 0644.
    bool ok = ::fchmod(fd, 0666 & ~mask) == 0 && Vyro::writeAll(fd, data);
    // close stands on the left so that it runs even after a failed write; otherwise the descriptor
    // would leak. Its own failure counts too, since some file systems report a write error only
    // there.
    ok = ::close(fd) == 0 && ok;
    // Reached only when all bytes were written and closed, so an incomplete file never takes the
    // place of the old one.
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        problem = "cannot write '" + path + "': " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    std::lock_guard lock(countsLock);
    ++counts.written;
    return true;
}

// Makes the folders of `path` below `root` (which exists).
bool makeParents(const std::string& root, const std::string& relative, std::string& problem) {
    std::size_t slash = 0;
    // Each slash ends one folder, and what follows the last slash is the file's stem, for which no
    // folder is made. "console/i386/us" makes "console", then "console/i386". The outer folder has
    // to come first, as mkdir makes one level at a time.
    while ((slash = relative.find('/', slash)) != std::string::npos) {
        const std::string dir = root + "/" + relative.substr(0, slash);
        // Many entries share their folders, so one that exists already is the normal case and not
        // an error.
        if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
            problem = "cannot make the folder '" + dir + "': " + std::strerror(errno);
            return false;
        }
        ++slash;
    }
    return true;
}

// The vmap file's bytes, as mapsmith writes them.
std::string vmapBytes(const KeymapParser& p) {
    // The buffer gets its exact final size up front, since the encoders write through a bare
    // pointer. The sizes used here and the steps of `at` below have to agree, or a record would
    // land outside the string.
    std::string out(Vmap::HeaderSize + Vmap::MappingSize * p.keymap().size() +
                        Vmap::ComposingSize * p.keycompose().size(),
                    '\0');
    char* at = out.data();
    Vmap::encodeHeader(at, static_cast<std::uint32_t>(p.keymap().size()),
                       static_cast<std::uint32_t>(p.keycompose().size()));
    at += Vmap::HeaderSize;
    // Mappings come before compose rules, in table order, matching the order of the two counts
    // given to encodeHeader.
    for (const Mapping& m : p.keymap()) {
        Vmap::encode(at, m);
        at += Vmap::MappingSize;
    }
    for (const Composing& c : p.keycompose()) {
        Vmap::encode(at, c);
        at += Vmap::ComposingSize;
    }
    return out;
}

// What a worker needs for the writers that write to a file: a scratch file
// of its own in the output folder, read back into memory.
class Scratch {
public:
    // The path must belong to one worker alone; worker builds it from its index, so two renders
    // never share a file.
    explicit Scratch(std::string path) : m_path(std::move(path)) {}
    // Removes the file on every way out of the worker, including the early return after a fatal
    // problem.
    ~Scratch() { ::unlink(m_path.c_str()); }

    // Runs `write` on the freshly opened file and loads the result into `out`. It can be called
    // again and again, as each call writes the same path anew; false means that opening, writing
    // or reading back failed.
    template <typename Write> bool render(Write write, std::string& out) {
        Vyro::File f(m_path);
        if (!f.openWrite(true) || !write(f))
            return false;
        // Closed before readFile opens the same path a second time, so that what is read back is
        // the finished file.
        f.close();
        return readFile(m_path, out);
    }

private:
    std::string m_path;
};

// The character of a record in the states 0 to 3 that a key types by
// itself; 0 for none (a modifier, a function key, a control character).
std::uint16_t typedCharacter(const Mapping& m) {
    using namespace VyroKeyboardMap;
    // Control characters are dropped on both sides of ASCII: 0x1B and 0x85 give 0, while 0x20, the
    // space, counts as typed. 0xFFFF is a Unicode noncharacter and never text.
    if ((m.flags & (IsDead | IsModifier | IsSystem)) != 0 || m.unicode < 0x20 ||
        (m.unicode >= 0x7F && m.unicode <= 0x9F) || m.unicode == 0xFFFF)
        return 0;
    return m.unicode;
}

// How hard a key and state are to reach: fewer modifiers first, a key of
// the main block with Shift before the keypad, keys that the picture shows
// before others.
int effort(const Mapping& m) {
    // With the states up to 3 that typingJson lets through, two modifiers cost 8 and the keypad 6,
    // at most 14 together. That stays below the 16 for a key without a place in the picture, so
    // such a key wins only when no drawn key types the character.
    int cost = 0;
    // Counts the set bits, 4 for each: state 1 costs 4, which beats an unmodified keypad key at 6,
    // while state 3 costs 8 and loses to it.
    for (std::uint8_t bits = m.modifiers; bits != 0; bits >>= 1)
        cost += (bits & 1) * 4;
    if ((m.vyrocode & Vyro::KeypadModifier) != 0)
        cost += 6;
    if (Vmap::findKeyPlace(m.keycode) == nullptr)
        cost += 16;
    return cost;
}

// Writes a JSON array without spaces: {97, 30, 0} becomes [97,30,0].
void appendNumbers(std::string& out, std::initializer_list<long> numbers) {
    out += '[';
    bool first = true;
    for (long n : numbers) {
        if (!first)
            out += ',';
        first = false;
        out += std::to_string(n);
    }
    out += ']';
}

// JSON members "types" (character, key code, modifier state: the easiest way
// to type each character), "dead" (dead key's character, key code, state),
// "multi" (the Compose key: key code, state) and "rules" (first, second,
// result) from the tables.
std::string typingJson(const std::vector<Mapping>& keymap,
                       const std::vector<Composing>& keycompose) {
    // Ordered maps give the output in character order, so equal tables always yield the same text
    // and writeIfChanged can find the index unchanged. The pointers lead into `keymap`, which
    // stays as it is during the call.
    std::map<std::uint16_t, const Mapping*> direct, dead;
    const Mapping* multi = nullptr;
    for (const Mapping& m : keymap) {
        // Records beyond the first four states are no candidates, so a character reachable only
        // through them is missing from "types".
        if (m.modifiers > 3)
            continue;
        // Keeps the cheapest record for a character. The comparison is strict, so of two records
        // with equal effort the earlier one in the table stays.
        auto better = [&](std::map<std::uint16_t, const Mapping*>& into, std::uint16_t c) {
            auto [it, inserted] = into.emplace(c, &m);
            if (!inserted && effort(m) < effort(*it->second))
                it->second = &m;
        };
        // The order matters: a record that types a character goes to `direct`, and only the rest
        // are tried as dead keys and then as the Compose key. A dead key without a character
        // cannot be listed by one and falls through.
        if (const std::uint16_t c = typedCharacter(m))
            better(direct, c);
        else if ((m.flags & VyroKeyboardMap::IsDead) != 0 && m.unicode != 0)
            better(dead, m.unicode);
        else if (m.vyrocode == Vyro::Key_Multi_key &&
                 (multi == nullptr || effort(m) < effort(*multi)))
            multi = &m;
    }
    // The text has no enclosing braces and no leading comma, because indexJson pastes it into an
    // object that is already open.
    std::string out = "\"types\":[";
    bool first = true;
    for (const auto& [c, m] : direct) {
        out += first ? "" : ",";
        first = false;
        appendNumbers(out, {c, m->keycode, m->modifiers});
    }
    out += "],\"dead\":[";
    first = true;
    for (const auto& [c, m] : dead) {
        out += first ? "" : ",";
        first = false;
        appendNumbers(out, {c, m->keycode, m->modifiers});
    }
    out += "]";
    // The member is left out when no state up to 3 holds a Compose key, so readers of the index
    // must not count on it.
    if (multi != nullptr) {
        out += ",\"multi\":";
        appendNumbers(out, {multi->keycode, multi->modifiers});
    }
    out += ",\"rules\":[";
    first = true;
    for (const Composing& c : keycompose) {
        out += first ? "" : ",";
        first = false;
        appendNumbers(out, {c.first, c.second, c.result});
    }
    out += "]";
    return out;
}

// What the workers share. An entry needs no lock, since `next` gives out each index once. The
// mutex is not recursive and writeIfChanged takes it itself, so it must not be held when finish or
// writeIfChanged is called.
struct Shared {
    Shared(const Options& o, std::vector<Entry>& e) : options(o), entries(e) {}
    const Options& options;
    std::vector<Entry>& entries;
    // The next index to hand out. Values past the end are harmless: each worker that draws one
    // simply stops.
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::mutex lock; // the counts, the progress line, the first fatal problem
    Summary summary;
    // Stays empty while the run is good; runCatalog takes any text here as failure of the whole
    // run.
    std::string fatal;
    bool tty = false;
};

void progress(Shared& shared, const Entry& entry) {
    // Counted before the option is looked at, and taken from the increment itself, so each number
    // up to the total belongs to exactly one call.
    const std::size_t done = ++shared.done;
    if (!shared.options.progress)
        return;
    std::lock_guard lock(shared.lock);
    const std::size_t total = shared.entries.size();
    // On a terminal one line is overwritten: \r goes back to its start and \033[K clears what a
    // longer name left behind. In a log file, 250 layouts give three lines instead, at 100, 200
    // and 250.
    if (shared.tty) {
        std::string name = displayText(entry.name).substr(0, 40);
        std::fprintf(stderr, "\rmapsmith-catalog: %zu/%zu %s\033[K", done, total, name.c_str());
        if (done == total)
            std::fputc('\n', stderr);
    } else if (done % 100 == 0 || done == total) {
        std::fprintf(stderr, "mapsmith-catalog: %zu/%zu layouts\n", done, total);
    }
}

// Writes the three files of a converted layout and fills in its index data.
bool finish(Shared& shared, Scratch& scratch, Entry& e, const KeymapParser& p,
            const std::string& origin, std::string& problem) {
    // The .kmap under the same base was already written by convertXkb or convertConsole; here the
    // .vmap and the picture are added.
    const std::string base = shared.options.outDir + "/" + e.id;
    const std::string vmap = vmapBytes(p);
    e.mappings = p.keymap().size();
    e.composeRules = p.keycompose().size();
    e.vmapBytes = vmap.size();
    // The hash covers the bytes in memory, the same ones that go to the .vmap file below, so it
    // holds whether that file is rewritten or found unchanged.
    e.sha256 = sha256Hex(vmap);
    e.typing = typingJson(p.keymap(), p.keycompose());
    std::string svg;
    if (!scratch.render(
            [&](Vyro::File& f) { return Vmap::writeSvg(f, origin, p.keymap(), p.keycompose()); },
            svg)) {
        problem = "cannot write the picture of " + origin;
        return false;
    }
    return writeIfChanged(base + ".vmap", vmap, shared.summary, shared.lock, problem) &&
           writeIfChanged(base + ".svg", svg, shared.summary, shared.lock, problem);
}

// The return value speaks for the run, not for the layout: false, with `problem` set, stops
// everything, while a layout that does not compile sets e.problem and returns true. convertConsole
// follows the same rule.
bool convertXkb(Shared& shared, Xkb2kmap::Converter& converter, Scratch& scratch, Entry& e,
                std::string& problem) {
    Xkb2kmap::Rmlvo names;
    names.layout = e.layout;
    names.variant = e.variant;
    std::string text;
    Xkb2kmap::Report report;
    Xkb2kmap::Failure failure = Xkb2kmap::Failure::None;
    std::string why;
    if (!converter.convert(names, text, report, failure, why)) {
        // Only the first line of the message is kept; without a line break find gives npos and
        // substr takes the whole text.
        e.problem = displayText(why.substr(0, why.find('\n')));
        if (e.problem.empty())
            e.problem = "libxkbcommon cannot compile it";
        return true;
    }
    e.leftOutSymbols = report.leftOutSymbols;
    e.leftOutNames = report.leftOutNames;
    e.leftOutComposeRules = report.leftOutComposeRules;
    e.groups = report.groups;
    const std::string kmapPath = shared.options.outDir + "/" + e.id + ".kmap";
    if (!writeIfChanged(kmapPath, text, shared.summary, shared.lock, problem))
        return false;
    // The keymap is read back from the file just written, so the .vmap and the picture come from
    // the very text that lies beside them.
    KeymapParser p;
    Vyro::File f(kmapPath);
    if (!f.openRead()) {
        problem = "cannot read '" + kmapPath + "' back";
        return false;
    }
    if (!p.parseKmap(f)) {
        e.problem = "the keymap reader gives no record";
        return true;
    }
    e.ok = true;
    return finish(shared, scratch, e, p, e.name, problem);
}

// Nothing is copied from the source file: it is parsed, and the .kmap is written anew from the
// tables. A file that cannot be read or gives no record is a problem of this entry alone.
bool convertConsole(Shared& shared, Scratch& scratch, Entry& e, std::string& problem) {
    KeymapParser p;
    Vyro::File f(e.path);
    f.decompressGzip();
    if (!f.openRead()) {
        e.problem = "cannot be read";
        return true;
    }
    if (!p.parseKmap(f)) {
        e.problem = "the keymap reader gives no record";
        return true;
    }
    const std::string origin = displayText(e.name);
    std::vector<std::string> unwritable;
    std::string text;
    if (!scratch.render(
            [&](Vyro::File& out) {
                return Vmap::writeKmap(out, origin, p.keymap(), p.keycompose(), unwritable);
            },
            text)) {
        problem = "cannot write the keymap text of " + origin;
        return false;
    }
    // These go straight into the entry, so they stand before the reader's warnings, which the
    // worker appends after the conversion.
    for (std::string& message : unwritable)
        e.warnings.push_back(std::move(message));
    e.ok = true;
    return writeIfChanged(shared.options.outDir + "/" + e.id + ".kmap", text, shared.summary,
                          shared.lock, problem) &&
           finish(shared, scratch, e, p, origin, problem);
}

// Converts entries until the counter runs out. Scratch file and converter live as long as the
// worker and serve all its entries.
void worker(Shared& shared, int index) {
    Scratch scratch(shared.options.outDir + "/.scratch-" + std::to_string(index));
    Xkb2kmap::Converter converter;
    bool configured = false;
    for (;;) {
        // Fetching and advancing are one atomic step, so two workers cannot draw the same index.
        const std::size_t i = shared.next++;
        if (i >= shared.entries.size())
            return;
        Entry& e = shared.entries[i];
        // Declared inside the loop, so each entry starts with an empty list and no warning carries
        // over to the next.
        std::vector<std::string> warnings;
        t_warnings = &warnings;
        std::string problem;
        bool ok = true;
        if (e.xkb) {
            // Done at the first XKB entry, so a worker that meets only console keymaps never needs
            // the XKB data. A failure here is fatal to the run.
            if (!configured) {
                Xkb2kmap::Settings settings;
                settings.xkbRoot = shared.options.xkbRoot;
                if (!shared.options.localeRoot.empty())
                    settings.localeRoot = shared.options.localeRoot;
                Xkb2kmap::Failure failure = Xkb2kmap::Failure::None;
                ok = converter.configure(settings, failure, problem);
                configured = ok;
            }
            ok = ok && convertXkb(shared, converter, scratch, e, problem);
        } else {
            ok = convertConsole(shared, scratch, e, problem);
        }
        // Cleared before the list goes out of scope, or the log sink would keep a pointer to a
        // destroyed vector.
        t_warnings = nullptr;
        for (std::string& w : warnings)
            e.warnings.push_back(displayText(w));
        if (!ok) {
            std::lock_guard lock(shared.lock);
            // Only the first problem is kept, as workers can fail at nearly the same time.
            if (shared.fatal.empty())
                shared.fatal = problem;
            // Moves the counter to the end, so the other workers finish the entry in hand and then
            // stop. The joins in runCatalog thus come back soon.
            shared.next = shared.entries.size();
            return;
        }
        progress(shared, e);
    }
}

// Every *.kmap and *.kmap.gz below `root`, as paths relative to it, sorted.
// Symbolic links to folders are not followed (no loops).
void findKeymaps(const std::string& root, const std::string& relative,
                 std::vector<std::string>& found, int depth) {
    // The root has depth 0, so folders up to 16 levels below it are read. Deeper ones are passed
    // over silently, as are folders that cannot be opened.
    if (depth > 16)
        return;
    DIR* dir = ::opendir((relative.empty() ? root : root + "/" + relative).c_str());
    if (dir == nullptr)
        return;
    // The names are collected and the folder closed before descending, so only one folder is open
    // at a time however deep the tree is.
    std::vector<std::string> names;
    while (const dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    // readdir gives no fixed order. Sorting makes runs repeatable and puts "x.kmap" ahead of
    // "x.kmap.gz", which lets addConsoleEntries prefer the uncompressed file.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string rel = relative.empty() ? name : relative + "/" + name;
        struct stat st;
        // lstat looks at a link itself, so a link to a folder is not taken for one. A link whose
        // own name ends in a keymap suffix is still listed.
        if (::lstat((root + "/" + rel).c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            // The length checks in the next branch refuse a name that is nothing but the suffix,
            // which would leave an empty layout name.
            findKeymaps(root, rel, found, depth + 1);
        } else if ((name.size() > 5 && name.ends_with(".kmap")) ||
                   (name.size() > 8 && name.ends_with(".kmap.gz"))) {
            found.push_back(rel);
        }
    }
}

void addConsoleEntries(const Options& options, std::vector<Entry>& entries) {
    std::vector<std::string> found;
    findKeymaps(options.keymapsRoot, "", found, 0);
    std::set<std::string> ids;
    for (const std::string& rel : found) {
        Entry e;
        e.path = options.keymapsRoot + "/" + rel;
        // Cuts ".kmap.gz" (8 characters) or ".kmap" (5): "i386/us.kmap.gz" becomes "i386/us".
        e.name = rel.substr(0, rel.ends_with(".gz") ? rel.size() - 8 : rel.size() - 5);
        std::string id = "console";
        std::size_t begin = 0;
        // Each folder name and the file name pass through safeFileName separately, so the slashes
        // between them survive. At the last part `slash` is npos, and the very large count makes
        // substr take the rest.
        for (;;) {
            const std::size_t slash = e.name.find('/', begin);
            id += '/';
            id += safeFileName(e.name.substr(begin, slash - begin));
            if (slash == std::string::npos)
                break;
            begin = slash + 1;
        }
        // Also catches two different names that safeFileName turns into the same id, whose output
        // files would overwrite each other.
        if (!ids.insert(id).second)
            continue; // "x.kmap" beside "x.kmap.gz": the first is the one read
        e.id = id;
        const std::size_t slash = e.name.rfind('/');
        const std::string file = e.name.substr(slash == std::string::npos ? 0 : slash + 1);
        // "i386/us" is described as "Console keymap us (i386)"; a file directly in the root gets
        // no brackets.
        e.description = "Console keymap " + displayText(file);
        if (slash != std::string::npos)
            e.description += " (" + displayText(e.name.substr(0, slash)) + ")";
        e.source = "console";
        entries.push_back(std::move(e));
    }
}

bool addXkbEntries(const Options& options, std::vector<Entry>& entries, std::string& problem) {
    std::vector<std::string> files = options.rulesXml;
    // Registries named in the options replace the two default files and are not added to them.
    if (files.empty())
        files = {options.xkbRoot + "/rules/base.xml", options.xkbRoot + "/rules/base.extras.xml"};
    // Lives across the files, so a layout and variant named in two registries keep the description
    // of the first.
    std::set<std::pair<std::string, std::string>> seen;
    for (const std::string& file : files) {
        std::string text;
        // A registry is a few hundred kilobytes; a bound keeps a hostile
        // one from taking the memory of the machine.
        struct stat st;
        if (::stat(file.c_str(), &st) != 0 || st.st_size > (64 << 20) || !readFile(file, text)) {
            problem = "cannot read the rules registry '" + file + "'";
            return false;
        }
        std::vector<RulesLayout> layouts;
        std::string why;
        if (!readRulesXml(text, layouts, why)) {
            problem = "'" + file + "', " + why;
            return false;
        }
        const std::size_t slash = file.rfind('/');
        const std::string source = file.substr(slash == std::string::npos ? 0 : slash + 1);
        for (RulesLayout& l : layouts) {
            // Layout and variant become part of a file name, so they must pass safeFileName
            // unchanged. '+' is refused because the id uses it as separator: a layout "a+b" would
            // share its id with layout "a", variant "b".
            if (safeFileName(l.layout) != l.layout || l.layout.find('+') != std::string::npos ||
                (!l.variant.empty() && (safeFileName(l.variant) != l.variant ||
                                        l.variant.find('+') != std::string::npos))) {
                std::fprintf(stderr,
                             "mapsmith-catalog: '%s': the layout \"%s\" variant \"%s\" is left "
                             "out: XKB names are letters, digits, '-', '_' and '.'\n",
                             displayText(file).c_str(), displayText(l.layout).substr(0, 80).c_str(),
                             displayText(l.variant).substr(0, 80).c_str());
                continue;
            }
            if (!seen.emplace(l.layout, l.variant).second)
                continue; // the extras name a layout of base.xml again for its variants
            Entry e;
            e.xkb = true;
            e.layout = l.layout;
            e.variant = l.variant;
            // Layout "de" with variant "nodeadkeys" gets the name "de(nodeadkeys)" and the id
            // "xkb/de+nodeadkeys"; without a variant they are "de" and "xkb/de".
            e.name = l.variant.empty() ? l.layout : l.layout + "(" + l.variant + ")";
            e.id = "xkb/" + (l.variant.empty() ? l.layout : l.layout + "+" + l.variant);
            e.description = std::move(l.description);
            e.shortDescription = std::move(l.shortDescription);
            e.languages = std::move(l.languages);
            e.countries = std::move(l.countries);
            e.source = source;
            entries.push_back(std::move(e));
        }
    }
    return true;
}

void appendStringArray(std::string& out, const std::vector<std::string>& items) {
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += ',';
        appendJsonString(out, items[i]);
    }
    out += ']';
}

// Starts with a comma, so it can only follow another member of the object. `name` goes in
// unescaped and has to be a plain literal; `value` is escaped.
void appendMember(std::string& out, const char* name, std::string_view value) {
    out += ",\"";
    out += name;
    out += "\":";
    appendJsonString(out, value);
}

// Needs finished entries, so it runs after the workers are joined. It writes no time of day, so a
// run with the same results gives the same bytes.
std::string indexJson(const Options& options, const std::vector<Entry>& entries,
                      const std::string& xkbVersion, const std::string& consoleVersion) {
    int converted = 0, xkb = 0, console = 0, failed = 0;
    for (const Entry& e : entries) {
        if (!e.ok) {
            ++failed;
            continue;
        }
        ++converted;
        ++(e.xkb ? xkb : console);
    }
    std::string out = "{\"generator\":";
    appendJsonString(out, "mapsmith-catalog " MAPSMITH_VERSION);
    out += ",\"xkbData\":{\"version\":";
    appendJsonString(out, xkbVersion);
    appendMember(out, "root", options.xkbRoot);
    out += "},\"consoleData\":{\"version\":";
    appendJsonString(out, consoleVersion);
    appendMember(out, "root", options.keymapsRoot);
    out += "},\"counts\":{\"layouts\":" + std::to_string(converted) +
           ",\"xkb\":" + std::to_string(xkb) + ",\"console\":" + std::to_string(console) +
           ",\"failed\":" + std::to_string(failed) + "},\n\"layouts\":[";
    bool first = true;
    for (const Entry& e : entries) {
        if (!e.ok)
            continue;
        out += first ? "\n" : ",\n";
        first = false;
        out += "{\"id\":";
        appendJsonString(out, e.id);
        appendMember(out, "kind", e.xkb ? "xkb" : "console");
        appendMember(out, "name", displayText(e.name));
        if (e.xkb) {
            appendMember(out, "layout", e.layout);
            appendMember(out, "variant", e.variant);
        }
        appendMember(out, "description", e.description);
        appendMember(out, "short", e.shortDescription);
        out += ",\"languages\":";
        appendStringArray(out, e.languages);
        out += ",\"countries\":";
        appendStringArray(out, e.countries);
        appendMember(out, "source", e.source);
        if (!e.xkb)
            appendMember(out, "keymap", e.path);
        out += ",\"files\":{\"vmap\":";
        appendJsonString(out, e.id + ".vmap");
        appendMember(out, "kmap", e.id + ".kmap");
        appendMember(out, "svg", e.id + ".svg");
        out += "},\"mappings\":" + std::to_string(e.mappings) +
               ",\"composeRules\":" + std::to_string(e.composeRules) +
               ",\"bytes\":" + std::to_string(e.vmapBytes);
        appendMember(out, "sha256", e.sha256);
        // The first names and warnings say what kind of thing was left out;
        // the counts say how much (every layout leaves out the same few
        // hundred multimedia keys, which would double the index).
        constexpr std::size_t Listed = 12;
        out += ",\"leftOut\":{\"symbols\":" + std::to_string(e.leftOutSymbols) + ",\"names\":";
        // Copies at most the first 12 names; min keeps the end iterator inside a shorter list, and
        // an empty one gives [].
        appendStringArray(out, {e.leftOutNames.begin(),
                                e.leftOutNames.begin() +
                                    static_cast<long>(std::min(Listed, e.leftOutNames.size()))});
        out += ",\"composeRules\":" + std::to_string(e.leftOutComposeRules) +
               ",\"otherGroups\":" + std::to_string(e.groups - 1) +
               ",\"warningCount\":" + std::to_string(e.warnings.size()) + ",\"warnings\":";
        appendStringArray(
            out, {e.warnings.begin(),
                  e.warnings.begin() + static_cast<long>(std::min(Listed, e.warnings.size()))});
        out += "}," + e.typing + "}";
    }
    out += "],\n\"failed\":[";
    first = true;
    for (const Entry& e : entries) {
        if (e.ok)
            continue;
        out += first ? "\n" : ",\n";
        first = false;
        out += "{\"name\":";
        appendJsonString(out, displayText(e.name));
        appendMember(out, "kind", e.xkb ? "xkb" : "console");
        appendMember(out, "description", e.description);
        appendMember(out, "problem", e.problem);
        out += "}";
    }
    out += "]}\n";
    return out;
}

// What `dpkg-query -s PACKAGE...` prints: the packages' status stanzas, as
// dpkg's own tool gives them (its database is dpkg's business). Nothing
// when there is no dpkg.
void dpkgStatus(const std::vector<std::string>& packages, std::string& out) {
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    std::vector<std::string> args = {"dpkg-query", "-s"};
    // The arguments must be complete before the pointers are taken, as a growing vector would move
    // the strings that argv points into.
    args.insert(args.end(), packages.begin(), packages.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's output goes into the pipe and its error messages to /dev/null. The pipe's own
    // descriptors are closed only after the dup2, which still needs the write end.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    pid_t pid = 0;
    const bool started =
        ::posix_spawnp(&pid, "dpkg-query", &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The pipe is drained before waitpid: a child with more output than the pipe holds would
    // otherwise block while the parent waits for it. The parent's write end is closed by now, or
    // the read would never see the end.
    char buffer[4096];
    for (;;) {
        // When the program could not be started, n is 0 and the loop ends at once, leaving `out`
        // as it was.
        const ssize_t n = started ? ::read(fds[0], buffer, sizeof buffer) : 0;
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    if (started)
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
}

} // namespace

// Gives the version of the first installed stanza with this name, or an empty string. The name has
// to match in full.
std::string packageVersion(std::string_view status, std::string_view name) {
    // Stanzas are separated by blank lines; each has "Package:" and "Version:".
    std::size_t pos = 0;
    while (pos < status.size()) {
        std::size_t end = status.find("\n\n", pos);
        if (end == std::string_view::npos)
            end = status.size();
        const std::string_view stanza = status.substr(pos, end - pos);
        pos = end + 2;
        std::string package, version;
        bool installed = false;
        std::size_t line = 0;
        while (line < stanza.size()) {
            std::size_t eol = stanza.find('\n', line);
            if (eol == std::string_view::npos)
                eol = stanza.size();
            const std::string_view text = stanza.substr(line, eol - line);
            line = eol + 1;
            if (text.starts_with("Package: "))
                package = text.substr(9);
            else if (text.starts_with("Version: "))
                version = text.substr(9);
            else if (text.starts_with("Status: "))
                installed = text.ends_with(" installed");
        }
        // Checked only after the whole stanza is read, so the fields may come in any order.
        if (package == name && installed)
            return version;
    }
    return {};
}

// The steps depend on their order: entries, folders, workers, index. `summary` is set only on
// success; on false `problem` holds the reason, and files written up to then stay.
bool runCatalog(const Options& given, Summary& summary, std::string& problem) {
    Options options = given;
    if (options.xkbRoot.empty())
        options.xkbRoot = Xkb2kmap::systemXkbRoot();
    // Makes one level only, so the parent of the output folder has to exist.
    if (::mkdir(options.outDir.c_str(), 0777) != 0 && errno != EEXIST) {
        problem = "cannot make the folder '" + options.outDir + "': " + std::strerror(errno);
        return false;
    }
    std::vector<Entry> entries;
    if (options.xkb && !addXkbEntries(options, entries, problem))
        return false;
    if (options.console)
        addConsoleEntries(options, entries);
    // All folders are made before a worker starts, so the workers only ever create files.
    for (const Entry& e : entries) {
        if (!makeParents(options.outDir, e.id, problem))
            return false;
    }

    std::string status;
    if ((options.xkbDataVersion.empty() || options.consoleDataVersion.empty()))
        dpkgStatus({"xkb-data", "console-data"}, status); // no dpkg: the versions stay unknown
    const std::string xkbVersion = !options.xkbDataVersion.empty()
                                       ? options.xkbDataVersion
                                       : packageVersion(status, "xkb-data");
    const std::string consoleVersion = !options.consoleDataVersion.empty()
                                           ? options.consoleDataVersion
                                           : packageVersion(status, "console-data");

    Shared shared(options, entries);
    shared.tty = ::isatty(STDERR_FILENO) != 0;
    // hardware_concurrency may return 0 when the number is unknown, hence the floor of 1. More
    // workers than entries would be idle, so 8 jobs for 3 entries become 3; without entries one
    // worker starts and returns at once.
    int jobs = options.jobs > 0
                   ? options.jobs
                   : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    jobs = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(jobs),
                                                  std::max<std::size_t>(1, entries.size())));
    // Installed before the threads start. Messages from a thread that is converting nothing are
    // dropped.
    const Vyro::LogSink previous = Vyro::setLogSink([](std::string_view message) {
        if (t_warnings != nullptr)
            t_warnings->emplace_back(message);
    });
    std::vector<std::thread> threads;
    // Counts from 1 because the calling thread is worker 0: four jobs start three threads, and one
    // job starts none.
    for (int i = 1; i < jobs; ++i)
        threads.emplace_back(worker, std::ref(shared), i);
    worker(shared, 0);
    for (std::thread& t : threads)
        t.join();
    // Put back only after the joins, as a running worker still logs through the sink above.
    Vyro::setLogSink(previous);
    if (!shared.fatal.empty()) {
        problem = shared.fatal;
        return false;
    }

    const std::string json = indexJson(options, entries, xkbVersion, consoleVersion);
    std::string html;
    galleryPage(json, html);
    if (!writeIfChanged(options.outDir + "/index.json", json, shared.summary, shared.lock,
                        problem) ||
        !writeIfChanged(options.outDir + "/index.html", html, shared.summary, shared.lock, problem))
        return false;
    // Copied after the index and the page are written, so the written and unchanged counts include
    // these two files.
    summary = shared.summary;
    for (const Entry& e : entries)
        ++(e.ok ? summary.layouts : summary.failed);
    return true;
}

} // namespace Catalog
