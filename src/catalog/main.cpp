// mapsmith-catalog's command line: the options, the run, the summary.

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "catalog/catalog.h"

namespace {

// Goes to stdout for --help and to stderr after the problem line of a usage error. The options are
// matched by hand in main, so a new option needs a line here and a test there.
constexpr const char* UsageText =
    "Usage: mapsmith-catalog [OPTION]... OUTDIR\n"
    "Converts every XKB layout and variant of the rules registries and every console\n"
    "keymap into OUTDIR: for each its vmap, its keymap text and its picture, then\n"
    "index.json and the gallery page index.html. Files that would not change are\n"
    "left as they are.\n"
    "  --xkb-root DIR       the XKB tree that libxkbcommon reads (default: the system's)\n"
    "  --rules-xml FILE     a registry listing the layouts (repeatable; default\n"
    "                       DIR/rules/base.xml and DIR/rules/base.extras.xml)\n"
    "  --keymaps DIR        the console keymaps, *.kmap and *.kmap.gz below DIR\n"
    "                       (default /usr/share/keymaps)\n"
    "  --no-xkb, --no-console\n"
    "                       leave the XKB layouts or the console keymaps out\n"
    "  --jobs N             conversions side by side (default: one per processor)\n"
    "  --xkb-data-version V, --console-data-version V\n"
    "                       the versions for the index (default: dpkg's record)\n"
    "  --quiet              no progress line\n"
    "  --help, --version\n"
    "Exit status: 0 made, 1 usage, 2 the catalog cannot be made.\n";

// Returns the exit status instead of ending the program, so that main can write "return
// usage(...)" wherever an argument is refused.
int usage(const std::string& problem) {
    std::fprintf(stderr, "mapsmith-catalog: %s\n%s", problem.c_str(), UsageText);
    return 1;
}

} // namespace

// Reads the arguments once from left to right, then hands the collected options to runCatalog. The
// first bad argument ends the run with status 1 before any conversion starts, and --help or
// --version ends it on the spot, whatever follows.
int main(int argc, char** argv) {
    Catalog::Options options;
    std::string outDir;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help") {
            std::fputs(UsageText, stdout);
            // Flushing here makes a failed write, such as to a full disk, show in the exit status.
            return std::fflush(stdout) == 0 ? 0 : 2;
        }
        if (arg == "--version") {
            std::fputs("mapsmith-catalog " MAPSMITH_VERSION "\n", stdout);
            return std::fflush(stdout) == 0 ? 0 : 2;
        }
        if (arg == "--no-xkb") {
            options.xkb = false;
            continue;
        }
        if (arg == "--no-console") {
            options.console = false;
            continue;
        }
        if (arg == "--quiet") {
            options.progress = false;
            continue;
        }
        // Options with a value only choose where it goes; the shared code below fetches and stores
        // it. The two locals take values that need more work than a plain store, and their
        // addresses later tell which option was given.
        std::string* target = nullptr;
        std::string rulesXml, jobs;
        if (arg == "--xkb-root")
            target = &options.xkbRoot;
        else if (arg == "--rules-xml")
            target = &rulesXml;
        else if (arg == "--keymaps")
            target = &options.keymapsRoot;
        else if (arg == "--jobs")
            target = &jobs;
        else if (arg == "--xkb-data-version")
            target = &options.xkbDataVersion;
        else if (arg == "--console-data-version")
            target = &options.consoleDataVersion;
        if (target == nullptr) {
            // A lone "-" is not an option here: it is taken as the output folder's name.
            if (arg.size() > 1 && arg[0] == '-')
                return usage("unknown option '" + std::string(arg) + "'");
            if (!outDir.empty())
                return usage("one output folder only");
            outDir = arg;
            continue;
        }
        // The next argument is the value whatever it looks like: "--jobs --quiet" tries "--quiet"
        // as the number and is refused below.
        if (i + 1 >= argc)
            return usage("the option '" + std::string(arg) + "' needs a value");
        *target = argv[++i];
        if (target == &rulesXml)
            options.rulesXml.push_back(rulesXml);
        if (target == &jobs) {
            char* end = nullptr;
            const long n = std::strtol(jobs.c_str(), &end, 10);
            // All of the text must be the number: "8" passes, "8x" stops at the 'x', and an empty
            // value leaves `end` at the start. A number too big for long comes back as the largest
            // long, which the upper bound refuses. The range also makes the cast to int lossless.
            if (end == jobs.c_str() || *end != '\0' || n < 1 || n > 256)
                return usage("--jobs takes a number from 1 to 256");
            options.jobs = static_cast<int>(n);
        }
    }
    if (outDir.empty())
        return usage("no output folder given");
    options.outDir = outDir;
    Catalog::Summary summary;
    std::string problem;
    if (!Catalog::runCatalog(options, summary, problem)) {
        std::fprintf(stderr, "mapsmith-catalog: %s\n", problem.c_str());
        return 2;
    }
    // The summary goes to stderr, and --quiet drops it too. Layouts that could not be converted
    // are only counted here; they do not change the exit status.
    if (options.progress)
        std::fprintf(stderr,
                     "mapsmith-catalog: %d layouts in '%s' (%d not converted, listed in "
                     "index.json); %d files written, %d unchanged\n",
                     summary.layouts, outDir.c_str(), summary.failed, summary.written,
                     summary.unchanged);
    return 0;
}
