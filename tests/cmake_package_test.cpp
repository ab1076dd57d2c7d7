// The installed CMake package, as a project that uses it sees it: a small
// project finds mapsmith in a staged install, converts two layouts with
// mapsmith_add_vmap(), and is built with both Make and Ninja. The outputs
// must equal direct conversions, a second build must do nothing, and an
// edited file must reconvert exactly the outputs that read it, includes and
// files found in the working directory too.

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_util.h"

using testutil::readFile;
using testutil::RunResult;
using testutil::TempDir;

namespace {

namespace fs = std::filesystem;

// The languages are NONE, so configuring this project needs no compiler. The adjacent raw strings
// join into one text, and the lone semicolon after the #endif ends the statement with or without
// the XKB part. The OUTPUT names here must agree with Outputs below, and the INPUTS with the files
// that writeConsumer() writes. Inside the literal, ${layout} is CMake's loop variable, expanded at
// configure time.
const std::string ConsumerCMakeLists = R"(cmake_minimum_required(VERSION 3.20)
project(layouts NONE)
find_package(mapsmith 1.0 REQUIRED)
mapsmith_add_vmap(us_vmap OUTPUT us.vmap INPUTS keymaps/us.kmap)
mapsmith_add_vmap(de_header OUTPUT include/de.h INPUTS keymaps/de.kmap keymaps/local.kmap HEADER
                  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/wd)
mapsmith_add_vmap(euro_vmap OUTPUT euro.vmap INPUTS keymaps/euro.kmap LIKE_LOADKEYS)
)"
#ifdef MAPSMITH_HAVE_XKB2KMAP
                                       // XKB layouts, straight from xkb-data.
                                       R"(foreach(layout de fr)
    mapsmith_add_vmap(${layout}_xkb OUTPUT xkb/${layout}.vmap XKB_LAYOUT ${layout}
                      XKB_VARIANT nodeadkeys XKB_OPTIONS compose:ralt XKB_MODEL pc105)
endforeach()
)"
#endif
    ;

// The outputs of the project: those of XKB layouts only where xkb2kmap was
// built.
const std::vector<std::string> Outputs = {"us.vmap", "include/de.h", "euro.vmap",
#ifdef MAPSMITH_HAVE_XKB2KMAP
                                          "xkb/de.vmap", "xkb/fr.vmap"
#endif
};

// us.kmap includes us-functions.inc beside it, which includes common.inc
// from the include folder beside keymaps/; de.kmap includes extra.inc, found
// only in the working directory of its conversion. euro.kmap is read as
// loadkeys reads it, which knows "euro".
void writeConsumer(const TempDir& dir) {
    // Sources go under src/, apart from the stage/ and build/ folders in the same temporary
    // directory, so installing or building never touches an input.
    dir.write("src/CMakeLists.txt", ConsumerCMakeLists);
    dir.write("src/keymaps/us.kmap", readFile(MAPSMITH_SOURCE_DIR "/examples/us.kmap"));
    // The added include line makes the chain two files deep: us.kmap reads us-functions.inc, which
    // reads common.inc. An edit to common.inc thus shows whether indirect includes count as
    // dependencies.
    dir.write("src/keymaps/us-functions.inc",
              readFile(MAPSMITH_SOURCE_DIR "/examples/us-functions.inc") + "include \"common\"\n");
    dir.write("src/include/common.inc", "keycode 100 = AltGr\n");
    dir.write("src/keymaps/de.kmap", "keycode 21 = +z\ninclude \"extra\"\n");
    dir.write("src/keymaps/local.kmap", "keycode 44 = +y\n");
    dir.write("src/keymaps/euro.kmap", "keycode 18 = +e +E euro\n");
    dir.write("src/wd/extra.inc", "compose 'a' 'e' to 230\n");
    // No keymap includes this file although it lies beside them. It is the counter-example among
    // the edits: changing it must reconvert nothing.
    dir.write("src/keymaps/unrelated.inc", "keycode 30 = b\n");
}

// Whether a vmap holds the record (key code, modifier state, character).
bool hasRecord(const std::string& vmap, int keycode, int state, int unicode) {
    // The cast keeps bytes from 0x80 up from turning negative where char is signed. u16 then joins
    // two bytes with the high one first: 0x20 and 0xAC give 0x20AC.
    const auto u8 = [&](std::size_t i) { return static_cast<unsigned char>(vmap[i]); };
    const auto u16 = [&](std::size_t i) { return (u8(i) << 8) | u8(i + 1); };
    // Records of 12 bytes are read from offset 16 on: key code at 0, character at 2, state at 8.
    // The bound drops a partial record at the end, so a text shorter than 28 bytes, even an empty
    // one, simply holds no record.
    for (std::size_t pos = 16; pos + 12 <= vmap.size(); pos += 12) {
        if (u16(pos) == keycode && u8(pos + 8) == state && u16(pos + 2) == unicode)
            return true;
    }
    return false;
}

// "command -v" is a shell builtin, hence the detour through sh. The name goes into the command
// line unquoted, so pass plain program names only.
bool haveProgram(const std::string& name) {
    return testutil::runCommand({"sh", "-c", "command -v " + name}).status == 0;
}

using Times = std::map<std::string, fs::file_time_type>;

// The parameter is the CMake generator. GoogleTest makes a new fixture object for each parameter,
// so the two runs share no sources, install or build folder.
class CMakePackage : public ::testing::TestWithParam<std::string> {
protected:
    TempDir dir;
    std::string build() const { return dir.file("build"); }
    std::string output(const std::string& name) const { return build() + "/" + name; }

    // "cmake --build" starts whichever tool the folder was configured for, so the test needs no
    // branch for Ninja or Make.
    RunResult cmakeBuild() const {
        return testutil::runCommand({MAPSMITH_CMAKE_COMMAND, "--build", build()});
    }
    Times outputTimes() const {
        // This overload of last_write_time() throws when the file is missing, so an output that
        // was not built fails the test here rather than comparing as unchanged.
        Times t;
        for (const std::string& name : Outputs)
            t[name] = fs::last_write_time(output(name));
        return t;
    }
    // What the installed program writes when run by hand.
    void expectDirectConversions() const {
        const std::string mapsmith = dir.file("stage/bin/mapsmith");
        // The ASSERT lines require a function returning void, and a failure leaves just this
        // helper, not the test that called it.
        const RunResult us = testutil::runCommand(
            {mapsmith, "keymaps/us.kmap", dir.file("direct.vmap")}, dir.file("src"));
        ASSERT_EQ(us.status, 0) << us.err;
        EXPECT_EQ(readFile(output("us.vmap")), readFile(dir.file("direct.vmap")));
        // Run from wd/ because extra.inc is found only there, which is why the inputs start with
        // "../". Their order repeats that of INPUTS in the project.
        const RunResult de = testutil::runCommand({mapsmith, "--header", "../keymaps/de.kmap",
                                                   "../keymaps/local.kmap", dir.file("direct.h")},
                                                  dir.file("src/wd"));
        ASSERT_EQ(de.status, 0) << de.err;
        EXPECT_EQ(readFile(output("include/de.h")), readFile(dir.file("direct.h")));
        const RunResult euro = testutil::runCommand(
            {mapsmith, "--like-loadkeys", "keymaps/euro.kmap", dir.file("direct-euro.vmap")},
            dir.file("src"));
        ASSERT_EQ(euro.status, 0) << euro.err;
        EXPECT_EQ(readFile(output("euro.vmap")), readFile(dir.file("direct-euro.vmap")));
        // In euro.kmap "euro" is the third column of key code 18, which is modifier state 2,
        // counted from 0; 0x20AC is the euro sign.
        EXPECT_TRUE(hasRecord(readFile(output("euro.vmap")), 18, 2, 0x20AC));
        // Read by the default rules, "euro" is an unknown name.
        const RunResult plain = testutil::runCommand(
            {mapsmith, "keymaps/euro.kmap", dir.file("plain-euro.vmap")}, dir.file("src"));
        // The same record must be absent without the option, so the check above really shows that
        // LIKE_LOADKEYS reached the program.
        EXPECT_FALSE(hasRecord(readFile(dir.file("plain-euro.vmap")), 18, 2, 0x20AC));
#ifdef MAPSMITH_HAVE_XKB2KMAP
        for (const char* layout : {"de", "fr"}) {
            SCOPED_TRACE(layout);
            const std::string kmap = dir.file(std::string("direct-") + layout + ".kmap");
            const std::string vmap = dir.file(std::string("direct-") + layout + ".vmap");
            // One mapsmith_add_vmap() call stands against two steps by hand: xkb2kmap writes a
            // keymap, then mapsmith converts it. No model is given here while the project names
            // pc105, so the comparison also relies on pc105 making no difference to the result.
            const RunResult x = testutil::runCommand(
                {dir.file("stage/bin/xkb2kmap"), layout, "nodeadkeys", "compose:ralt", "-o", kmap});
            ASSERT_EQ(x.status, 0) << x.err;
            const RunResult m = testutil::runCommand({mapsmith, kmap, vmap});
            ASSERT_EQ(m.status, 0) << m.err;
            // A generated keymap must be read without a single message, not just with status 0.
            EXPECT_EQ(m.err, "");
            EXPECT_EQ(readFile(output(std::string("xkb/") + layout + ".vmap")), readFile(vmap));
        }
#endif
    }
};

TEST_P(CMakePackage, BuildsAndRebuildsJustWhatChanged) {
    const std::string generator = GetParam();
    // The macro expands to a list of strings that may be empty, so it is counted inside braces.
    // This test starts the staged programs directly, without an emulator in front, and so cannot
    // run where one is needed.
    if (std::vector<std::string>{MAPSMITH_EMULATOR}.size() != 0)
        GTEST_SKIP() << "the installed programs do not run on this machine";
    if (generator == "Ninja" && !haveProgram("ninja"))
        GTEST_SKIP() << "ninja is not installed";

    const RunResult install = testutil::runCommand(
        {MAPSMITH_CMAKE_COMMAND, "--install", MAPSMITH_BUILD_DIR, "--prefix", dir.file("stage")});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    for (const char* file : {"mapsmithConfig.cmake", "mapsmithConfigVersion.cmake"})
        EXPECT_TRUE(fs::exists(dir.file(std::string("stage/lib/cmake/mapsmith/") + file))) << file;
    writeConsumer(dir);

    // CMAKE_PREFIX_PATH leads find_package() to the staged install. The generator is a single
    // argument, so the space in "Unix Makefiles" needs no quoting.
    const RunResult configure =
        testutil::runCommand({MAPSMITH_CMAKE_COMMAND, "-S", dir.file("src"), "-B", build(), "-G",
                              generator, "-DCMAKE_PREFIX_PATH=" + dir.file("stage")});
    ASSERT_EQ(configure.status, 0) << configure.out << configure.err;
    const RunResult first = cmakeBuild();
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    expectDirectConversions();

    const Times built = outputTimes();
    const RunResult second = cmakeBuild();
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_EQ(outputTimes(), built) << "a second build converted again:\n" << second.out;
    // The times show that no output was rewritten; the missing message shows that no conversion
    // was announced either.
    EXPECT_EQ(second.out.find("Converting"), std::string::npos) << second.out;

    struct Edit {
        std::string file;    // under src/
        std::string content; // its new content
        std::vector<std::string> converted;
    };
    // Edits are applied in turn and stay in place, so each starts from the result of those before
    // it. An output that an entry does not list must keep its time; the XKB outputs are in no
    // list. The "# edited" line is just a comment, yet it must cause a conversion, since what
    // counts is that the file changed.
    const std::vector<Edit> edits = {
        {"include/common.inc", "keycode 100 = AltGr\nkeycode 97 = Control\n", {"us.vmap"}},
        {"keymaps/us-functions.inc",
         readFile(dir.file("src/keymaps/us-functions.inc")) + "# edited\n",
         {"us.vmap"}},
        {"wd/extra.inc", "compose 'o' 'e' to 248\n", {"include/de.h"}},
        {"keymaps/local.kmap", "keycode 44 = +x\n", {"include/de.h"}},
        {"keymaps/euro.kmap", "keycode 18 = +e +E euro\nkeycode 19 = +r\n", {"euro.vmap"}},
        {"keymaps/unrelated.inc", "keycode 30 = c\n", {}},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(generator + ": edited " + e.file);
        const Times before = outputTimes();
        // Past the file system's and Make's time resolution.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        dir.write("src/" + e.file, e.content);
        const RunResult r = cmakeBuild();
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const Times after = outputTimes();
        for (const auto& [name, time] : after) {
            const bool expected =
                std::find(e.converted.begin(), e.converted.end(), name) != e.converted.end();
            // This checks both directions: after the edit of wd/extra.inc, include/de.h must have
            // a new time, and us.vmap must still have its old one.
            EXPECT_EQ(time != before.at(name), expected) << name << "\n" << r.out;
        }
        // A conversion must also leave the dependencies up to date; otherwise the edited file
        // would set it off again on every build.
        const RunResult again = cmakeBuild();
        ASSERT_EQ(again.status, 0) << again.out << again.err;
        EXPECT_EQ(outputTimes(), after) << "converted again:\n" << again.out;
    }
    // New times alone do not prove new contents, so the outputs are compared once more, now
    // against conversions of the edited sources.
    expectDirectConversions();
}

INSTANTIATE_TEST_SUITE_P(Generators, CMakePackage, ::testing::Values("Ninja", "Unix Makefiles"),
                         [](const auto& info) {
                             std::string name = info.param;
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "Unix Makefiles" becomes "UnixMakefiles".
                             std::erase(name, ' ');
                             return name;
                         });

} // namespace
