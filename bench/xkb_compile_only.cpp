// The floor under xkb2kmap's time: the same program start and the same
// libxkbcommon compile of a layout (context, include path, RMLVO) that
// xkb2kmap does, and nothing after it. xkb2kmap cannot take less than this
// for a layout, so bench/xkb_vs_ckbcomp.py prints it beside ckbcomp's time.
//
// Usage: xkb2kmap_compile_only LAYOUT [VARIANT]

#include "xkb2kmap/converter.h"
#include "xkb2kmap/layout.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3)
        return 1;
    Xkb2kmap::Rmlvo names;
    names.layout = argv[1];
    if (argc == 3)
        names.variant = argv[2];
    Xkb2kmap::XkbContext context;
    std::string problem;
    if (!context.setIncludePath({}, Xkb2kmap::systemXkbRoot(), problem))
        return 2;
    return Xkb2kmap::compileLayout(context, names) ? 0 : 2;
}
