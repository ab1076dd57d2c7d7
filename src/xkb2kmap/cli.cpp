// xkb2kmap's front end: the command line, the --from file, running the
// conversion and writing its result without ever leaving half a keymap.

#include "xkb2kmap/cli.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "framework/file.h"
#include "xkb2kmap/converter.h"
#include "xkb2kmap/keyboardfile.h"

namespace {

// The numbers are part of the command's interface: UsageText spells them out, so the two change
// together. ExitLayout covers more than a bad layout: an unusable --from file or Compose table
// ends with it too.
enum ExitStatus {
    ExitOk = 0,
    ExitUsage = 1,
    ExitLayout = 2,
    ExitCannotWrite = 3,
};

constexpr const char* UsageText =
    "Usage: xkb2kmap [--rules R] [--model M] [--layout L] [--variant V] [--options O]\n"
    "                [--include DIR]... [--from FILE] [--compose-locale LOCALE | --no-compose]\n"
    "                [--verbose] [-o OUTPUT]\n"
    "       xkb2kmap LAYOUT [VARIANT [OPTIONS]]\n"
    "Writes an XKB layout, compiled by libxkbcommon, as a console keymap that\n"
    "mapsmith converts without a warning.\n"
    "  --rules R, --model M, --layout L, --variant V, --options O\n"
    "                     the layout's names (default: evdev, pc105, us, none, none)\n"
    "  --include DIR      look for XKB files in DIR before the system's (repeatable)\n"
    "  --from FILE        take XKBMODEL, XKBLAYOUT, XKBVARIANT and XKBOPTIONS from a\n"
    "                     file such as /etc/default/keyboard; options given override it\n"
    "  --compose-locale LOCALE\n"
    "                     the Compose table for the compose rules (default en_US.UTF-8)\n"
    "  --no-compose       write no compose rules\n"
    "  --verbose          also report the keys that no console keymap carries and the\n"
    "                     compose rules left out, listing every name, not ten\n"
    "  -o OUTPUT          write OUTPUT (replaced only once complete) instead of standard\n"
    "                     output\n"
    "  -h, --help, --version\n"
    "                     print this text or the version (each only alone)\n"
    "Exit status: 0 written, 1 usage, 2 the layout, the --from file or the Compose\n"
    "table cannot be used, 3 the output cannot be written.\n";

// What the command line said, before it is merged with the --from file. The optionals keep "not
// given" apart from "given as empty": --variant "" clears a variant that the file sets, while no
// --variant leaves it. Parsing fills only the rules in `names`; runXkb2kmap settles the other
// names.
struct Arguments {
    Xkb2kmap::Rmlvo names;
    bool rulesSet = false;
    std::optional<std::string> model, layout, variant, options;
    std::vector<std::string> positional;
    std::vector<std::string> includes;
    std::optional<std::string> from;
    std::optional<std::string> composeLocale;
    bool noCompose = false;
    bool verbose = false;
    std::optional<std::string> output;
};

// Returns the exit status so that a caller can report the problem and leave in one statement.
int usage(const std::string& problem) {
    std::fprintf(stderr, "xkb2kmap: %s\n", problem.c_str());
    std::fputs(UsageText, stderr);
    return ExitUsage;
}

// Parses the arguments; a non-empty `problem` on a usage error.
void parseArguments(int argc, char** argv, Arguments& args, std::string& problem) {
    struct ValueOption {
        const char* name;
        std::optional<std::string>* target;
    };
    // The rules have no positional form and no entry in the --from file, so they need no field in
    // Arguments: the value goes straight into args.names once every check has passed.
    std::optional<std::string> rules;
    const ValueOption valueOptions[] = {
        {"--rules", &rules},
        {"--model", &args.model},
        {"--layout", &args.layout},
        {"--variant", &args.variant},
        {"--options", &args.options},
        {"--from", &args.from},
        {"--compose-locale", &args.composeLocale},
        {"-o", &args.output},
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // An empty argument and a lone "-" count as positional. The size test comes first, so that
        // arg[0] here and arg[1] below exist.
        if (arg.size() < 2 || arg[0] != '-') {
            args.positional.emplace_back(arg);
            continue;
        }
        if (arg == "--no-compose") {
            args.noCompose = true;
            continue;
        }
        if (arg == "--verbose") {
            args.verbose = true;
            continue;
        }
        // runXkb2kmap answers these before parsing when they are the only argument, so one that
        // gets here has company.
        if (arg == "--help" || arg == "-h" || arg == "--version") {
            problem = "'" + std::string(arg) + "' stands alone, without other arguments";
            return;
        }
        // "--name value", "--name=value"; --include repeats.
        std::string_view name = arg;
        std::optional<std::string> value;
        // Only options with two dashes split, at the first '=': "--options=a=b" gives the name
        // "--options" and the value "a=b", and "--layout=" gives an empty value that still counts
        // as given. "-o=x" stays whole and ends as an unknown option.
        if (const std::size_t eq = arg.find('='); eq != std::string_view::npos && arg[1] == '-') {
            name = arg.substr(0, eq);
            value = std::string(arg.substr(eq + 1));
        }
        std::optional<std::string>* target = nullptr;
        const bool include = name == "--include";
        for (const ValueOption& option : valueOptions) {
            if (name == option.name)
                target = option.target;
        }
        if (target == nullptr && !include) {
            problem = "unknown option '" + std::string(arg) + "'";
            return;
        }
        if (!value) {
            if (i + 1 >= argc) {
                problem = "the option '" + std::string(name) + "' needs a value";
                return;
            }
            // The next argument is the value whatever it looks like: "--layout --verbose" asks for
            // a layout named "--verbose". The increment keeps the loop from reading it again as an
            // option.
            value = argv[++i];
        }
        // Directories add up in the order given; for the other options a repetition replaces the
        // earlier value.
        if (include)
            args.includes.push_back(*value);
        else
            *target = *value;
    }
    // This limit also keeps the index within the three entries of the arrays below, and of the one
    // in runXkb2kmap that copies the positional arguments.
    if (args.positional.size() > 3) {
        problem = "too many arguments: at most LAYOUT, VARIANT and OPTIONS";
        return;
    }
    const char* const positionalNames[] = {"layout", "variant", "options"};
    // The order must match positionalNames and the order of the positional arguments. The loop
    // only looks for conflicts, such as "de --layout us"; the copying is left to runXkb2kmap.
    const std::optional<std::string>* flags[] = {&args.layout, &args.variant, &args.options};
    for (std::size_t i = 0; i < args.positional.size(); ++i) {
        if (*flags[i]) {
            problem = std::string("the ") + positionalNames[i] + " is given twice, as an " +
                      "argument and with --" + positionalNames[i];
            return;
        }
    }
    if (args.noCompose && args.composeLocale) {
        problem = "--compose-locale and --no-compose exclude each other";
        return;
    }
    // Caught here because writeOutput would otherwise create its temporary file in the current
    // directory and fail only at the rename.
    if (args.output && args.output->empty()) {
        problem = "the output name is empty";
        return;
    }
    if (rules)
        args.names.rules = *rules;
}

// On failure `problem` is a whole message that already names the path, so the caller adds only the
// program's name.
bool readWholeFile(const std::string& path, std::string& text, std::string& problem) {
    Vyro::File file(path);
    if (!file.openRead()) {
        problem = "cannot read '" + path + "': " + file.openFailure();
        return false;
    }
    constexpr std::size_t Limit = 1 << 20; // a settings file is a few lines
    // Asking for one byte beyond the limit tells a file of exactly 1048576 bytes, which is
    // accepted, from a longer one, without reading the rest of it.
    if (!file.read(text, Limit + 1) || file.hasError()) {
        problem = "cannot read '" + path + "': " + std::strerror(errno);
        return false;
    }
    if (text.size() > Limit) {
        problem = "'" + path + "' is too large for a keyboard settings file";
        return false;
    }
    return true;
}

// Writes `text` to a new file beside `output` and renames it into place, so
// that OUTPUT is either the old file or the whole new one.
bool writeOutput(const std::string& output, const std::string& text, std::string& problem) {
    // The temporary file sits in the same directory because rename cannot cross file systems.
    // mkstemp replaces the six X's in place, so `temp` then holds the real name.
    std::string temp = output + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        problem = std::strerror(errno);
        return false;
    }
    // mkstemp makes the file private; the keymap gets the usual mode.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // With a umask of 022 the mode becomes 0666 & ~022 = 0644. If fchmod fails, nothing is
    // written.
    bool ok = ::fchmod(fd, 0666 & ~mask) == 0 && Vyro::writeAll(fd, text);
    // Saved at once, because close and unlink below may overwrite errno.
    int error = ok ? 0 : errno;
    // A close can report a write error that came late, so it is checked before the rename: an
    // incomplete file must not replace the old one. An earlier error keeps its place as the one
    // reported.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temp.c_str(), output.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    // Whatever step failed, the temporary file goes and the old output stays as it was.
    if (!ok) {
        ::unlink(temp.c_str());
        problem = std::strerror(error);
    }
    return ok;
}

// The quotes make an empty name visible in the message, as in variant "".
std::string describe(const Xkb2kmap::Rmlvo& n) {
    return "rules \"" + n.rules + "\", model \"" + n.model + "\", layout \"" + n.layout +
           "\", variant \"" + n.variant + "\", options \"" + n.options + "\"";
}

} // namespace

// Each stage returns its own status on failure. The output is touched only after the whole keymap
// is in memory, so a failed conversion leaves an existing file alone.
int runXkb2kmap(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        // stdout is buffered, so a full disk may show only at the flush; its result decides the
        // status.
        std::fputs(UsageText, stdout);
        return std::fflush(stdout) == 0 ? ExitOk : ExitCannotWrite;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs("xkb2kmap " MAPSMITH_VERSION "\n", stdout);
        return std::fflush(stdout) == 0 ? ExitOk : ExitCannotWrite;
    }
    Arguments args;
    std::string problem;
    parseArguments(argc, argv, args, problem);
    if (!problem.empty())
        return usage(problem);

    // Defaults, then the --from file, then what the command line says.
    Xkb2kmap::Rmlvo& names = args.names;
    if (args.from) {
        std::string text;
        Xkb2kmap::KeyboardFile file;
        if (!readWholeFile(*args.from, text, problem)) {
            std::fprintf(stderr, "xkb2kmap: %s\n", problem.c_str());
            return ExitLayout;
        }
        if (!Xkb2kmap::parseKeyboardFile(text, file, problem)) {
            std::fprintf(stderr, "xkb2kmap: '%s', %s\n", args.from->c_str(), problem.c_str());
            return ExitLayout;
        }
        // Without this check the default layout would be converted silently in place of the one
        // the file was meant to name.
        if (!file.layout) {
            std::fprintf(stderr, "xkb2kmap: '%s' sets no XKBLAYOUT\n", args.from->c_str());
            return ExitLayout;
        }
        // A model missing from the file keeps its default, but a missing variant or options become
        // empty, so that they describe the file's layout and nothing else.
        names.layout = *file.layout;
        names.model = file.model.value_or(names.model);
        names.variant = file.variant.value_or("");
        names.options = file.options.value_or("");
    }
    // Positional arguments become the matching options here, so the overrides below treat both
    // forms alike. Parsing has ruled out that one overwrites a given option.
    std::optional<std::string>* flags[] = {&args.layout, &args.variant, &args.options};
    for (std::size_t i = 0; i < args.positional.size(); ++i)
        *flags[i] = args.positional[i];
    // Each name overrides on its own: --layout us over a file with the variant nodeadkeys still
    // asks for that variant.
    if (args.model)
        names.model = *args.model;
    if (args.layout)
        names.layout = *args.layout;
    if (args.variant)
        names.variant = *args.variant;
    if (args.options)
        names.options = *args.options;

    Xkb2kmap::Settings settings;
    settings.includes = args.includes;
    settings.compose = !args.noCompose;
    if (args.composeLocale)
        settings.composeLocale = *args.composeLocale;

    Xkb2kmap::Converter converter;
    Xkb2kmap::Failure failure = Xkb2kmap::Failure::None;
    // The settings must be in place before convert runs. `failure` picks the message: only a
    // Compose failure can be avoided with --no-compose, so only then is the option suggested.
    if (!converter.configure(settings, failure, problem)) {
        if (failure == Xkb2kmap::Failure::Compose)
            std::fprintf(stderr,
                         "xkb2kmap: cannot load the Compose table of the locale '%s': %s; "
                         "--no-compose leaves the compose rules out\n",
                         settings.composeLocale.c_str(), problem.c_str());
        else
            std::fprintf(stderr, "xkb2kmap: %s\n", problem.c_str());
        return ExitLayout;
    }
    std::string text;
    Xkb2kmap::Report report;
    if (!converter.convert(names, text, report, failure, problem)) {
        if (failure == Xkb2kmap::Failure::Compose) {
            // The first line says what failed; libxkbcommon's messages follow.
            const std::size_t end = problem.find('\n');
            // Without a line break, `end` is npos: substr takes the whole text and nothing
            // follows. Otherwise the text after the break is printed as it stands, and is empty
            // when the break was the last character.
            std::fprintf(stderr, "xkb2kmap: %s: %s; --no-compose leaves the compose rules out\n%s",
                         Xkb2kmap::layoutLabel(names).c_str(), problem.substr(0, end).c_str(),
                         end == std::string::npos ? "" : problem.c_str() + end + 1);
        } else
            std::fprintf(stderr, "xkb2kmap: libxkbcommon cannot compile the layout: %s\n%s",
                         describe(names).c_str(), problem.c_str());
        return ExitLayout;
    }

    if (args.output) {
        if (!writeOutput(*args.output, text, problem)) {
            std::fprintf(stderr, "xkb2kmap: could not write to '%s': %s\n", args.output->c_str(),
                         problem.c_str());
            return ExitCannotWrite;
        }
    } else if (!Vyro::writeAll(STDOUT_FILENO, text)) {
        std::fprintf(stderr, "xkb2kmap: could not write to standard output: %s\n",
                     std::strerror(errno));
        return ExitCannotWrite;
    }

    // Reported only once the keymap is written. These messages do not change the exit status.
    for (const std::string& line : report.messages(names, args.verbose))
        std::fprintf(stderr, "xkb2kmap: %s\n", line.c_str());
    return ExitOk;
}
