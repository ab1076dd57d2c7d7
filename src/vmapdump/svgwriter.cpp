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
constexpr int KeyGap = 2;   // between the outline and the key's place, on each side
constexpr int LabelPad = 7; // between a label and the outline's side

// Font sizes by kind of label.
constexpr int CharacterSize = 18;
constexpr int NameSize = 12;
constexpr int CodePointSize = 10;
// An estimate of a glyph's average advance, in font sizes: enough to keep
// labels apart without measuring them.
constexpr double AverageAdvance = 0.58;

const char* const FontFamily = "'DejaVu Sans', Verdana, 'Noto Sans', sans-serif";

// The colours of the legend, one class each.
const char* const Style = R"(
    .background { fill: #ffffff; }
    .title { font-size: 20px; font-weight: bold; fill: #1d1d1d; }
    .subtitle, .legend, .heading { font-size: 13px; fill: #3d3d3d; }
    .heading { font-weight: bold; }
    .cap { fill: #fbfbfb; stroke: #5e5e5e; stroke-width: 1.2; }
    .cap.modifier { fill: #e4e7ee; }
    .cap.deadkey { fill: #fde7d9; stroke: #c64600; }
    .cap.unmapped { fill: #d4d4d4; stroke: #b0b0b0; }
    .label { fill: #1d1d1d; }
    .char, .dead { font-size: 18px; }
    .name { font-size: 12px; }
    .name.symbol { font-size: 18px; }
    .cp { font-size: 10px; }
    .cp.mark { font-size: 18px; }
    .altgr, .shiftaltgr { fill: #1a5fb4; }
    .dead { fill: #c64600; font-weight: bold; }
    .keycode, .column { font-size: 11px; fill: #6d6d6d; }
    .rule .char, .rule .dead, .rule .mark { font-size: 15px; }
    .first.char, .first.dead { font-size: 16px; font-weight: bold; }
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
};

// The room a label has on its line, given the label beside it.
int room(int inner, const Label& self, const Label& other) {
    if (other.kind == LabelKind::None)
        return inner;
    const int otherWidth = advance(other);
    if (otherWidth + advance(self) + 6 <= inner)
        return inner;
    // Both cannot fit: the wider one takes what the other leaves, or half.
    return std::max(inner / 2 - 3, inner - otherWidth - 6);
}

void drawKey(Svg& svg, const KeyPlace& place, const Keycap& cap) {
    const int x = Margin + place.x * Quarter;
    const int y = KeyboardTop + place.y * Quarter;
    const int w = place.w * Quarter;
    // The ISO Enter's labels sit in its upper part, one row high.
    const int h = (place.isoEnter ? 4 : place.h) * Quarter;

    bool dead = false;
    for (const Label& l : cap.labels)
        dead = dead || l.kind == LabelKind::Dead;
    std::string capClass = "cap";
    if (!cap.mapped)
        capClass += " unmapped";
    else if (dead)
        capClass += " deadkey";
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
    svg.label(left, top, PositionClass[Shift], l[Shift], "", room(inner, l[Shift], l[ShiftAltGr]));
    svg.label(left, bottom, PositionClass[Plain], l[Plain], "", room(inner, l[Plain], l[AltGr]));
    svg.label(right, top, PositionClass[ShiftAltGr], l[ShiftAltGr], "end",
              room(inner, l[ShiftAltGr], l[Shift]));
    svg.label(right, bottom, PositionClass[AltGr], l[AltGr], "end",
              room(inner, l[AltGr], l[Plain]));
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
        {"cap deadkey", "\u00B4", "label plain dead", "dead key"},
        {"cap modifier", "", "", "modifier key"},
        {"cap unmapped", "", "", "no mapping"},
    };
    int x = Margin;
    for (const Item& item : Items) {
        svg.body += "<rect class=\"" + std::string(item.capClass) + "\" x=\"" + std::to_string(x) +
                    "\" y=\"" + std::to_string(y) + "\" width=\"26\" height=\"26\" rx=\"4\"/>\n";
        if (*item.sample)
            svg.text(x + 13, y + 19, item.sampleClass, item.sample, "middle");
        svg.text(x + 34, y + 18, "legend", item.text);
        x += 34 + static_cast<int>(std::string_view(item.text).size()) * 7 + 24;
    }
}

// The mapped keys that the keyboard has no place for, in columns.
int drawExtraKeys(Svg& svg, const KeyLabels& labels,
                  const std::map<std::uint16_t, KeyRecords>& keys, int y) {
    std::vector<std::pair<std::uint16_t, const KeyRecords*>> extra;
    for (const auto& [keycode, records] : keys)
        if (findKeyPlace(keycode) == nullptr)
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

// The compose rules, one line (or more) per first character, in the order
// in which first characters appear in the table.
int drawCompose(Svg& svg, const std::vector<Composing>& keycompose, int y) {
    if (keycompose.empty())
        return y;
    std::vector<std::uint16_t> firsts;
    std::map<std::uint16_t, std::vector<const Composing*>> groups;
    for (const Composing& c : keycompose) {
        auto& group = groups[c.first];
        if (group.empty())
            firsts.push_back(c.first);
        group.push_back(&c);
    }

    constexpr int Cell = 84;
    constexpr int FirstColumn = 70;
    constexpr int PerLine = (Width - 2 * Margin - FirstColumn) / Cell;
    constexpr int Row = 26;
    svg.text(Margin, y + 16, "heading",
             "Compose rules (" + std::to_string(keycompose.size()) +
                 "): first, then second \u2192 result");
    y += 24;
    for (const std::uint16_t first : firsts) {
        const auto& group = groups[first];
        y += Row;
        svg.body += "<g class=\"compose\">\n";
        svg.label(Margin, y, "first", composeLabel(first), "", FirstColumn - 10);
        for (std::size_t i = 0; i < group.size(); ++i) {
            if (i > 0 && i % PerLine == 0)
                y += Row;
            const int x = Margin + FirstColumn + static_cast<int>(i % PerLine) * Cell;
            const Label second = composeLabel(group[i]->second);
            const Label result = composeLabel(group[i]->result);
            // Each rule is one text: second, arrow, result, each with its kind.
            svg.body += "<text x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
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
    }
    return y + 20;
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

    Svg svg;
    const std::string title = "Keyboard of '" + printableName(origin) + "'";
    svg.text(Margin, 34, "title", title);
    svg.text(Margin, 56, "subtitle",
             count(keymap.size(), "mapping") + ", " + count(keycompose.size(), "compose rule") +
                 "; " + count(keys.size(), "key code") + " mapped");
    drawLegend(svg, 64);

    for (const KeyPlace& place : keyboardGeometry()) {
        const auto it = keys.find(place.keycode);
        Keycap cap;
        if (it != keys.end()) {
            cap = labels.keycap(it->second.shown);
            cap.mapped = it->second.any;
        }
        drawKey(svg, place, cap);
    }
    int y = KeyboardTop + KeyboardHeight * Quarter + 16;
    y = drawExtraKeys(svg, labels, keys, y);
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
