#pragma once

// vmapdump: checks a vmap file and prints its tables, either as a readable
// listing or as the default-table header that mapsmith --header writes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/file.h"
#include "mapsmith/keyboardmap.h"
#include "mapsmith/vmapformat.h"

namespace Vmap {

struct Header {
    std::uint32_t magic = 0;
    std::uint32_t version = 0;
    std::uint32_t mappings = 0;
    std::uint32_t composes = 0;
};

struct Tables {
    std::vector<VyroKeyboardMap::Mapping> keymap;
    std::vector<VyroKeyboardMap::Composing> keycompose;
};

// The size in bytes of a file with this header: 16 + 12 N + 6 M, computed
// in 64 bits so that no count can wrap it around.
std::uint64_t fileSize(const Header& h);

// Checks the first bytes of a file (at most the 16 of the header; `head`
// holds fewer only when the file is shorter). On failure `problem` tells
// what is wrong, as a phrase that follows "is not a valid vmap file: ".
bool decodeHeader(std::string_view head, Header& h, std::string& problem);

// Checks that a file of `size` bytes fits the counts of its header.
bool checkSize(const Header& h, std::uint64_t size, std::string& problem);

// Decodes the records of a whole file whose header and size were checked.
void decodeRecords(std::string_view file, const Header& h, Tables& tables);

// Writes the readable listing of the tables to `f`; true when every byte
// reached it.
bool writeListing(Vyro::File& f, const Header& h, const Tables& tables);

} // namespace Vmap

// The command line of vmapdump. Returns the exit status; the listing or the
// header goes to standard output, every message to standard error.
int runVmapdump(int argc, char** argv);
