#include "mapsmith/cli.h"

int main(int argc, char** argv) {
    return runMapsmith(argc, argv);
}
