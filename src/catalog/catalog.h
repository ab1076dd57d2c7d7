#pragma once

// mapsmith-catalog's work: every XKB layout and variant of the rules
// registries and every console keymap, each converted in-process to its vmap,
// its keymap text and its picture, then index.json and the gallery page.
// Files whose bytes would not change are left as they are.

#include <string>
#include <vector>

namespace Catalog {

struct Options {
    std::string outDir;
    // XKB: the tree that libxkbcommon reads, and the registries that list
    // the layouts (empty: rules/base.xml and rules/base.extras.xml of the tree).
    std::string xkbRoot;
    std::string localeRoot;
    std::vector<std::string> rulesXml;
    // Console keymaps: every *.kmap and *.kmap.gz below this folder.
    std::string keymapsRoot = "/usr/share/keymaps";
    bool xkb = true;
    bool console = true;
    int jobs = 0; // 0: one per processor
    // Package versions for the index; empty: asked of dpkg-query.
    std::string xkbDataVersion;
    std::string consoleDataVersion;
    bool progress = true;
};

struct Summary {
    int layouts = 0;   // converted and in the index
    int failed = 0;    // listed but not converted
    int written = 0;   // files written (new or changed)
    int unchanged = 0; // files left as they were
};

// Runs the whole catalog. False, with `problem` set, when it cannot be made
// at all (an output folder that cannot be written, a registry that cannot
// be read); a layout that fails is listed in the index instead.
bool runCatalog(const Options& options, Summary& summary, std::string& problem);

// The version of the installed package `name` in dpkg's status stanzas (the
// output of dpkg-query -s); empty when it is not installed.
std::string packageVersion(std::string_view status, std::string_view name);

} // namespace Catalog
