#pragma once

// The gallery: one self-contained HTML page (its style, its script and the
// catalog's index inside it) that works opened from disk, with nothing
// loaded from elsewhere.

#include <string>

namespace Catalog {

// The page for the index `indexJson` (as written by the catalog: its strings
// carry '<', '>' and '&' as \u escapes, so it stands inside a <script>
// element as it is).
void galleryPage(const std::string& indexJson, std::string& html);

} // namespace Catalog
