// vmapdump --svg: lays out the keyboard, the legend and the tables of extra
// keys and compose rules, and writes them as SVG 1.1.

#include "vmapdump/svgwriter.h"

#include <algorithm>
#include <array>
#include <map>
#include <span>

#include "framework/bytes.h"
#include "framework/decoder.h"
#include "framework/textstream.h"
#include "vmapdump/keyboardgeometry.h"
#include "vmapdump/keylabels.h"

using VyroKeyboardMap::Composing;
using VyroKeyboardMap::Mapping;

namespace Vmap {

namespace {

// Pixels per quarter of a key: a key is 60 pixels wide.
constexpr int Quarter = 15;
constexpr int Margin = 20;
constexpr int Width = 2 * Margin + KeyboardWidth * Quarter;
constexpr int KeyboardTop = 106;
constexpr int KeyGap = 2;      // between the outline and the key's place, on each side
constexpr int LabelPad = 7;    // between a label and the outline's side
constexpr int DeadMarkPad = 4; // between a dead key's accent and its patch's side

// Font sizes by kind of label.
constexpr int CharacterSize = 18;
constexpr int DeadSize = 22; // an accent alone is small: drawn larger, in bold
constexpr int NameSize = 12;
constexpr int CodePointSize = 10;
// An estimate of a glyph's average advance, in font sizes: enough to keep
// labels apart without measuring them.
constexpr double AverageAdvance = 0.58;

// DejaVu Sans draws Latin, Greek, Cyrillic and most symbols; the Noto fonts
// of Debian's fonts-noto-core the scripts of other layouts (the Arabic ones
// beyond DejaVu's basic Arabic too). A browser takes each character from the
// first font of the list that has it.
const char* const FontFamily =
    "'DejaVu Sans', Verdana, 'Noto Sans', 'Noto Sans Arabic', 'Noto Sans Hebrew', "
    "'Noto Sans Devanagari', 'Noto Sans Bengali', 'Noto Sans Thai', 'Noto Sans Khmer', "
    "'Noto Serif Tibetan', 'Noto Sans Sinhala', 'Noto Sans Myanmar', 'Noto Sans Ethiopic', "
    "'Noto Sans Thaana', 'Noto Sans Javanese', 'Noto Sans NKo', 'Noto Sans Symbols', sans-serif";

// The colours of the legend, one class each.
const char* const Style = R"(
    .background { fill: #ffffff; }
    .title { font-size: 20px; font-weight: bold; fill: #1d1d1d; }
    .subtitle, .legend, .heading { font-size: 13px; fill: #3d3d3d; }
    .heading { font-weight: bold; }
    .cap { fill: #fbfbfb; stroke: #5e5e5e; stroke-width: 1.2; }
    .cap.modifier { fill: #e4e7ee; }
    .deadmark { fill: #fde7d9; stroke: #c64600; stroke-width: 1; }
    .cap.unmapped { fill: #d4d4d4; stroke: #b0b0b0; }
    .label { fill: #1d1d1d; }
    .char { font-size: 18px; }
    .dead { font-size: 22px; }
    .name { font-size: 12px; }
    .name.symbol { font-size: 18px; }
    .cp { font-size: 10px; }
    .cp.mark { font-size: 18px; }
    .altgr, .shiftaltgr { fill: #1a5fb4; }
    .dead { fill: #c64600; font-weight: bold; }
    .keycode, .column { font-size: 11px; fill: #6d6d6d; }
    .rule .char, .rule .dead, .rule .mark, .rule .arrow { font-size: 15px; }
    .rule .arrow { fill: #8a8a8a; }
    .rule .dead { font-weight: normal; }
    .first.char, .first.dead { font-size: 16px; font-weight: bold; }
    .separator { stroke: #dcdcdc; stroke-width: 1; fill: none; }
)";

std::size_t codePoints(std::string_view utf8) {
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// A name of one symbol, such as an arrow, is drawn as large as a character.
bool isSymbolName(const Label& l) {
    return l.kind == LabelKind::Name && codePoints(l.text) == 1;
}

// A combining mark on its dotted circle is drawn as large as a character,
// a code point written as U+XXXX small.
bool isCodeNumber(const Label& l) {
    return l.kind == LabelKind::CodePoint && l.text.starts_with("U+");
}

int advance(const Label& l) {
    const int size = l.kind == LabelKind::Name && !isSymbolName(l) ? NameSize
                     : isCodeNumber(l)                             ? CodePointSize
                     : l.kind == LabelKind::Dead                   ? DeadSize
                                                                   : CharacterSize;
    return static_cast<int>(static_cast<double>(codePoints(l.text)) * size * AverageAdvance + 0.5);
}

const char* kindClass(const Label& l) {
    switch (l.kind) {
    case LabelKind::Character:
        return "char";
    case LabelKind::Dead:
        return "dead";
    case LabelKind::Name:
        return isSymbolName(l) ? "name symbol" : "name";
    case LabelKind::CodePoint:
        return isCodeNumber(l) ? "cp" : "cp mark";
    case LabelKind::None:
        break;
    }
    return "";
}

constexpr const char* PositionClass[KeycapPositions] = {"plain", "shift", "altgr", "shiftaltgr"};

class Svg {
public:
    std::string body;

    void text(int x, int y, std::string_view cls, std::string_view content,
              std::string_view anchor = "", int fitWidth = 0) {
        body += "<text x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" class=\"";
        body += cls;
        body += '"';
        if (!anchor.empty()) {
            body += " text-anchor=\"";
            body += anchor;
            body += '"';
        }
        if (fitWidth > 0)
            body += " textLength=\"" + std::to_string(fitWidth) +
                    "\" lengthAdjust=\"spacingAndGlyphs\"";
        body += '>';
        body += escapeXml(content);
        body += "</text>\n";
    }

    // A label, squeezed to `room` pixels when its estimated width exceeds it.
    void label(int x, int y, const char* position, const Label& l, std::string_view anchor,
               int room) {
        if (l.kind == LabelKind::None)
            return;
        const std::string cls = std::string("label ") + position + " " + kindClass(l);
        text(x, y, cls, l.text, anchor, advance(l) > room ? room : 0);
    }

    // The patch that marks a dead key's label (not the whole key: its other
    // levels may type characters), behind the label at `x` and baseline `y`.
    void deadMark(int x, int y, const Label& l, bool atEnd, int room) {
        const int w = std::min(advance(l), room) + 2 * DeadMarkPad;
        const int left = atEnd ? x + DeadMarkPad - w : x - DeadMarkPad;
        rect("deadmark", left, y - DeadSize + 4, w, DeadSize, 4);
    }

    void rect(std::string_view cls, int x, int y, int w, int h, int r) {
        body += "<rect class=\"";
        body += cls;
        body += "\" x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
                std::to_string(w) + "\" height=\"" + std::to_string(h) + "\" rx=\"" +
                std::to_string(r) + "\"/>\n";
    }
};

// The most a label may take: a character (such as "\u2026", "W" or "\u2030")
// up to its font size, where the average advance would underrate it.
int widest(const Label& l) {
    if (l.kind == LabelKind::Character || l.kind == LabelKind::Dead || isSymbolName(l))
        return static_cast<int>(codePoints(l.text)) *
               (l.kind == LabelKind::Dead ? DeadSize : CharacterSize);
    return advance(l);
}

// The room a label has on its line, given the label beside it.
int room(int inner, const Label& self, const Label& other) {
    if (other.kind == LabelKind::None)
        return inner;
    if (widest(other) + advance(self) + 6 <= inner)
        return inner;
    // Both cannot fit: the wider one takes what the other leaves, or half.
    return std::max(inner / 2 - 3, inner - widest(other) - 4);
}

void drawKey(Svg& svg, const KeyPlace& place, const Keycap& cap) {
    const int x = Margin + place.x * Quarter;
    const int y = KeyboardTop + place.y * Quarter;
    const int w = place.w * Quarter;
    // The ISO Enter's labels sit in its upper part, one row high.
    const int h = (place.isoEnter ? 4 : place.h) * Quarter;

    std::string capClass = "cap";
    if (!cap.mapped)
        capClass += " unmapped";
    else if (cap.modifier)
        capClass += " modifier";

    const std::string id = std::to_string(place.keycode);
    svg.body += "<g id=\"key-" + id + "\" class=\"key\">\n<title>key " + id +
                (cap.mapped ? "" : ": no mapping") + "</title>\n";
    if (place.isoEnter) {
        const int bottom = KeyboardTop + (place.y + place.h) * Quarter;
        svg.body += "<path class=\"" + capClass + "\" d=\"M" + std::to_string(x + KeyGap) + "," +
                    std::to_string(y + KeyGap) + "H" + std::to_string(x + w - KeyGap) + "V" +
                    std::to_string(bottom - KeyGap) + "H" + std::to_string(x + Quarter + KeyGap) +
                    "V" + std::to_string(y + h - KeyGap) + "H" + std::to_string(x + KeyGap) +
                    "Z\" stroke-linejoin=\"round\"/>\n";
    } else {
        svg.body += "<rect class=\"" + capClass + "\" x=\"" + std::to_string(x + KeyGap) +
                    "\" y=\"" + std::to_string(y + KeyGap) + "\" width=\"" +
                    std::to_string(w - 2 * KeyGap) + "\" height=\"" +
                    std::to_string(place.h * Quarter - 2 * KeyGap) + "\" rx=\"5\"/>\n";
    }

    const int inner = w - 2 * LabelPad;
    const int left = x + LabelPad;
    const int right = x + w - LabelPad;
    const int top = y + 24;
    const int bottom = y + h - 11;
    const auto& l = cap.labels;
    struct Spot {
        KeycapPosition position;
        int x, y;
        bool atEnd;
        KeycapPosition beside;
    };
    for (const Spot& s :
         {Spot{Shift, left, top, false, ShiftAltGr}, Spot{Plain, left, bottom, false, AltGr},
          Spot{ShiftAltGr, right, top, true, Shift}, Spot{AltGr, right, bottom, true, Plain}}) {
        const Label& label = l[s.position];
        const int r = room(inner, label, l[s.beside]);
        if (label.kind == LabelKind::Dead)
            svg.deadMark(s.x, s.y, label, s.atEnd, r);
        svg.label(s.x, s.y, PositionClass[s.position], label, s.atEnd ? "end" : "", r);
    }
    svg.body += "</g>\n";
}

// The records of one key code: a contiguous run of the sorted table, or
// scattered in a table that some other program wrote out of order.
struct KeyRecords {
    std::array<const Mapping*, KeycapPositions> shown{};
    bool any = false;
};

std::map<std::uint16_t, KeyRecords> recordsByKey(const std::vector<Mapping>& keymap) {
    std::map<std::uint16_t, KeyRecords> keys;
    for (const Mapping& m : keymap) {
        KeyRecords& k = keys[m.keycode];
        k.any = true;
        // The first record of a state wins, as the handler's search finds it.
        if (m.modifiers < KeycapPositions && k.shown[m.modifiers] == nullptr)
            k.shown[m.modifiers] = &m;
    }
    return keys;
}

void drawLegend(Svg& svg, int y) {
    struct Item {
        const char* capClass;
        const char* sample;
        const char* sampleClass;
        const char* text;
    };
    constexpr Item Items[] = {
        {"cap", "a", "label plain char", "plain (bottom left), Shift (top left)"},
        {"cap", "\u20AC", "label altgr char", "AltGr (bottom right), Shift+AltGr (top right)"},
        {"cap", "\u00B4", "label plain dead", "dead key (on its level)"},
        {"cap modifier", "", "", "modifier key"},
        {"cap unmapped", "", "", "no mapping"},
    };
    int x = Margin;
    for (const Item& item : Items) {
        svg.rect(item.capClass, x, y, 26, 26, 4);
        if (std::string_view(item.sampleClass).ends_with("dead"))
            svg.rect("deadmark", x + 4, y + 3, 18, 20, 3);
        if (*item.sample)
            svg.text(x + 13, y + (std::string_view(item.sampleClass).ends_with("dead") ? 23 : 19),
                     item.sampleClass, item.sample, "middle");
        svg.text(x + 34, y + 18, "legend", item.text);
        x += 34 + static_cast<int>(std::string_view(item.text).size()) * 7 + 24;
    }
}

// The mapped keys that the keyboard has no place for, in columns.
int drawExtraKeys(Svg& svg, const KeyLabels& labels,
                  const std::map<std::uint16_t, KeyRecords>& keys, KeyboardKind kind, int y) {
    std::vector<std::pair<std::uint16_t, const KeyRecords*>> extra;
    for (const auto& [keycode, records] : keys)
        if (findKeyPlace(keycode, kind) == nullptr)
            extra.emplace_back(keycode, &records);
    if (extra.empty())
        return y;

    constexpr int Cell = 90;
    constexpr int Column = 50 + 4 * Cell + 24;
    constexpr int Columns = (Width - 2 * Margin + 24) / Column;
    constexpr int Row = 22;
    const int rows = static_cast<int>((extra.size() + Columns - 1) / Columns);
    svg.text(Margin, y + 16, "heading",
             "Keys that the keyboard has no place for (" + std::to_string(extra.size()) + ")");
    y += 40;
    for (int c = 0; c < Columns && c * rows < static_cast<int>(extra.size()); ++c) {
        const int x = Margin + c * Column;
        svg.text(x, y, "column", "key");
        for (int p : {Plain, Shift, AltGr, ShiftAltGr})
            svg.text(x + 50 + p * Cell, y, "column",
                     p == ShiftAltGr ? "shift+altgr" : PositionClass[p]);
    }
    for (std::size_t i = 0; i < extra.size(); ++i) {
        const int x = Margin + static_cast<int>(i / rows) * Column;
        const int rowY = y + Row * (static_cast<int>(i % rows) + 1);
        const std::string id = std::to_string(extra[i].first);
        svg.body += "<g id=\"extra-" + id + "\" class=\"extra\">\n";
        svg.text(x, rowY, "keycode", id);
        for (int p : {Plain, Shift, AltGr, ShiftAltGr}) {
            const Mapping* m = extra[i].second->shown[p];
            if (m != nullptr)
                svg.label(x + 50 + p * Cell, rowY, PositionClass[p], labels.label(*m), "",
                          Cell - 8);
        }
        svg.body += "</g>\n";
    }
    return y + Row * rows + 12;
}

// A character of a compose rule; a rule that mapsmith did not write may even
// hold U+FFFF, which no key label shows.
Label composeLabel(std::uint16_t u) {
    Label l = characterLabel(u);
    if (l.kind == LabelKind::None)
        l = Label{LabelKind::CodePoint, "U+FFFF"};
    return l;
}

// The compose list: in columns side by side, as in a dictionary, each group
// of rules with the same first character under the one before, read down
// the first column, then the next. A group's rules fill cells left to right,
// a wide rule two or more. Widths are estimated generously (a character as
// a full em, a code point's digits at 0.65 em) so that no rule reaches the
// next.
constexpr int ComposeColumns = 3;
constexpr int ColumnGap = 30;
constexpr int ComposeColumnWidth =
    (Width - 2 * Margin - (ComposeColumns - 1) * ColumnGap) / ComposeColumns;
constexpr int FirstWidth = 34; // the first character's own column
constexpr int RuleSize = 15;   // the font size of a rule
constexpr int RuleCell = 62;
constexpr int RuleGap = 8; // at least, between two rules on a line
constexpr int CellsPerLine = (ComposeColumnWidth - FirstWidth) / RuleCell;
constexpr int RuleLine = 24;
constexpr int GroupGap = 8; // between two groups, with a line between them

int ruleWidth(const Label& second, const Label& result) {
    const auto width = [](const Label& l) {
        const double cps = static_cast<double>(codePoints(l.text));
        return isCodeNumber(l) ? cps * CodePointSize * 0.65 : cps * RuleSize;
    };
    return static_cast<int>(width(second) + width(result) + 1.5 * RuleSize + 0.5);
}

struct ComposeGroup {
    std::uint16_t first = 0;
    std::vector<const Composing*> rules;
    std::vector<std::pair<int, int>> cells; // line and cell of each rule
    int lines = 0;
};

int groupHeight(const ComposeGroup& g) {
    return g.lines * RuleLine + GroupGap;
}

// Puts the groups in order into columns at most `height` high (a group
// taller than that alone in its column); true when they fit in
// ComposeColumns columns.
bool fillColumns(const std::vector<ComposeGroup>& groups, int height, std::vector<int>& column) {
    int c = 0, used = 0;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (used > 0 && used + groupHeight(groups[i]) > height) {
            ++c;
            used = 0;
        }
        column[i] = c;
        used += groupHeight(groups[i]);
    }
    return c < ComposeColumns;
}

// The column of each group, with the least height of the columns that
// holds them all: searched by halves, as a long list may have thousands of
// groups.
std::vector<int> columnsOf(const std::vector<ComposeGroup>& groups, int& height) {
    int total = 0, tallest = 0;
    for (const ComposeGroup& g : groups) {
        total += groupHeight(g);
        tallest = std::max(tallest, groupHeight(g));
    }
    std::vector<int> column(groups.size());
    int low = std::max(tallest, (total + ComposeColumns - 1) / ComposeColumns), high = total;
    while (low < high) {
        const int mid = low + (high - low) / 2;
        if (fillColumns(groups, mid, column))
            high = mid;
        else
            low = mid + 1;
    }
    height = low;
    fillColumns(groups, height, column);
    // The tallest column sets the height.
    std::vector<int> used(ComposeColumns, 0);
    for (std::size_t i = 0; i < groups.size(); ++i)
        used[static_cast<std::size_t>(column[i])] += groupHeight(groups[i]);
    height = *std::max_element(used.begin(), used.end());
    return column;
}

int drawCompose(Svg& svg, const std::vector<Composing>& keycompose, int y) {
    if (keycompose.empty())
        return y;
    std::vector<ComposeGroup> groups;
    std::map<std::uint16_t, std::size_t> index;
    for (const Composing& c : keycompose) {
        const auto [it, added] = index.try_emplace(c.first, groups.size());
        if (added)
            groups.push_back(ComposeGroup{c.first, {}, {}, 0});
        groups[it->second].rules.push_back(&c);
    }
    for (ComposeGroup& g : groups) {
        int line = 0, cell = 0;
        for (const Composing* c : g.rules) {
            const int width = ruleWidth(composeLabel(c->second), composeLabel(c->result));
            const int span = std::min(CellsPerLine, (width + RuleGap + RuleCell - 1) / RuleCell);
            if (cell + span > CellsPerLine) {
                ++line;
                cell = 0;
            }
            g.cells.emplace_back(line, cell);
            cell += span;
        }
        g.lines = line + 1;
    }
    int height = 0;
    const std::vector<int> column = columnsOf(groups, height);

    svg.text(Margin, y + 16, "heading",
             "Compose rules (" + std::to_string(keycompose.size()) +
                 "): first, then second \u2192 result");
    const int top = y + 24;
    std::vector<int> columnY(ComposeColumns, top);
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const ComposeGroup& g = groups[i];
        const int x = Margin + column[i] * (ComposeColumnWidth + ColumnGap);
        int& gy = columnY[static_cast<std::size_t>(column[i])];
        if (gy > top)
            svg.body += "<path class=\"separator\" d=\"M" + std::to_string(x) + "," +
                        std::to_string(gy + GroupGap / 2) + "H" +
                        std::to_string(x + ComposeColumnWidth) + "\"/>\n";
        const int baseline = gy + GroupGap + RuleLine - 6;
        svg.body += "<g class=\"compose\">\n";
        svg.label(x, baseline, "first", composeLabel(g.first), "", FirstWidth - 6);
        for (std::size_t r = 0; r < g.rules.size(); ++r) {
            const auto [line, cell] = g.cells[r];
            const Label second = composeLabel(g.rules[r]->second);
            const Label result = composeLabel(g.rules[r]->result);
            // Each rule is one text: second, arrow, result, each with its kind.
            svg.body += "<text x=\"" + std::to_string(x + FirstWidth + cell * RuleCell) +
                        "\" y=\"" + std::to_string(baseline + line * RuleLine) +
                        "\" class=\"rule\">";
            for (const Label* l : {&second, &result}) {
                if (l == &result)
                    svg.body += "<tspan class=\"arrow\"> \u2192 </tspan>";
                svg.body += "<tspan class=\"label " + std::string(kindClass(*l)) + "\">" +
                            escapeXml(l->text) + "</tspan>";
            }
            svg.body += "</text>\n";
        }
        svg.body += "</g>\n";
        gy += groupHeight(g);
    }
    return top + height + 12;
}

// The file name as it can be shown: UTF-8 where it is valid, and no control
// character.
std::string printableName(std::string_view origin) {
    std::u16string units;
    Vyro::Decoder::byName("UTF-8").decode(origin, units);
    std::string s;
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::uint32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00);
        } else if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || (u >= 0xD800 && u <= 0xDFFF) ||
                   u == 0xFFFE || u == 0xFFFF) {
            u = 0xFFFD;
        }
        Vyro::appendUtf8(s, u);
    }
    return s;
}

std::string count(std::size_t n, const char* noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

} // namespace

std::string escapeXml(std::string_view text) {
    std::string s;
    s.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            s += "&amp;";
            break;
        case '<':
            s += "&lt;";
            break;
        case '>':
            s += "&gt;";
            break;
        case '"':
            s += "&quot;";
            break;
        case '\'':
            s += "&apos;";
            break;
        default:
            s += c;
        }
    }
    return s;
}

bool writeSvg(Vyro::File& f, std::string_view origin, const std::vector<Mapping>& keymap,
              const std::vector<Composing>& keycompose) {
    const KeyLabels labels;
    const auto keys = recordsByKey(keymap);
    std::vector<std::uint16_t> mapped;
    mapped.reserve(keys.size());
    for (const auto& key : keys)
        mapped.push_back(key.first);
    const KeyboardKind kind = keyboardFor(mapped);

    Svg svg;
    const std::string title = "Keyboard of '" + printableName(origin) + "'";
    svg.text(Margin, 34, "title", title);
    svg.text(Margin, 56, "subtitle",
             count(keymap.size(), "mapping") + ", " + count(keycompose.size(), "compose rule") +
                 "; " + count(keys.size(), "key code") + " mapped; drawn on a " +
                 keyboardName(kind) + " keyboard");
    drawLegend(svg, 64);

    for (const KeyPlace& place : keyboardGeometry(kind)) {
        const auto it = keys.find(place.keycode);
        Keycap cap;
        if (it != keys.end()) {
            cap = labels.keycap(it->second.shown);
            cap.mapped = it->second.any;
        }
        drawKey(svg, place, cap);
    }
    int y = KeyboardTop + KeyboardHeight * Quarter + 16;
    y = drawExtraKeys(svg, labels, keys, kind, y);
    y = drawCompose(svg, keycompose, y);
    const int height = y + Margin;

    const std::string w = std::to_string(Width);
    const std::string h = std::to_string(height);
    Vyro::TextStream ts(f);
    ts << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       << "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" << w
       << "\" height=\"" << h << "\" viewBox=\"0 0 " << w << " " << h << "\" font-family=\""
       << FontFamily << "\">\n"
       << "<title>" << escapeXml(title) << "</title>\n"
       << "<style type=\"text/css\">" << Style << "</style>\n"
       << "<rect class=\"background\" width=\"" << w << "\" height=\"" << h << "\"/>\n"
       << svg.body << "</svg>\n";
    return ts.flush() && ts.ok();
}

} // namespace Vmap
