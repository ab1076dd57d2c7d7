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

// What was not converted: symbols that the vocabulary cannot carry, compose
// rules that fit no single-byte character set, and the layouts after the
// first of a layout list.
struct Report {
    int leftOutSymbols = 0;
    std::vector<std::string> leftOutNames; // distinct keysym names, first seen first
    int leftOutComposeRules = 0;
    int groups = 1;
    // Options that the rules do not list, which libxkbcommon ignores.
    std::vector<std::string> unlistedOptions;

    // The summary line for standard error, without a line feed; empty when
    // nothing was left out.
    std::string summary() const;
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
