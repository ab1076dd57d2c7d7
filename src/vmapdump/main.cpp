#include "mapsmith/vmapdump.h"

int main(int argc, char** argv) {
    return runVmapdump(argc, argv);
}
