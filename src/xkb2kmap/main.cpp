// The xkb2kmap program: main() hands the command line to its front end.

#include "xkb2kmap/cli.h"

int main(int argc, char** argv) {
    return runXkb2kmap(argc, argv);
}
