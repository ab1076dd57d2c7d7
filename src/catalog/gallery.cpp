// The gallery page: a fixed template around the catalog's index.

#include "catalog/gallery.h"

namespace Catalog {

void galleryPage(const std::string& indexJson, std::string& html) {
    html = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<title>Keyboard layouts</title></head><body>"
           "<script type=\"application/json\" id=\"catalog-data\">";
    html += indexJson;
    html += "</script></body></html>\n";
}

} // namespace Catalog
