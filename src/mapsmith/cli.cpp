// The command line and the run sequence: arguments, opening every file,
// the reader over the inputs in order, the writer, messages and exit status.

#include "mapsmith/cli.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "framework/file.h"
#include "mapsmith/depfile.h"
#include "mapsmith/keymapparser.h"
#include "mapsmith/writers.h"

namespace {

enum ExitStatus {
    ExitOk = 0,
    ExitUsage = 1,
    ExitCannotRead = 2,
    ExitCannotWrite = 3,
    ExitParseFailed = 4,
    ExitGenerateFailed = 5,
};

constexpr const char* UsageLine =
    "Usage: mapsmith [--header] <kmap> [<additional kmaps> ...] <vmap>\n";
constexpr const char* HeaderOptionLine =
    "  --header   can be used to generate Vyro's default compiled in vmap.\n";

void printUsage() {
    std::fputs(UsageLine, stderr);
    std::fputs(HeaderOptionLine, stderr);
}

// --help, -h and --version, each only as the one argument: with a single
// argument the command line is otherwise always too short, so no run
// changes meaning. True when `arg` was one of them, with the exit status.
bool answerInformation(const char* arg, int& status) {
    const std::string_view a = arg;
    if (a == "--help" || a == "-h") {
        std::fputs(UsageLine, stdout);
        std::fputs("       mapsmith -h | --help | --version\n", stdout);
        std::fputs(HeaderOptionLine, stdout);
    } else if (a == "--version") {
        std::fputs("mapsmith " MAPSMITH_VERSION "\n", stdout);
    } else {
        return false;
    }
    status = std::fflush(stdout) == 0 ? ExitOk : ExitCannotWrite;
    if (status != ExitOk)
        std::fprintf(stderr, "Could not write to standard output.\n");
    return true;
}

// Whether the open output may be written over: it is empty, no regular file
// (a device, a pipe), or a vmap or header that mapsmith wrote. Anything else
// is most likely an input whose output was forgotten on the command line,
// and stays as it is; so does a file that cannot be read to tell.
bool outputMayBeReplaced(const Vyro::File& vmap, const char* output) {
    std::string start;
    bool regular = false;
    if (!vmap.readStart(WrittenByMapsmithProbeSize, start, regular)) {
        std::fprintf(stderr,
                     "Could not write to '%s': it cannot be read to tell whether mapsmith "
                     "wrote it, so it is left as it is.\n",
                     output);
        return false;
    }
    if (!regular || start.empty() || isWrittenByMapsmith(start))
        return true;
    std::fprintf(stderr,
                 "Could not write to '%s': it is neither a vmap nor a header that mapsmith "
                 "wrote, so it is left as it is.\n",
                 output);
    return false;
}

// The output is emptied and written over; if it is also an input, that input
// would be lost. Compared by file identity, so that two spellings of one path
// are caught too.
bool outputIsAnInput(const char* output, const std::vector<std::unique_ptr<Vyro::File>>& kmaps) {
    Vyro::FileId out;
    if (!Vyro::File::identityOf(output, out))
        return false;
    for (const auto& kmap : kmaps) {
        Vyro::FileId in;
        if (kmap->identity(in) && in == out)
            return true;
    }
    return false;
}

// With MAPSMITH_DEPFILE set, a build system learns every file the run read,
// includes too: the inputs as typed, then each included file, each once.
bool writeDependencies(const char* output, const std::vector<std::unique_ptr<Vyro::File>>& kmaps,
                       const KeymapParser& p, const char*& depfile) {
    depfile = std::getenv("MAPSMITH_DEPFILE");
    if (depfile == nullptr || *depfile == '\0')
        return true;
    std::vector<std::string> files;
    std::unordered_set<std::string> seen;
    for (const auto& kmap : kmaps) {
        if (seen.insert(kmap->name()).second)
            files.push_back(kmap->name());
    }
    for (const std::string& include : p.includesRead()) {
        if (seen.insert(include).second)
            files.push_back(include);
    }
    std::string text;
    return formatDepfile(output, files, text) && writeDepfile(depfile, text);
}

} // namespace

int runMapsmith(int argc, char** argv) {
    if (int status = ExitOk; argc == 2 && answerInformation(argv[1], status))
        return status;
    const int header = (argc > 1 && std::strcmp(argv[1], "--header") == 0) ? 1 : 0;
    if (argc < header + 3) {
        printUsage();
        return ExitUsage;
    }

    std::vector<std::unique_ptr<Vyro::File>> kmaps(static_cast<std::size_t>(argc - header - 2));
    for (std::size_t i = 0; i < kmaps.size(); ++i) {
        const char* arg = argv[static_cast<std::size_t>(header) + 1 + i];
        kmaps[i] = std::make_unique<Vyro::File>(arg);
        if (!kmaps[i]->openRead()) {
            std::fprintf(stderr, "Could not read from '%s'.\n", arg);
            return ExitCannotRead;
        }
    }

    const char* output = argv[argc - 1];
    if (outputIsAnInput(output, kmaps)) {
        std::fprintf(stderr, "Could not write to '%s': it is also an input.\n", output);
        return ExitCannotWrite;
    }
    // The output is emptied only once the inputs have been read: a file that
    // an input includes may turn out to be the output, and must then be
    // left as it is.
    Vyro::File vmap(output);
    if (!vmap.openWrite(false)) {
        std::fprintf(stderr, "Could not write to '%s'.\n", output);
        return ExitCannotWrite;
    }
    if (!outputMayBeReplaced(vmap, output))
        return ExitCannotWrite;

    KeymapParser p;
    Vyro::FileId outputId;
    if (vmap.identity(outputId))
        p.setOutput(outputId);
    for (const auto& kmap : kmaps) {
        const bool parsed = p.parseKmap(*kmap);
        if (p.readsOutput()) {
            std::fprintf(stderr, "Could not write to '%s': it is also an input.\n", output);
            return ExitCannotWrite;
        }
        if (!parsed) {
            vmap.truncate();
            std::fprintf(stderr, "Parsing kmap '%s' failed.\n", kmap->name().c_str());
            return ExitParseFailed;
        }
    }
    if (!vmap.truncate()) {
        std::fprintf(stderr, "Could not write to '%s'.\n", output);
        return ExitCannotWrite;
    }

    if (p.parseWarningCount() != 0) {
        std::fprintf(stderr,
                     "\nParsing the specified keymap(s) produced %d warning(s).\n"
                     "Your generated vmap might not be complete.\n",
                     p.parseWarningCount());
    }

    const bool written = header ? p.generateHeader(vmap) : p.generateVmap(vmap);
    if (!written) {
        std::fprintf(stderr, "Generating the vmap failed.\n");
        return ExitGenerateFailed;
    }

    for (const auto& kmap : kmaps)
        kmap->close();
    vmap.close();

    const char* depfile = nullptr;
    if (!writeDependencies(output, kmaps, p, depfile)) {
        std::fprintf(stderr, "Could not write to '%s'.\n", depfile);
        return ExitCannotWrite;
    }
    return ExitOk;
}
