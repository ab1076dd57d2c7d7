// The XKB layout: compiled by libxkbcommon, read key by key through
// libxkbcommon's own state machine (never a re-implementation of key types).

#include "xkb2kmap/layout.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "framework/file.h"

namespace Xkb2kmap {

namespace {

void logToString(xkb_context* context, xkb_log_level, const char* format, va_list args) {
    auto* messages = static_cast<std::string*>(xkb_context_get_user_data(context));
    char buf[1024];
    const int n = std::vsnprintf(buf, sizeof buf, format, args);
    if (n <= 0)
        return;
    messages->append(buf, static_cast<std::size_t>(n) < sizeof buf ? n : sizeof buf - 1);
    if (messages->back() != '\n')
        messages->push_back('\n');
}

// A modifier's mask; the virtual modifiers (LevelThree, Alt, NumLock) are
// taken by name, so that libxkbcommon maps them to the real modifiers that
// the layout gives them.
xkb_mod_mask_t maskOf(xkb_keymap* keymap, const char* name, const char* fallback) {
    xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap, name);
    if (index == XKB_MOD_INVALID && fallback != nullptr)
        index = xkb_keymap_mod_get_index(keymap, fallback);
    return index == XKB_MOD_INVALID ? 0 : xkb_mod_mask_t{1} << index;
}

constexpr xkb_keycode_t EvdevOffset = 8;
constexpr xkb_keycode_t LastKeycode = 0x2FF;

} // namespace

XkbContext::XkbContext() {
    // Neither the environment (XKB_DEFAULT_*) nor the user's own XKB files
    // change the result: the same command gives the same bytes everywhere.
    m_context = xkb_context_new(static_cast<xkb_context_flags>(XKB_CONTEXT_NO_DEFAULT_INCLUDES |
                                                               XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    if (m_context != nullptr) {
        xkb_context_set_user_data(m_context, &m_messages);
        xkb_context_set_log_fn(m_context, logToString);
        xkb_context_set_log_level(m_context, XKB_LOG_LEVEL_ERROR);
    }
}

XkbContext::~XkbContext() {
    if (m_context != nullptr)
        xkb_context_unref(m_context);
}

bool XkbContext::setIncludePath(const std::vector<std::string>& includes, const std::string& root,
                                std::string& problem) {
    if (m_context == nullptr) {
        problem = "libxkbcommon could not create a context";
        return false;
    }
    xkb_context_include_path_clear(m_context);
    for (const std::string& dir : includes) {
        if (xkb_context_include_path_append(m_context, dir.c_str()) == 0) {
            problem = "the include folder '" + dir + "' cannot be read";
            return false;
        }
    }
    if (xkb_context_include_path_append(m_context, root.c_str()) == 0) {
        problem = "the XKB folder '" + root + "' cannot be read (is xkb-data installed?)";
        return false;
    }
    m_messages.clear();
    return true;
}

std::string XkbContext::takeMessages() {
    std::string messages;
    messages.swap(m_messages);
    return messages;
}

namespace {

// The words of a line of a rules file, without its comment.
void ruleWords(std::string_view line, std::vector<std::string_view>& words) {
    words.clear();
    if (const std::size_t comment = line.find("//"); comment != std::string_view::npos)
        line = line.substr(0, comment);
    std::size_t i = 0;
    while (true) {
        i = line.find_first_not_of(" \t\r\n", i);
        if (i == std::string_view::npos)
            return;
        const std::size_t end = std::min(line.find_first_of(" \t\r\n", i), line.size());
        words.push_back(line.substr(i, end - i));
        i = end;
    }
}

// What the option columns of a rules file name: the options themselves, the
// groups ($name) that stand for some, and whether a rule takes any ("*").
struct RuleOptions {
    std::unordered_set<std::string> named;
    bool any = false;
    bool include = false; // another file would have to be read
};

void readRuleOptions(Vyro::File& file, RuleOptions& options) {
    std::unordered_map<std::string, std::vector<std::string>> groups;
    std::unordered_set<std::string> usedGroups; // each group counted once
    std::vector<std::string_view> words;
    std::string line, part;
    // The column of "option" in the current section's header; -1 for none.
    std::ptrdiff_t column = -1;
    bool more = true;
    while (more) {
        // A line that ends in a backslash goes on on the next one.
        line.clear();
        while ((more = file.readLine(part))) {
            while (!part.empty() && (part.back() == '\n' || part.back() == '\r'))
                part.pop_back();
            const bool continued = !part.empty() && part.back() == '\\';
            if (continued)
                part.back() = ' ';
            line += part;
            if (!continued)
                break;
        }
        ruleWords(line, words);
        if (words.empty())
            continue;
        const auto equals = std::find(words.begin(), words.end(), "=");
        if (words[0] == "!") {
            column = -1;
            if (words.size() >= 2 && words[1] == "include") {
                options.include = true;
            } else if (words.size() >= 2 && words[1].front() == '$' &&
                       equals == words.begin() + 2) {
                std::vector<std::string>& members = groups[std::string(words[1])];
                for (auto w = equals + 1; w != words.end(); ++w)
                    members.emplace_back(*w);
            } else {
                for (auto w = words.begin() + 1; w < equals; ++w) {
                    if (*w == "option")
                        column = w - (words.begin() + 1);
                }
            }
            continue;
        }
        if (column < 0 || equals - words.begin() <= column)
            continue;
        const std::string_view value = words[static_cast<std::size_t>(column)];
        if (value == "*")
            options.any = true;
        else if (value.front() == '$')
            usedGroups.emplace(value);
        else
            options.named.emplace(value);
    }
    for (const std::string& group : usedGroups) {
        if (const auto it = groups.find(group); it != groups.end())
            options.named.insert(it->second.begin(), it->second.end());
    }
}

} // namespace

std::vector<std::string> unknownOptions(const Rmlvo& names,
                                        const std::vector<std::string>& folders) {
    std::vector<std::string> wanted;
    std::unordered_set<std::string> seen;
    for (std::size_t start = 0; start <= names.options.size();) {
        const std::size_t comma = std::min(names.options.find(',', start), names.options.size());
        if (comma > start) {
            std::string option = names.options.substr(start, comma - start);
            if (seen.insert(option).second)
                wanted.push_back(std::move(option));
        }
        start = comma + 1;
    }
    if (wanted.empty() || names.rules.find('/') != std::string::npos)
        return {};
    RuleOptions options;
    bool found = false;
    for (const std::string& folder : folders) {
        Vyro::File rules(folder + "/rules/" + names.rules);
        if (rules.openRead()) {
            readRuleOptions(rules, options);
            found = true;
            break;
        }
    }
    std::vector<std::string> unknown;
    if (!found || options.any || options.include)
        return unknown;
    for (std::string& option : wanted) {
        if (options.named.count(option) == 0)
            unknown.push_back(std::move(option));
    }
    return unknown;
}

Keymap compileLayout(XkbContext& context, const Rmlvo& names) {
    const xkb_rule_names rmlvo{names.rules.c_str(), names.model.c_str(), names.layout.c_str(),
                               names.variant.c_str(), names.options.c_str()};
    return Keymap(xkb_keymap_new_from_names(context.get(), &rmlvo, XKB_KEYMAP_COMPILE_NO_FLAGS));
}

namespace {

// The key's one keysym in a state without Caps Lock: what
// xkb_state_key_get_one_sym gives there, without its Caps Lock check, which
// looks the modifier up by name on every call (a third of this reading).
xkb_keysym_t oneSymWithoutCapsLock(xkb_state* state, xkb_keycode_t keycode) {
    const xkb_keysym_t* syms = nullptr;
    return xkb_state_key_get_syms(state, keycode, &syms) == 1 ? syms[0] : XKB_KEY_NoSymbol;
}

} // namespace

void readKeyLevels(xkb_keymap* keymap, std::vector<KeyLevels>& keys) {
    keys.clear();
    const xkb_keycode_t first = std::max(xkb_keymap_min_keycode(keymap), EvdevOffset + 1);
    const xkb_keycode_t last = std::min(xkb_keymap_max_keycode(keymap), EvdevOffset + LastKeycode);
    std::vector<xkb_keycode_t> codes;
    for (xkb_keycode_t kc = first; kc <= last; ++kc) {
        if (xkb_keymap_num_layouts_for_key(keymap, kc) == 0)
            continue;
        codes.push_back(kc);
        KeyLevels key;
        key.keycode = static_cast<std::uint16_t>(kc - EvdevOffset);
        keys.push_back(key);
    }

    const xkb_mod_mask_t shift = maskOf(keymap, XKB_MOD_NAME_SHIFT, nullptr);
    const xkb_mod_mask_t lock = maskOf(keymap, XKB_MOD_NAME_CAPS, nullptr);
    const xkb_mod_mask_t control = maskOf(keymap, XKB_MOD_NAME_CTRL, nullptr);
    const xkb_mod_mask_t alt = maskOf(keymap, "Alt", XKB_MOD_NAME_ALT);
    const xkb_mod_mask_t levelThree = maskOf(keymap, "LevelThree", "Mod5");
    const xkb_mod_mask_t numLock = maskOf(keymap, "NumLock", XKB_MOD_NAME_NUM);

    xkb_state* state = xkb_state_new(keymap);
    if (state == nullptr) {
        keys.clear();
        return;
    }
    // One state, set once per modifier combination and asked for every key:
    // 24 combinations, whatever the number of keys.
    auto depressed = [&](int s) {
        return ((s & ShiftBit) ? shift : 0) | ((s & AltGrBit) ? levelThree : 0) |
               ((s & ControlBit) ? control : 0) | ((s & AltBit) ? alt : 0);
    };
    for (int s = 0; s < StateCount; ++s) {
        xkb_state_update_mask(state, depressed(s), 0, 0, 0, 0, 0);
        for (std::size_t i = 0; i < codes.size(); ++i)
            keys[i].sym[s] = oneSymWithoutCapsLock(state, codes[i]);
    }
    for (int s = 0; s < 4; ++s) {
        xkb_state_update_mask(state, depressed(s), 0, lock, 0, 0, 0);
        for (std::size_t i = 0; i < codes.size(); ++i)
            keys[i].caps[s] = xkb_state_key_get_one_sym(state, codes[i]);
        xkb_state_update_mask(state, depressed(s), 0, numLock, 0, 0, 0);
        for (std::size_t i = 0; i < codes.size(); ++i)
            keys[i].numlock[s] = oneSymWithoutCapsLock(state, codes[i]);
    }
    xkb_state_unref(state);
}

} // namespace Xkb2kmap
