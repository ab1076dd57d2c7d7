// Reading a keymap file: the line loop and its dispatch, the "keymaps"
// directive, key definition lines and the reader's warnings.

#include <array>
#include <bitset>
#include <cstddef>
#include <memory>
#include <string>

#include "framework/bytes.h"
#include "framework/keys.h"
#include "framework/log.h"
#include "mapsmith/keymapparser.h"
#include "mapsmith/loadkeysstate.h"
#include "mapsmith/symbolcache.h"
#include "mapsmith/tokenizer.h"
#include "mapsmith/warnings.h"

// The keymap numbers of the symbol columns: an ascending list of numbers 0 to
// 256, duplicates allowed. It is kept as a count per number, so that a
// "keymaps" line of any length needs constant memory.
class KeymapParser::KeymapColumns {
public:
    static constexpr int Count = 257;

    void setDefault() { m_count.fill(1); }
    void clear() { m_count.fill(0); }
    void addRange(int start, int end) {
        for (int k = start; k <= end; ++k)
            ++m_count[static_cast<std::size_t>(k)];
    }

    // Walks the columns in order: column 0, 1, 2, ... of one line.
    class Cursor {
    public:
        explicit Cursor(const KeymapColumns& c) : m_c(c) {}
        // The keymap number of the next column; false when there is none.
        bool next(int& keymap) {
            while (m_value < Count && m_used == m_c.m_count[static_cast<std::size_t>(m_value)]) {
                ++m_value;
                m_used = 0;
            }
            if (m_value >= Count)
                return false;
            ++m_used;
            keymap = m_value;
            return true;
        }

    private:
        const KeymapColumns& m_c;
        int m_value = 0;
        std::uint64_t m_used = 0;
    };

private:
    std::array<std::uint64_t, Count> m_count{};
};

KeymapParser::KeymapParser() : m_symbol_cache(std::make_unique<SymbolCache>()) {}
// Members go in reverse order: the compose table, then the keyboard map.
KeymapParser::~KeymapParser() = default;

namespace {

// The words that begin a directive line.
bool isDirective(std::string_view w) {
    using keymapscan::is;
    return is(w, "keymaps") || is(w, "include") || is(w, "charset") || is(w, "compose") ||
           is(w, "alt_is_meta") || is(w, "strings");
}

// The records of a key line are handed to the table in runs of at most this
// many: the columns of one "keymaps 0-255" line.
constexpr std::size_t RunLength = 256;

// A directive needs at most its first five tokens, and whether there are
// more: its tokens are kept up to one past that, however many the line holds.
constexpr std::size_t DirectiveTokens = 6;

} // namespace

bool KeymapParser::parseKmap(Vyro::File& f) {
    if (m_depth++ == 0)
        m_include_reads = 0;
    Vyro::FileId id;
    const bool known = f.identity(id);
    if (known)
        m_reading.push_back(id);

    // The keymap columns live on the heap: includes nest one call per level,
    // and the stack should not grow with the size of this state.
    FileState st{f, 0, std::make_unique<KeymapColumns>(), Vyro::Decoder::latin1()};
    st.keymaps->setDefault();
    if (m_loadkeys)
        loadkeysColumns(st);
    // Distributions install keymaps gzip-compressed; the content tells,
    // whatever the name.
    f.decompressGzip();
    bool cut = false; // a line ended the file's reading
    std::string line;
    std::array<std::string, DirectiveTokens> owned;
    Tokens head;
    while (!f.atEnd() && !f.hasError()) {
        if (!f.readLine(line))
            break;
        ++st.lineno;
        if (m_loadkeys)
            joinContinuations(st, line);
        TokenScanner scan(line);
        std::string_view token;
        if (!scan.next(token))
            continue;

        if (!keymapscan::is(token, "keycode") && isDirective(token)) {
            head.clear();
            do {
                // Tokens in the line stay where they are; one that the scanner
                // joined is taken over, as the scanner reuses its buffers.
                if (scan.lastJoined()) {
                    std::string& keep = owned[head.size()];
                    scan.takeJoined(keep);
                    head.emplace_back(keep);
                } else {
                    head.emplace_back(token);
                }
            } while (head.size() < DirectiveTokens && scan.next(token));
            dispatchDirective(st, head, line);
            continue;
        }

        // A key definition: "keycode" after any number of modifier prefixes.
        // Their warnings wait until the line is known to be one.
        std::size_t prefixes = 0;
        std::size_t unknown = 0;
        std::uint8_t modifiers = 0;
        bool found = true;
        while (!keymapscan::is(token, "keycode")) {
            std::uint8_t mod = 0;
            if (parseModifier(token, mod))
                modifiers |= mod;
            else
                ++unknown;
            ++prefixes;
            if (!scan.next(token)) {
                found = false;
                break;
            }
        }
        if (found && !parseKeyDefinition(st, scan, prefixes, modifiers, unknown)) {
            cut = true;
            break;
        }
    }
    // What came before the damage was read as the whole file.
    if (!cut && f.isDamaged())
        warning(st, ReaderWarning::CompressedDamaged);

    m_keymap.finishFile();
    if (known)
        m_reading.pop_back();
    --m_depth;
    return !m_keymap.empty();
}

void KeymapParser::dispatchDirective(FileState& st, const Tokens& tokens, std::string_view line) {
    const std::string_view first = tokens.front();
    if (first == "keymaps")
        parseKeymapsLine(st, tokens);
    else if (first == "include")
        parseIncludeLine(st, tokens);
    else if (first == "charset")
        parseCharsetLine(st, tokens);
    else if (first == "compose" && m_loadkeys)
        loadkeysComposeLine(st, line);
    else if (first == "compose")
        parseComposeLine(st, tokens);
    else if (m_loadkeys && first == "alt_is_meta")
        loadkeysAltIsMeta();
    // "alt_is_meta" and "strings" are accepted for compatibility; the handler
    // has no use for them.
}

void KeymapParser::parseKeymapsLine(FileState& st, const Tokens& tokens) {
    KeymapColumns& keymaps = *st.keymaps;
    keymaps.clear();
    if (tokens.size() < 2) {
        warning(st, ReaderWarning::KeymapsWithoutArgument);
        return;
    }
    // One section at a time: the argument may be as long as its line.
    std::string_view rest = tokens[1];
    for (bool last = false; !last;) {
        const std::size_t comma = rest.find(',');
        last = comma == std::string_view::npos;
        const std::string_view section = rest.substr(0, comma);
        if (!last)
            rest.remove_prefix(comma + 1);
        const std::size_t dash = section.find('-');
        std::int32_t end = 0;
        std::int32_t start = 0;
        if (dash == std::string_view::npos) {
            end = start = Vyro::toInt32(section);
        } else {
            end = Vyro::toInt32(section.substr(dash + 1));
            start = dash >= 1 ? Vyro::toInt32(section.substr(0, dash)) : end;
        }
        if (start > end || start < 0 || end > KeymapColumns::Count - 1) {
            warning(st, ReaderWarning::KeymapsInvalidRange);
            continue;
        }
        keymaps.addRange(start, end);
        if (m_loadkeys)
            loadkeysDeclared(start, end);
    }
    if (m_loadkeys)
        loadkeysColumns(st);
}

bool KeymapParser::parseKeyDefinition(FileState& st, TokenScanner& scan, std::size_t prefixes,
                                      std::uint8_t modifiers, std::size_t unknownPrefixes) {
    // "keycode <number> = <symbol> ...": anything shorter is no key
    // definition, and the line is passed over without a word.
    std::string_view number;
    std::string_view equals;
    std::string_view symbol;
    if (!scan.next(number))
        return true;
    const auto keycode =
        m_loadkeys ? loadkeysKeycode(number) : static_cast<std::uint16_t>(Vyro::toInt32(number));
    if (!scan.next(equals) || !keymapscan::is(equals, "="))
        return true;
    if (!scan.next(symbol)) {
        // "keycode 43 =": for loadkeys a key line of no symbols.
        if (m_loadkeys && keycode != 0 && keycode <= 0x2FF)
            loadkeysOtherColumns(keycode, {});
        return true;
    }

    if (keycode == 0 && m_loadkeys) {
        // loadkeys takes key code 0, which no vmap record can hold (no key
        // sends it): the line is left out and counted, and reading goes on.
        ++m_loadkeys->keyZeroLines;
        return true;
    }
    if (keycode == 0 || keycode > 0x2FF) {
        warning(st, ReaderWarning::KeycodeOutOfRange);
        return false;
    }
    for (std::size_t i = 0; i < unknownPrefixes; ++i)
        warning(st, ReaderWarning::UnknownModifierPrefix);

    std::string_view second;
    const bool several = scan.next(second);
    const bool line_modifiers = prefixes > 0;
    if (line_modifiers && several) {
        warning(st, ReaderWarning::ModifiersWithSeveralSymbols);
        return false;
    }

    if (!several) {
        // One symbol: for the modifiers of the line's prefixes, or, with no
        // prefix, for the states of the single-letter rule.
        const SymbolValues* rp = &resolveSymbol(symbol);
        SymbolValues number;
        if (m_loadkeys && !rp->ok && loadkeysNumber(st, symbol, number))
            rp = &number;
        SymbolValues byte;
        if (m_loadkeys && m_loadkeys->charsetLine && loadkeysUnderCharset(symbol, *rp, byte))
            rp = &byte;
        const SymbolValues& r = *rp;
        if (m_loadkeys) {
            // loadkeys: the line's state, or, with no prefix, the plain state
            // now and every other one at the end (finishReading()).
            if (r.consoleOnly)
                loadkeysConsoleOnly(r, symbol);
            if (!line_modifiers)
                loadkeysSingle(keycode);
            // VoidSymbol empties the state, as a console action does.
            loadkeysDefined(keycode, line_modifiers ? modifiers : 0,
                            r.consoleOnly ||
                                (r.ok && !makesRecord(r.record.unicode, r.record.vyrocode)));
            if (r.consoleOnly)
                return true;
        }
        if (!r.ok) {
            warning(st, ReaderWarning::SymbolNotParsed, symbol);
            return true;
        }
        const VyroKeyboardMap::Mapping& m = r.record;
        if (!makesRecord(m.unicode, m.vyrocode))
            return true;
        if (line_modifiers || m_loadkeys) {
            const std::uint8_t state = line_modifiers ? modifiers : 0;
            updateMapping(keycode, state, m.unicode, m.vyrocode, m.flags, m.special);
            if (m_loadkeys && m_loadkeys->altIsMeta) {
                VyroKeyboardMap::Mapping one = m;
                one.keycode = keycode;
                one.modifiers = state;
                loadkeysLineMeta(keycode, &one, 1);
            }
        } else
            storeSingleSymbol(keycode, m.unicode, m.vyrocode, m.flags, m.special);
        return true;
    }

    // One symbol per column, for the keymap numbers of the "keymaps" line.
    // (The scanner keeps the first two tokens valid while the second is read.)
    // The records go to the table together, a buffer at a time.
    std::array<VyroKeyboardMap::Mapping, RunLength> run;
    std::size_t pending = 0;
    KeymapColumns::Cursor cursor(*st.keymaps);
    std::bitset<LoadkeysStates> given; // the states the line has symbols for
    std::string_view token = symbol;
    // What loadkeys makes of a number or a name under a charset line: made
    // once for the line, filled only for the symbols that need it.
    SymbolValues numberValue;
    SymbolValues byte;
    for (std::size_t column = 0;; ++column) {
        int state = 0;
        if (!cursor.next(state)) {
            warning(st, ReaderWarning::MoreSymbolsThanKeymaps);
            break;
        }
        const SymbolValues* rp = &resolveSymbol(token);
        if (m_loadkeys && !rp->ok && loadkeysNumber(st, token, numberValue))
            rp = &numberValue;
        if (m_loadkeys && m_loadkeys->charsetLine && loadkeysUnderCharset(token, *rp, byte))
            rp = &byte;
        const SymbolValues& r = *rp;
        if (m_loadkeys) {
            // A console action takes its column, and the state is left out;
            // VoidSymbol empties it too.
            loadkeysDefined(keycode, state,
                            r.consoleOnly ||
                                (r.ok && !makesRecord(r.record.unicode, r.record.vyrocode)));
            if (state < static_cast<int>(LoadkeysStates))
                given.set(static_cast<std::size_t>(state));
            if (r.consoleOnly)
                loadkeysConsoleOnly(r, token);
        }
        if (!r.ok && !r.consoleOnly) {
            warning(st, ReaderWarning::SymbolNotParsed, token);
            break;
        }
        if (r.ok && makesRecord(r.record.unicode, r.record.vyrocode)) {
            VyroKeyboardMap::Mapping& m = run[pending++];
            m = r.record;
            m.keycode = keycode;
            m.modifiers = static_cast<std::uint8_t>(state);
            if (pending == run.size()) {
                m_keymap.defineRun(run.data(), pending);
                pending = 0;
            }
        }
        if (column == 0)
            token = second;
        else if (!scan.next(token))
            break;
    }
    if (m_loadkeys && m_loadkeys->altIsMeta)
        loadkeysLineMeta(keycode, run.data(), pending);
    if (m_loadkeys)
        loadkeysOtherColumns(keycode, given);
    m_keymap.defineRun(run.data(), pending);
    return true;
}

void KeymapParser::loadkeysColumns(FileState& st) {
    // loadkeys keeps one list of keymaps for the whole run, which every
    // "keymaps" line adds to, in whichever file: the columns of a key line
    // are its states in ascending order.
    if (!m_loadkeys->anyDeclared)
        return;
    st.keymaps->clear();
    for (std::size_t k = 0; k < LoadkeysStates; ++k) {
        if (m_loadkeys->declared.test(k))
            st.keymaps->addRange(static_cast<int>(k), static_cast<int>(k));
    }
}

void KeymapParser::storeSingleSymbol(std::uint16_t keycode, std::uint16_t unicode,
                                     std::uint32_t vyrocode, std::uint8_t flags,
                                     std::uint16_t special) {
    const bool upper = unicode >= 'A' && unicode <= 'Z';
    const bool lower = unicode >= 'a' && unicode <= 'z';
    if (!upper && !lower) {
        updateMapping(keycode, 0, unicode, vyrocode, flags, special);
        return;
    }
    const auto other_unicode = static_cast<std::uint16_t>(upper ? unicode + 0x20 : unicode - 0x20);
    const auto lower_unicode = static_cast<std::uint16_t>(upper ? unicode + 0x20 : unicode);
    // The sixteen states are made here and handed to the table as one run:
    // a long keymap gives many keys a single letter, and one call then
    // replaces sixteen, each of which had to keep this loop's state.
    std::array<VyroKeyboardMap::Mapping, 16> run;
    for (std::uint8_t mods = 0; mods < run.size(); ++mods) {
        const bool shift = (mods & VyroKeyboardMap::ModShift) != 0;
        const bool control = (mods & VyroKeyboardMap::ModControl) != 0;
        const bool alt = (mods & VyroKeyboardMap::ModAlt) != 0;
        std::uint16_t u = shift ? other_unicode : unicode;
        std::uint32_t code = vyrocode;
        if (control) {
            u = lower_unicode;
            code |= Vyro::ControlModifier;
        }
        if (alt)
            code |= Vyro::AltModifier;
        if (alt && !control)
            u = unicode;
        run[mods] = VyroKeyboardMap::Mapping{keycode, u, code, mods, flags, 0};
    }
    m_keymap.defineRun(run.data(), run.size());
}

void KeymapParser::warning(const FileState& st, std::string_view message, std::string_view detail) {
    std::string head;
    head.reserve(48 + st.file.name().size() + message.size());
    head += "Warning: keymap file '";
    head += st.file.name();
    head += "', line ";
    head += std::to_string(st.lineno);
    head += ": ";
    head += message;
    // The detail (a token, which may be as long as its line) is passed on
    // separately rather than copied into the message.
    Vyro::logWarning(head, detail);
    ++m_warning_count;
}
