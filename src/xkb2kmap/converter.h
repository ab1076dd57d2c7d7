#pragma once

// xkb2kmap's conversion: an XKB layout, compiled by libxkbcommon, written
// as a console keymap that mapsmith converts without a warning. One
// Converter serves a run: its libxkbcommon context and its Compose table
// are made once, however many layouts it converts.

#include <cstdint>
#include <string>
#include <vector>

#include "xkb2kmap/composerules.h"
#include "xkb2kmap/consolesymbols.h"
#include "xkb2kmap/layout.h"

namespace Xkb2kmap {

// Where the system's XKB layouts and the X11 locale files (Compose tables)
// are; the build sets them (xkb-data's and libx11-data's folders).
std::string systemXkbRoot();
std::string systemLocaleRoot();

struct Settings {
    std::vector<std::string> includes; // searched before the system XKB tree
    std::string xkbRoot = systemXkbRoot();
    std::string localeRoot = systemLocaleRoot();
    bool compose = true;
    std::string composeLocale = "en_US.UTF-8";
};

// How a message names the layout it is about: `layout "de"`, or `layout
// "de", variant "nodeadkeys"`; lines of parallel conversions stay apart.
std::string layoutLabel(const Rmlvo& names);

// What was not converted: symbols that the vocabulary cannot carry, compose
// rules that fit no single-byte character set, the layouts after the first
// of a layout list, and options that the rules do not know.
struct Report {
    // Symbols of states 0 to 3 left out, each counted once per key, and
    // their distinct names, first seen first.
    int leftOutSymbols = 0;
    std::vector<std::string> leftOutNames;
    // The names split in two: the characters and the dead keys that the
    // layout types (counted apart), a loss to its user, and the rest
    // (Katakana, Print, most XF86 keys), keys that no console keymap carries.
    int lostCharacters = 0;
    int lostDeadKeys = 0;
    std::vector<std::string> lostNames;
    std::vector<std::string> otherNames;
    int leftOutComposeRules = 0;
    // The layouts that the names list, and those that libxkbcommon compiled
    // (it keeps at most 4).
    int layoutsGiven = 1;
    int groups = 1;
    // Options that the rules do not know, which libxkbcommon ignores.
    std::vector<std::string> unknownOptions;

    // The lines for standard error, without "xkb2kmap: " and line feed,
    // each opening with the layout's label. By default what loses part of
    // the layout: options left out, layouts of a list after the first,
    // characters and dead keys. `verbose` adds the other symbols and the
    // compose rules left out, and names every item instead of the first ten.
    std::vector<std::string> messages(const Rmlvo& names, bool verbose) const;
};

enum class Failure {
    None,
    Setup,   // an include folder or the XKB tree cannot be used
    Compile, // libxkbcommon cannot compile the layout
    Compose, // the Compose table of the locale cannot be loaded
};

class Converter {
public:
    Converter();
    ~Converter();
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Sets the context up; `problem` tells what failed.
    bool configure(const Settings& settings, Failure& failure, std::string& problem);

    // Converts one layout into `text`. On failure `problem` holds the message
    // (for a layout that does not compile: what libxkbcommon said).
    bool convert(const Rmlvo& names, std::string& text, Report& report, Failure& failure,
                 std::string& problem);

    // The same layout's keys as XKB gives them (for the tests' comparisons).
    bool keyLevels(const Rmlvo& names, std::vector<KeyLevels>& keys);

    const ConsoleSymbols& symbols() const { return m_symbols; }

private:
    Settings m_settings;
    XkbContext m_context;
    ConsoleSymbols m_symbols;
    bool m_compose = false;
    ComposeSource m_composeSource;
};

} // namespace Xkb2kmap
