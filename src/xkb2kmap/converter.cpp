// The conversion of one XKB layout: each key's states as XKB gives them,
// written in the console's vocabulary, then the compose rules of its dead
// keys and Compose key.

#include "xkb2kmap/converter.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "framework/keys.h"
#include "mapsmith/keyboardmap.h"
#include "xkb2kmap/kmaptext.h"

#ifndef MAPSMITH_XKB_ROOT
#define MAPSMITH_XKB_ROOT "/usr/share/X11/xkb"
#endif
#ifndef MAPSMITH_X11_LOCALE_ROOT
#define MAPSMITH_X11_LOCALE_ROOT "/usr/share/X11/locale"
#endif

namespace Xkb2kmap {

std::string systemXkbRoot() {
    return MAPSMITH_XKB_ROOT;
}

std::string systemLocaleRoot() {
    return MAPSMITH_X11_LOCALE_ROOT;
}

std::string layoutLabel(const Rmlvo& names) {
    std::string label = "layout \"" + names.layout + "\"";
    if (!names.variant.empty())
        label += ", variant \"" + names.variant + "\"";
    return label;
}

namespace {

// " NAME NAME ..." with the first ten names, or all of them when `all`;
// "and N other names" stands for the rest. Quoted: ' "A", "B" and "C"'.
std::string nameList(const std::vector<std::string>& names, bool all, bool quoted) {
    constexpr std::size_t Named = 10;
    const std::size_t shown = all ? names.size() : std::min(names.size(), Named);
    std::string s;
    for (std::size_t i = 0; i < shown; ++i) {
        if (!quoted)
            s += " " + names[i];
        else
            s += std::string(i == 0                  ? " "
                             : i + 1 == names.size() ? " and "
                                                     : ", ") +
                 '"' + names[i] + '"';
    }
    if (shown < names.size())
        s += " and " + std::to_string(names.size() - shown) + " other" + (quoted ? "s" : " names");
    return s;
}

std::string counted(int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

std::vector<std::string> Report::messages(const Rmlvo& names, bool verbose) const {
    const std::string label = layoutLabel(names) + ": ";
    std::vector<std::string> lines;
    if (!unknownOptions.empty()) {
        const bool one = unknownOptions.size() == 1;
        lines.push_back(label + "the rules \"" + names.rules + "\" have no option" +
                        (one ? "" : "s") + nameList(unknownOptions, verbose, true) +
                        ": libxkbcommon left " + (one ? "it" : "them") + " out");
    }
    if (layoutsGiven > 1) {
        std::string line = label + "only the first of the " + std::to_string(layoutsGiven) +
                           " layouts is converted: a console keymap has one group";
        if (groups < layoutsGiven)
            line += " (libxkbcommon compiles only the first " + std::to_string(groups) + ")";
        lines.push_back(line);
    }
    if (lostCharacters + lostDeadKeys > 0) {
        std::string what;
        if (lostDeadKeys > 0)
            what = counted(lostDeadKeys, "dead key", "dead keys");
        if (lostCharacters > 0)
            what +=
                (what.empty() ? "" : " and ") + counted(lostCharacters, "character", "characters");
        lines.push_back(label + "left out " + what + " that a console keymap cannot carry:" +
                        nameList(lostNames, verbose, false) + " (see the keymap's comments)");
    }
    if (!verbose)
        return lines;
    if (!otherNames.empty()) {
        lines.push_back(label + "left out " +
                        counted(static_cast<int>(otherNames.size()), "key symbol", "key symbols") +
                        " that no console keymap carries:" + nameList(otherNames, true, false) +
                        " (see the keymap's comments)");
    }
    if (leftOutComposeRules > 0)
        lines.push_back(label + "left out " +
                        counted(leftOutComposeRules, "compose rule", "compose rules") +
                        " whose characters share no single-byte character set");
    return lines;
}

namespace {

bool isKeypadNavigation(xkb_keysym_t keysym) {
    return keysym >= XKB_KEY_KP_Home && keysym <= XKB_KEY_KP_Delete;
}

bool isKeypad(xkb_keysym_t keysym) {
    return keysym >= XKB_KEY_KP_Space && keysym <= XKB_KEY_KP_Equal;
}

bool isAsciiLetter(std::uint16_t u) {
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// One state of a key in the console's terms.
struct Column {
    bool present = false;
    ConsoleSymbol symbol;
    bool letter = false; // Caps Lock changes it
};

class KeyConverter {
public:
    KeyConverter(const ConsoleSymbols& symbols, Report& report)
        : m_symbols(symbols), m_report(report) {}

    void convert(const KeyLevels& key, KeyLine& line);
    void composeInput(std::vector<DeadKey>& deadKeys, std::vector<TypedCharacter>& characters,
                      bool& multiKey) const;

private:
    void leftOut(xkb_keysym_t keysym, KeyLine& line);
    void typed(std::uint16_t unicode, xkb_keysym_t keysym);
    bool singleLetterLine(const std::vector<std::string>& tokens) const;

    const ConsoleSymbols& m_symbols;
    Report& m_report;
    std::unordered_set<std::string> m_leftOutSeen;
    std::vector<xkb_keysym_t> m_lineLeftOut; // of the key being converted
    // For the compose rules, in the order the layout reaches them.
    std::vector<DeadKey> m_deadKeys;
    std::vector<TypedCharacter> m_characters;
    std::unordered_map<std::uint16_t, std::size_t> m_characterIndex; // into m_characters
    bool m_multiKey = false;
};

void KeyConverter::leftOut(xkb_keysym_t keysym, KeyLine& line) {
    // Counted once per key: a keysym on all four levels is one symbol.
    if (std::find(m_lineLeftOut.begin(), m_lineLeftOut.end(), keysym) != m_lineLeftOut.end())
        return;
    m_lineLeftOut.push_back(keysym);
    char name[64];
    if (xkb_keysym_get_name(keysym, name, sizeof name) < 0)
        std::snprintf(name, sizeof name, "0x%08x", keysym);
    line.leftOut.emplace_back(name);
    ++m_report.leftOutSymbols;
    if (!m_leftOutSeen.insert(name).second)
        return;
    m_report.leftOutNames.emplace_back(name);
    // A dead key, or a character that the console cannot hold (above
    // U+FFFF): something the layout types is lost. Anything else is a key
    // without a console meaning, a control character among them.
    const std::uint32_t cp = xkb_keysym_to_utf32(keysym);
    const bool dead = std::string_view(name).substr(0, 5) == "dead_";
    const bool character = !dead && cp >= 0x20 && !(cp >= 0x7F && cp <= 0x9F);
    if (dead)
        ++m_report.lostDeadKeys;
    else if (character)
        ++m_report.lostCharacters;
    (dead || character ? m_report.lostNames : m_report.otherNames).emplace_back(name);
}

// The compose rules of a character are asked with the keysym that types it.
// A character that the layout types on its main keys is asked as that
// keysym (1, not KP_1: the Compose table may answer them differently); one
// that it types only through a keypad keysym, as cm(azerty) types its
// digits with Shift, as the keypad keysym, for which the Compose table has
// rules of its own.
void KeyConverter::typed(std::uint16_t unicode, xkb_keysym_t keysym) {
    const auto [it, added] = m_characterIndex.try_emplace(unicode, m_characters.size());
    if (added)
        m_characters.push_back(TypedCharacter{unicode, keysym});
    else if (TypedCharacter& c = m_characters[it->second]; isKeypad(c.keysym) && !isKeypad(keysym))
        c.keysym = keysym;
}

void KeyConverter::convert(const KeyLevels& key, KeyLine& line) {
    line.keycode = key.keycode;
    line.tokens.assign(StateCount, std::string());
    line.leftOut.clear();
    m_lineLeftOut.clear();
    std::array<xkb_keysym_t, 4> base{};
    std::array<Column, 4> col{};
    for (int b = 0; b < 4; ++b) {
        xkb_keysym_t keysym = key.sym[b];
        // The console writes a keypad key as what it types with Num Lock
        // on (KP_7, not KP_Home), also with Shift, which XKB lets undo Num
        // Lock; the handler's Num Lock does the rest.
        if (isKeypadNavigation(keysym)) {
            for (const xkb_keysym_t numlock : {key.numlock[b], key.numlock[b & AltGrBit]}) {
                if (numlock != XKB_KEY_NoSymbol && !isKeypadNavigation(numlock)) {
                    keysym = numlock;
                    break;
                }
            }
        }
        base[b] = keysym;
        // VoidSymbol is XKB's way of writing "nothing here": nothing is lost.
        if (keysym == XKB_KEY_NoSymbol || keysym == XKB_KEY_VoidSymbol)
            continue;
        Column& c = col[b];
        if (!m_symbols.translate(keysym, c.symbol)) {
            leftOut(keysym, line);
            continue;
        }
        c.present = true;
        c.letter = c.symbol.unicode != 0xFFFF && key.caps[b] != key.sym[b];
        line.tokens[b] = m_symbols.token(c.symbol, c.letter, 0);

        if (ConsoleSymbols::isDeadKey(keysym)) {
            if (std::none_of(m_deadKeys.begin(), m_deadKeys.end(),
                             [&](const DeadKey& d) { return d.keysym == keysym; }))
                m_deadKeys.push_back(DeadKey{keysym, c.symbol.unicode});
        } else if (c.symbol.unicode != 0xFFFF) {
            typed(c.symbol.unicode, keysym);
        }
        if (keysym == XKB_KEY_Multi_key)
            m_multiKey = true;
    }

    // A letter follows the reader's single-letter rule on its plain symbol;
    // other keys keep their Shift and AltGr level. Control and Alt go into
    // the key code, Control with the lower case.
    const bool letterKey =
        col[0].present && col[0].letter && ConsoleSymbols::takesBits(col[0].symbol);
    for (int s = 4; s < StateCount; ++s) {
        const int b = s & 3;
        const std::uint32_t bits =
            ((s & ControlBit) ? Vyro::ControlModifier : 0) | ((s & AltBit) ? Vyro::AltModifier : 0);
        ConsoleSymbol symbol;
        // What XKB itself gives in this state, when that is another symbol
        // of the vocabulary (Ctrl+Alt+F1: Console_1).
        const xkb_keysym_t full = key.sym[s];
        if (full != XKB_KEY_NoSymbol && full != key.sym[b] && !isKeypadNavigation(full) &&
            m_symbols.translate(full, symbol)) {
            line.tokens[s] =
                m_symbols.token(symbol, col[b].letter && symbol.unicode != 0xFFFF, bits);
            continue;
        }
        const Column& from = letterKey ? col[0] : col[b];
        xkb_keysym_t keysym = letterKey ? base[0] : base[b];
        if ((s & ControlBit) != 0)
            keysym = xkb_keysym_to_lower(keysym);
        if (from.present && m_symbols.translate(keysym, symbol) &&
            ConsoleSymbols::takesBits(symbol)) {
            line.tokens[s] = m_symbols.token(symbol, from.letter, bits);
        } else if (col[b].present) {
            // No key code to carry the bits: the state repeats its symbol.
            line.tokens[s] = line.tokens[b];
        }
    }

    if (col[0].present && isAsciiLetter(col[0].symbol.unicode) && singleLetterLine(line.tokens))
        line.tokens.resize(1);
}

// Whether the one-symbol line "keycode N = tokens[0]" gives exactly these
// sixteen states, by the reader's single-letter rule.
bool KeyConverter::singleLetterLine(const std::vector<std::string>& tokens) const {
    ConsoleSymbol first;
    if (!m_symbols.resolve(tokens[0], first))
        return false;
    const std::uint16_t u = first.unicode;
    const std::uint16_t other = u <= 'Z' ? u + 0x20 : u - 0x20;
    const std::uint16_t lower = u <= 'Z' ? u + 0x20 : u;
    for (int s = 0; s < StateCount; ++s) {
        ConsoleSymbol v;
        if (tokens[s].empty() || !m_symbols.resolve(tokens[s], v))
            return false;
        const bool control = (s & ControlBit) != 0;
        const bool alt = (s & AltBit) != 0;
        std::uint16_t expected = u;
        if (control)
            expected = lower;
        else if (!alt && (s & ShiftBit) != 0)
            expected = other;
        const std::uint32_t code =
            first.vyrocode | (control ? Vyro::ControlModifier : 0) | (alt ? Vyro::AltModifier : 0);
        if (v.unicode != expected || v.vyrocode != code || v.flags != first.flags || v.special != 0)
            return false;
    }
    return true;
}

void KeyConverter::composeInput(std::vector<DeadKey>& deadKeys,
                                std::vector<TypedCharacter>& characters, bool& multiKey) const {
    deadKeys = m_deadKeys;
    characters = m_characters;
    std::sort(
        characters.begin(), characters.end(),
        [](const TypedCharacter& a, const TypedCharacter& b) { return a.unicode < b.unicode; });
    multiKey = m_multiKey;
}

} // namespace

Converter::Converter() = default;
Converter::~Converter() = default;

bool Converter::configure(const Settings& settings, Failure& failure, std::string& problem) {
    m_settings = settings;
    failure = Failure::None;
    if (!m_context.setIncludePath(settings.includes, settings.xkbRoot, problem)) {
        failure = Failure::Setup;
        return false;
    }
    m_compose = settings.compose;
    if (m_compose && !m_composeSource.load(settings.composeLocale, settings.localeRoot, problem)) {
        failure = Failure::Compose;
        return false;
    }
    return true;
}

bool Converter::keyLevels(const Rmlvo& names, std::vector<KeyLevels>& keys) {
    Keymap keymap = compileLayout(m_context, names);
    m_context.takeMessages();
    if (!keymap)
        return false;
    readKeyLevels(keymap.get(), keys);
    return true;
}

bool Converter::convert(const Rmlvo& names, std::string& text, Report& report, Failure& failure,
                        std::string& problem) {
    report = Report{};
    failure = Failure::None;
    Keymap keymap = compileLayout(m_context, names);
    const std::string messages = m_context.takeMessages();
    if (!keymap) {
        failure = Failure::Compile;
        problem = messages;
        return false;
    }
    report.groups = static_cast<int>(xkb_keymap_num_layouts(keymap.get()));
    report.layoutsGiven =
        std::max(report.groups,
                 static_cast<int>(std::count(names.layout.begin(), names.layout.end(), ',')) + 1);
    std::vector<std::string> folders = m_settings.includes;
    folders.push_back(m_settings.xkbRoot);
    report.unknownOptions = unknownOptions(names, folders);

    std::vector<KeyLevels> keys;
    readKeyLevels(keymap.get(), keys);
    KeyConverter converter(m_symbols, report);
    std::vector<KeyLine> lines(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        converter.convert(keys[i], lines[i]);

    std::vector<ComposeRule> rules;
    if (m_compose) {
        std::vector<DeadKey> deadKeys;
        std::vector<TypedCharacter> characters;
        bool multiKey = false;
        converter.composeInput(deadKeys, characters, multiKey);
        // Only the sequences that begin with the layout's dead keys or its
        // Compose key are compiled: a layout with neither needs no table.
        std::vector<xkb_keysym_t> firsts;
        for (const DeadKey& dead : deadKeys)
            firsts.push_back(dead.keysym);
        if (multiKey)
            firsts.push_back(XKB_KEY_Multi_key);
        std::vector<xkb_keysym_t> seconds;
        for (const TypedCharacter& c : characters)
            seconds.push_back(c.keysym);
        if (!firsts.empty()) {
            const ComposeTable table =
                m_composeSource.tableFor(m_context.get(), firsts, seconds, problem);
            if (!table) {
                failure = Failure::Compose;
                problem += "\n" + m_context.takeMessages();
                return false;
            }
            composeRules(table.get(), deadKeys, characters, multiKey, rules);
        }
    }
    writeKeymapText(names, lines, rules, text, report.leftOutComposeRules);
    return true;
}

} // namespace Xkb2kmap
