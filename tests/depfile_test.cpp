// The dependency file that a run writes when MAPSMITH_DEPFILE is set: its
// exact content for includes, repeated and cyclic includes and awkward file
// names, and that a failed run, or one that cannot write it, leaves no
// half-written or changed file behind.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gzip_util.h"
#include "test_util.h"

using testutil::fileExists;
using testutil::readFile;
using testutil::RunResult;
using testutil::TempDir;

namespace {

// Sets an environment variable for the programs that a test starts.
class ScopedEnv {
public:
    // No value removes the variable, so one inherited from the surrounding environment cannot
    // reach the program. An empty string is different: the variable is then set, but empty.
    ScopedEnv(const char* name, const std::optional<std::string>& value) : m_name(name) {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    // Afterwards the variable is absent, whatever it held before the object was made.
    ~ScopedEnv() { ::unsetenv(m_name); }
    // A copy's destructor would remove the variable while the first object is still in scope.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; a string literal does.
    const char* m_name;
};

// Keymaps under maps/, one fragment in the include folder beside it; the
// program runs in the folder above, where no fragment lies, so that each
// include is found once.
struct Fixture {
    TempDir dir;
    // Each case builds its own tree, so the output or dependency file of one run cannot affect the
    // next.
    Fixture() {
        dir.write("maps/chain.kmap", "keycode 30 = a\ninclude \"a\"\n");
        dir.write("maps/a.inc", "include \"b\"\nkeycode 31 = s\n");
        dir.write("maps/b.inc", "keycode 32 = d\n");
        dir.write("maps/c.inc", "include \"b\"\n");
        // "b" and "b.inc" lead to the same file, which therefore must be listed once.
        dir.write("maps/twice.kmap", "include \"b\"\nkeycode 30 = a\ninclude \"b.inc\"\n");
        dir.write("maps/diamond.kmap", "include \"a\"\ninclude \"c\"\n");
        // x includes y, and y includes both x and itself. Keys are still defined here and in y, so
        // the run is expected to succeed despite the cycle.
        dir.write("maps/cycle.kmap", "include \"x\"\nkeycode 30 = a\n");
        dir.write("maps/x.inc", "include \"y\"\n");
        dir.write("maps/y.inc", "include \"x\"\ninclude \"y\"\nkeycode 31 = s\n");
        dir.write("maps/up.kmap", "include \"p\"\n");
        dir.write("include/p.inc", "keycode 30 = a\n");
        dir.write("maps/my map#1$.kmap", "include \"fun ny\"\n");
        dir.write("maps/fun ny.inc", "keycode 30 = a\n");
        dir.write("maps/new\nline.kmap", "keycode 30 = a\n");
        // With no key defined, parsing this input fails, which gives the cases that end with
        // status 4.
        dir.write("maps/empty.kmap", "# defines nothing\n");
        dir.write("maps/gz.kmap", "include \"z\"\n");
        dir.write("maps/z.inc.gz", gziputil::member("keycode 30 = a\n"));
        // The dependency file's folder has to exist beforehand; the "nodir" case expects a write
        // error when it does not. This folder also serves as the target that cannot be written
        // because it is a folder.
        dir.mkdir("deps");
    }
};

struct Case {
    std::string name;
    std::vector<std::string> args; // "@DIR@" stands for the fixture's folder
    // nullopt leaves the variable unset and "" sets it empty; both must produce no dependency
    // file.
    std::optional<std::string> depfile;
    // In the cases below, 2 is an input that cannot be read, 3 a file that cannot be written and 4
    // a failed parse.
    int status;
    // The dependency file afterwards; nullopt: there is none.
    std::optional<std::string> content;
    // Compared only when the expected status is not 0.
    std::string err = "";
    // Written to the dependency file before the run.
    std::optional<std::string> before = std::nullopt;
};

// Replaces every marker, searching from the start each time, so the folder's own path must not
// contain "@DIR@" or the loop would not end. The 5 is the marker's length.
std::string expand(std::string s, const std::string& dir) {
    for (std::size_t at; (at = s.find("@DIR@")) != std::string::npos;)
        s.replace(at, 5, dir);
    return s;
}

TEST(Depfile, RunsAndTheirDependencyFiles) {
    // Used both as the content before a run and as the content expected afterwards, it proves that
    // a failing run left the file unchanged.
    const std::string old = "out.vmap: maps/old.kmap\n";
    const std::vector<Case> cases = {
        {"include chain",
         {"maps/chain.kmap", "out.vmap"},
         "deps/out.d",
         0,
         "out.vmap: maps/chain.kmap \\\n maps/a.inc \\\n maps/b.inc\n"},
        {"absolute input: its includes are found by absolute paths",
         {"@DIR@/maps/chain.kmap", "@DIR@/out.vmap"},
         "@DIR@/deps/out.d",
         0,
         "@DIR@/out.vmap: @DIR@/maps/chain.kmap \\\n @DIR@/maps/a.inc \\\n @DIR@/maps/b.inc\n"},
        {"a fragment in the parent's include folder",
         {"maps/up.kmap", "out.vmap"},
         "deps/out.d",
         0,
         "out.vmap: maps/up.kmap \\\n ./include/p.inc\n"},
        {"the same fragment included twice, and through two others",
         {"maps/twice.kmap", "maps/diamond.kmap", "out.vmap"},
         "deps/out.d",
         0,
         "out.vmap: maps/twice.kmap \\\n maps/diamond.kmap \\\n maps/b.inc \\\n maps/a.inc \\\n"
         " maps/c.inc\n"},
        {"a cycle of includes, and a fragment that includes itself",
         {"maps/cycle.kmap", "out.vmap"},
         "deps/out.d",
         0,
         "out.vmap: maps/cycle.kmap \\\n maps/x.inc \\\n maps/y.inc\n"},
        {"a compressed fragment, as opened",
         {"maps/gz.kmap", "out.vmap"},
         "deps/out.d",
         0,
         "out.vmap: maps/gz.kmap \\\n maps/z.inc.gz\n"},
        {"spaces, '#' and '$' in names",
         {"maps/my map#1$.kmap", "out put#$.vmap"},
         "deps/out.d",
         0,
         "out\\ put\\#$$.vmap: maps/my\\ map\\#1$$.kmap \\\n maps/fun\\ ny.inc\n"},
        {"a dependency file whose own name needs escaping is named as given",
         {"maps/b.inc", "out.vmap"},
         "deps/my deps#$.d",
         0,
         "out.vmap: maps/b.inc\n"},
        {"an input given twice is listed once; by another path, under that path",
         {"maps/chain.kmap", "maps/chain.kmap", "./maps/chain.kmap", "out.vmap"},
         "deps/out.d",
         0,
         "out.vmap: maps/chain.kmap \\\n ./maps/chain.kmap \\\n maps/a.inc \\\n maps/b.inc \\\n"
         " ./maps/a.inc \\\n ./maps/b.inc\n"},
        {"an input that another input includes is listed once, as an input",
         {"maps/b.inc", "maps/chain.kmap", "out.vmap"},
         "deps/out.d",
         0,
         "out.vmap: maps/b.inc \\\n maps/chain.kmap \\\n maps/a.inc\n"},
        {"the header output",
         {"--header", "maps/chain.kmap", "out.h"},
         "deps/out.d",
         0,
         "out.h: maps/chain.kmap \\\n maps/a.inc \\\n maps/b.inc\n"},
        {"an existing dependency file is replaced",
         {"maps/b.inc", "out.vmap"},
         "deps/out.d",
         0,
         "out.vmap: maps/b.inc\n",
         "",
         old},
        {"a failed parse leaves the old dependency file",
         {"maps/empty.kmap", "maps/chain.kmap", "out.vmap"},
         "deps/out.d",
         4,
         old,
         "Parsing kmap 'maps/empty.kmap' failed.\n",
         old},
        {"a missing input leaves the old dependency file",
         {"maps/chain.kmap", "maps/gone.kmap", "out.vmap"},
         "deps/out.d",
         2,
         old,
         "Could not read from 'maps/gone.kmap'.\n",
         old},
        {"a failed parse writes no dependency file",
         {"maps/empty.kmap", "out.vmap"},
         "deps/out.d",
         4,
         std::nullopt,
         "Parsing kmap 'maps/empty.kmap' failed.\n"},
        {"a dependency file in a missing folder",
         {"maps/chain.kmap", "out.vmap"},
         "nodir/out.d",
         3,
         std::nullopt,
         "Could not write to 'nodir/out.d'.\n"},
        {"a dependency file that is a folder",
         {"maps/chain.kmap", "out.vmap"},
         "deps",
         3,
         std::nullopt,
         "Could not write to 'deps'.\n"},
        {"a name with a line break cannot be listed",
         {"maps/new\nline.kmap", "out.vmap"},
         "deps/out.d",
         3,
         old,
         "Could not write to 'deps/out.d'.\n",
         old},
        {"an empty variable asks for nothing",
         {"maps/chain.kmap", "out.vmap"},
         "",
         0,
         std::nullopt},
        {"no variable asks for nothing",
         {"maps/chain.kmap", "out.vmap"},
         std::nullopt,
         0,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Fixture f;
        std::vector<std::string> args;
        for (const std::string& a : c.args)
            args.push_back(expand(a, f.dir.path()));
        std::optional<std::string> depfile;
        if (c.depfile)
            depfile = expand(*c.depfile, f.dir.path());
        // A relative name counts from the folder the program runs in, so the test puts that folder
        // in front. When the variable is unset or empty, the path checked is deps/out.d, where a
        // file must not appear.
        const std::string depPath =
            depfile && !depfile->empty()
                ? (depfile->front() == '/' ? *depfile : f.dir.file(*depfile))
                : f.dir.file("deps/out.d");
        // The old content goes to this fixed path, so a case that sets it must also name
        // deps/out.d as its dependency file.
        if (c.before)
            f.dir.write("deps/out.d", *c.before);
        // The snapshot has to be taken after the fixture is complete and before the program
        // starts, so that the comparison at the end sees just what the run added.
        const std::set<std::string> before = [&] {
            std::set<std::string> names;
            for (const auto& e : std::filesystem::recursive_directory_iterator(f.dir.path()))
                names.insert(e.path().string());
            return names;
        }();

        // Must stay alive across the run, since the started program takes the variable from this
        // process's environment.
        const ScopedEnv env("MAPSMITH_DEPFILE", depfile);
        const RunResult r = testutil::runProgram(args, f.dir.path());
        EXPECT_EQ(r.status, c.status) << r.err;
        // A successful run may still print warnings, as the cycle of includes does, so its error
        // text is not compared.
        if (c.status != 0) {
            EXPECT_EQ(r.err, c.err);
        }
        if (c.content) {
            EXPECT_EQ(readFile(depPath), expand(*c.content, f.dir.path()));
        } else {
            // Testing for a regular file rather than for existence lets the "deps" case pass,
            // where the path is an existing folder.
            EXPECT_FALSE(std::filesystem::is_regular_file(depPath));
        }
        // A successful run that cannot write the dependency file has already
        // written its output.
        if (c.status == 3) {
            // The cases with status 3 all name out.vmap as their output, so the path can be fixed
            // here.
            EXPECT_NE(readFile(f.dir.file("out.vmap")), "");
        }

        // Nothing but the output and the dependency file appears: no
        // temporary file is left behind.
        const std::string output =
            args.back().front() == '/' ? args.back() : f.dir.file(args.back());
        for (const auto& e : std::filesystem::recursive_directory_iterator(f.dir.path())) {
            const std::string name = e.path().string();
            if (before.count(name) == 0) {
                // The output is the last argument. A leftover such as deps/out.d.tmp would be
                // neither of the two paths and fail here, after failed runs as well as successful
                // ones.
                EXPECT_TRUE(name == output || name == depPath) << name;
            }
        }
    }
}

} // namespace
