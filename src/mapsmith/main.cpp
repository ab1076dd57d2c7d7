// The mapsmith program: main() hands the command line to the front end.

#include "mapsmith/cli.h"

// Default visibility, so that main stays exported from libmapsmith.so, where
// everything else is hidden.
[[gnu::visibility("default")]] int main(int argc, char** argv) {
    return runMapsmith(argc, argv);
}
