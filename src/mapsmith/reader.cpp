// Reading a keymap file: the line loop, the tokenizer, the "keymaps"
// directive and key definition lines.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "framework/bytes.h"
#include "framework/keys.h"
#include "mapsmith/keymapparser.h"
#include "mapsmith/keymapparser_p.h"

using keymapscan::endOfWord;
using keymapscan::is;
using keymapscan::isSpace;

std::vector<std::string> KeymapParser::tokenize(std::string_view line) {
    std::vector<std::string> tokens;
    TokenScanner scan(line);
    for (std::string_view token; scan.next(token);)
        tokens.emplace_back(token);
    return tokens;
}

// A '#' or a '"' is special only where a token begins; inside a token both
// are ordinary bytes. A token that begins with a quote runs to the closing
// quote (or the end of the line) and goes on with the bytes after it up to
// white space; an empty pair of quotes makes no token.
bool KeymapParser::TokenScanner::nextSpecial(std::string_view& token) {
    for (;;) {
        while (m_pos < m_size && isSpace(m_data[m_pos]))
            ++m_pos;
        if (m_pos == m_size || m_data[m_pos] == '#') {
            m_pos = m_size;
            return false;
        }
        if (m_data[m_pos] != '"') {
            const std::size_t end = endOfWord(m_data, m_pos + 1, m_size);
            token = std::string_view(m_data + m_pos, end - m_pos);
            m_pos = end;
            return true;
        }
        const std::size_t open = m_pos + 1;
        const void* quote =
            open < m_size ? std::memchr(m_data + open, '"', m_size - open) : nullptr;
        const std::size_t close =
            quote != nullptr ? static_cast<std::size_t>(static_cast<const char*>(quote) - m_data)
                             : m_size;
        m_pos = quote != nullptr ? close + 1 : m_size;
        if (close == open)
            continue;
        const std::size_t end = endOfWord(m_data, m_pos, m_size);
        if (end == m_pos) {
            token = std::string_view(m_data + open, close - open);
            return true;
        }
        m_last_joined = true;
        std::string& joined = m_joined[m_turn ^= 1];
        joined.assign(m_data + open, close - open);
        joined.append(m_data + m_pos, end - m_pos);
        m_pos = end;
        token = joined;
        return true;
    }
}

namespace {

// toInt32() of a key code token, cast as the reader stores it; the usual
// short run of digits is read in place.
std::uint16_t keycodeValue(std::string_view number) {
    if (number.empty() || number.size() > 4)
        return static_cast<std::uint16_t>(Vyro::toInt32(number));
    std::uint16_t value = 0;
    for (const char c : number) {
        if (c < '0' || c > '9')
            return static_cast<std::uint16_t>(Vyro::toInt32(number));
        value = static_cast<std::uint16_t>(value * 10 + (c - '0'));
    }
    return value;
}

// Where the fields of a record go in its first eight bytes read as one word,
// and the state in its last four.
static_assert(sizeof(VyroKeyboardMap::Mapping) == 12 &&
              offsetof(VyroKeyboardMap::Mapping, keycode) == 0 &&
              offsetof(VyroKeyboardMap::Mapping, unicode) == 2 &&
              offsetof(VyroKeyboardMap::Mapping, vyrocode) == 4 &&
              offsetof(VyroKeyboardMap::Mapping, modifiers) == 8);
constexpr bool Little = std::endian::native == std::endian::little;
constexpr unsigned RecordKeycodeShift = Little ? 0 : 48;
constexpr unsigned RecordUnicodeShift = Little ? 16 : 32;
constexpr unsigned RecordVyrocodeShift = Little ? 32 : 0;
constexpr unsigned RecordStateShift = Little ? 0 : 24;

// The words that begin a directive line.
bool isDirective(std::string_view w) {
    return is(w, "keymaps") || is(w, "include") || is(w, "charset") || is(w, "compose") ||
           is(w, "alt_is_meta") || is(w, "strings");
}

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

    // The per-file state lives on the heap: includes nest one call per level,
    // and the stack should not grow with the size of this state.
    const auto state = std::make_unique<FileState>(f);
    FileState& st = *state;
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
        TokenScanner scan(line);
        std::string_view token;
        if (!scan.next(token))
            continue;

        if (!is(token, "keycode") && isDirective(token)) {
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
            dispatchDirective(st, head);
            continue;
        }

        // A key definition: "keycode" after any number of modifier prefixes.
        // Their warnings wait until the line is known to be one.
        std::size_t prefixes = 0;
        std::size_t unknown = 0;
        std::uint8_t modifiers = 0;
        bool found = true;
        while (!is(token, "keycode")) {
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
        warning(st, "compressed keymap is damaged");

    sortKeymap();
    if (known)
        m_reading.pop_back();
    --m_depth;
    return !m_keymap.empty();
}

void KeymapParser::dispatchDirective(FileState& st, const Tokens& tokens) {
    const std::string_view first = tokens.front();
    if (is(first, "keymaps"))
        parseKeymapsLine(st, tokens);
    else if (is(first, "include"))
        parseIncludeLine(st, tokens);
    else if (is(first, "charset"))
        parseCharsetLine(st, tokens);
    else if (is(first, "compose"))
        parseComposeLine(st, tokens);
    // "alt_is_meta" and "strings" are accepted for compatibility; the handler
    // has no use for them.
}

void KeymapParser::parseKeymapsLine(FileState& st, const Tokens& tokens) {
    st.keymaps.clear();
    if (tokens.size() < 2) {
        warning(st, "keymaps with more than one argument");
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
            warning(st, "keymaps has an invalid range");
            continue;
        }
        st.keymaps.addRange(start, end);
    }
}

// Kept out of parseKmap(): the line loop around it stays small, and the
// symbol loop inside gets the registers.
[[gnu::noinline]] bool KeymapParser::parseKeyDefinition(FileState& st, TokenScanner& scan,
                                                        std::size_t prefixes,
                                                        std::uint8_t modifiers,
                                                        std::size_t unknownPrefixes) {
    // "keycode <number> = <symbol> ...": anything shorter is no key
    // definition, and the line is passed over without a word.
    std::string_view number;
    std::string_view equals;
    std::string_view symbol;
    if (!scan.next(number))
        return true;
    const std::uint16_t keycode = keycodeValue(number);
    if (!scan.next(equals) || !is(equals, "=") || !scan.next(symbol))
        return true;

    if (keycode == 0 || keycode > 0x2FF) {
        warning(st, "keycode out of range [0..0x2ff]");
        return false;
    }
    for (std::size_t i = 0; i < unknownPrefixes; ++i)
        warning(st, "unknown modifier prefix for keycode");

    std::string_view second;
    const bool several = scan.next(second);
    const bool line_modifiers = prefixes > 0;
    if (line_modifiers && several) {
        warning(st, "line has modifiers, but more than one keycode");
        return false;
    }

    std::uint16_t unicode = 0;
    std::uint32_t vyrocode = 0;
    std::uint8_t flags = 0;
    std::uint16_t special = 0;
    if (!several) {
        // One symbol: for the modifiers of the line's prefixes, or, with no
        // prefix, for the states of the single-letter rule.
        if (!resolveSymbol(symbol, unicode, vyrocode, flags, special)) {
            warning(st, "symbol could not be parsed: ", symbol);
            return true;
        }
        if (!makesRecord(unicode, vyrocode))
            return true;
        if (line_modifiers)
            updateMapping(keycode, modifiers, unicode, vyrocode, flags, special);
        else
            storeSingleSymbol(keycode, unicode, vyrocode, flags, special);
        return true;
    }

    // One symbol per column, for the keymap numbers of the "keymaps" line.
    // Generated layouts repeat a symbol over neighbouring columns, so the
    // values of the last symbol are reused while the bytes stay the same.
    // (The previous token is still valid while the current one is in hand.)
    const std::uint16_t* order = st.keymaps.order();
    const std::uint64_t columns = st.keymaps.size();
    KeymapColumns::Cursor cursor(st.keymaps);
    std::string_view token = symbol;
    std::string_view last;
    // While records arrive in ascending order, those of the line wait here
    // and go to the table together, rather than one vector append each; any
    // other goes through updateMapping() after them. A line has at most one
    // record per state, so the batch holds them all.
    constexpr std::size_t MaxPending = 256;
    VyroKeyboardMap::Mapping batch[MaxPending];
    std::size_t pending = 0;
    std::uint32_t last_slot =
        m_keymap.empty() ? 0 : slotOf(m_keymap.back().keycode, m_keymap.back().modifiers);
    // Known before the first symbol: whether the columns are strictly
    // ascending states below 256 (at most one record per state, so the batch
    // holds a line's records, and plain words can take plainWords()); and
    // the usual case, where also the line's first state comes after the last
    // record, so that every record of the line is in order and joins the
    // batch.
    const bool distinct = order != nullptr && st.keymaps.ascending();
    const bool in_order =
        distinct && !m_indexed && columns > 0 && last_slot < slotOf(keycode, order[0]);
    for (std::uint64_t column = 0;; ++column) {
        int state = 0;
        if (order != nullptr ? column < columns : cursor.next(state)) {
            if (order != nullptr)
                state = order[column];
        } else {
            warning(st, "more symbols than keymaps, extra symbols ignored");
            break;
        }
        if (!keymapscan::sameBytes(token, last) &&
            !resolveSymbol(token, unicode, vyrocode, flags, special)) {
            warning(st, "symbol could not be parsed: ", token);
            break;
        }
        last = token;
        if (makesRecord(unicode, vyrocode)) {
            const auto mods = static_cast<std::uint8_t>(state);
            const std::uint32_t slot = slotOf(keycode, mods);
            if (in_order || (!m_indexed && last_slot < slot && pending < MaxPending)) {
                batch[pending++] =
                    VyroKeyboardMap::Mapping{keycode, unicode, vyrocode, mods, flags, special};
                last_slot = slot;
            } else {
                appendRecords(batch, pending);
                pending = 0;
                updateMapping(keycode, mods, unicode, vyrocode, flags, special);
                // A redefinition leaves the table's end where it was.
                last_slot = slotOf(m_keymap.back().keycode, m_keymap.back().modifiers);
            }
        }
        if (column == 0) {
            token = second;
            continue;
        }
        if (in_order) {
            column = plainWords(scan, order, column + 1, columns, keycode, batch, pending, last,
                                unicode, vyrocode, flags, special) -
                     1;
        } else if (distinct) {
            // The same run reads the words of a line that redefines keys or
            // comes out of order; its records then go through updateMapping()
            // one by one, in column order, after those already waiting.
            appendRecords(batch, pending);
            pending = 0;
            column = plainWords(scan, order, column + 1, columns, keycode, batch, pending, last,
                                unicode, vyrocode, flags, special) -
                     1;
            for (std::size_t i = redefineInPlace(batch, pending); i < pending; ++i) {
                const VyroKeyboardMap::Mapping& m = batch[i];
                updateMapping(m.keycode, m.modifiers, m.unicode, m.vyrocode, m.flags, m.special);
            }
            pending = 0;
            last_slot =
                m_keymap.empty() ? 0 : slotOf(m_keymap.back().keycode, m_keymap.back().modifiers);
        }
        if (!scan.next(token))
            break;
    }
    appendRecords(batch, pending);
    return true;
}

// The symbols of a key line in the usual form, read here without the
// scanner: plain words of at most 15 bytes, one per column from `column`,
// each keyed by a fixed number of loads whatever its length. Stops before the
// first token that is anything else (a quote, a comment, a longer word, a
// symbol that does not resolve, or one within sixteen bytes of the line's
// end), which the caller then reads as usual. Returns the next column.
// (Out of line and with pointers for counters, so that the loop's state fits
// in registers.)
[[gnu::noinline]] std::uint64_t
KeymapParser::plainWords(TokenScanner& scan, const std::uint16_t* order, std::uint64_t column,
                         std::uint64_t columns, std::uint16_t keycode,
                         VyroKeyboardMap::Mapping* batch, std::size_t& pending,
                         std::string_view& last, std::uint16_t& unicode, std::uint32_t& vyrocode,
                         std::uint8_t& flags, std::uint16_t& special) {
    if (scan.size() < 16)
        return column;
    const char* const data = scan.data();
    const char* p = data + scan.position();
    // The last position a word of at most 15 bytes and the byte after it can
    // be read from in one 16-byte load.
    const char* const limit = data + scan.size() - 16;
    if (!m_symbol_cache)
        m_symbol_cache = std::make_unique<SymbolCache>();
    const SymbolCache& cache = *m_symbol_cache;
    SymbolKey last_key; // no name's key: the first word is looked up
    // The current symbol's record as the two words that are stored for each
    // state: the first eight bytes, and the last four but for the state.
    // (Kept in registers: read back from a record just written field by
    // field, the words would wait for the stores to complete.)
    std::uint64_t head = 0;
    std::uint32_t tail = 0;
    bool stored = false;
    const std::uint64_t keycode_bits = std::uint64_t{keycode} << RecordKeycodeShift;
    const auto setRecord = [&](const SymbolValues& r) {
        std::memcpy(&head, &r.fields, sizeof head);
        std::memcpy(&tail, reinterpret_cast<const char*>(&r.fields) + sizeof head, sizeof tail);
        head |= keycode_bits;
        stored = r.stored;
    };
    setRecord(SymbolValues::of(true, unicode, vyrocode, flags, special));
    const std::uint16_t* state = order + column;
    const std::uint16_t* const states_end = order + columns;
    char* out = reinterpret_cast<char*>(batch + pending);
    const char* word = nullptr;
    unsigned length = 0;
    for (; state != states_end; ++state) {
        if (p > limit)
            break;
        if (!keymapscan::isPlainStart(*p)) {
            while (p <= limit && keymapscan::isSpace(*p))
                ++p;
            if (p > limit || !keymapscan::isPlainStart(*p))
                break;
        }
        // A word ends at white space within fifteen bytes.
        const unsigned n = keymapscan::firstCandidate15(p);
        if (!keymapscan::isSpace(p[n]))
            break;
        const SymbolKey key = SymbolCache::paddedKey(p, n);
        if (((key.lo ^ last_key.lo) | (key.hi ^ last_key.hi)) != 0) {
            std::uint16_t cu = 0;
            std::uint32_t cv = 0;
            std::uint8_t cf = 0;
            std::uint16_t cs = 0;
            if (codePoint(std::string_view(p, n), cu, cv, cf, cs)) {
                // No flags and no special value: the words from the two
                // values alone, in registers.
                head = keycode_bits | (std::uint64_t{cu} << RecordUnicodeShift) |
                       (std::uint64_t{cv} << RecordVyrocodeShift);
                tail = 0;
                stored = makesRecord(cu, cv);
            } else {
                const SymbolValues* r = cache.find(key);
                if (r == nullptr)
                    r = &addSymbol(std::string_view(p, n), key);
                if (!r->ok)
                    break;
                setRecord(*r);
            }
            last_key = key;
        }
        if (stored) {
            const std::uint32_t with_state = tail | (std::uint32_t{*state} << RecordStateShift);
            std::memcpy(out, &head, sizeof head);
            std::memcpy(out + sizeof head, &with_state, sizeof with_state);
            out += sizeof(VyroKeyboardMap::Mapping);
        }
        word = p;
        length = n;
        // The byte after the word is white space: the next word starts later.
        p += n + 1;
    }
    // A word that stopped the run (one that does not resolve, among others)
    // is read again by the caller, which reports it.
    scan.seek(static_cast<std::size_t>(p - data));
    if (word != nullptr)
        last = std::string_view(word, length);
    pending = static_cast<std::size_t>(reinterpret_cast<VyroKeyboardMap::Mapping*>(out) - batch);
    VyroKeyboardMap::Mapping current;
    std::memcpy(&current, &head, sizeof head);
    std::memcpy(reinterpret_cast<char*>(&current) + sizeof head, &tail, sizeof tail);
    unicode = current.unicode;
    vyrocode = current.vyrocode;
    flags = current.flags;
    special = current.special;
    return static_cast<std::uint64_t>(state - order);
}

const KeymapParser::SymbolValues& KeymapParser::addSymbol(std::string_view str, SymbolKey key) {
    if (!m_symbol_cache)
        m_symbol_cache = std::make_unique<SymbolCache>();
    return m_symbol_cache->insert(key, parsedSymbol(str));
}

KeymapParser::SymbolValues KeymapParser::parsedSymbol(std::string_view str) const {
    std::uint16_t unicode = 0;
    std::uint32_t vyrocode = 0;
    std::uint8_t flags = 0;
    std::uint16_t special = 0;
    const bool ok = parseSymbol(str, unicode, vyrocode, flags, special);
    return SymbolValues::of(ok, unicode, vyrocode, flags, special);
}

void KeymapParser::appendRecords(const VyroKeyboardMap::Mapping* records, std::size_t count) {
    if (count == 0)
        return;
    if (m_keymap.size() + count > m_prefaulted)
        prefaultRecords();
    m_keymap.insert(m_keymap.end(), records, records + count);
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
    for (std::uint8_t mods = 0; mods < 16; ++mods) {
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
        updateMapping(keycode, mods, u, code, flags, 0);
    }
}
