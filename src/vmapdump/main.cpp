// vmapdump's entry point.

#include "vmapdump/vmapdump.h"

int main(int argc, char** argv) {
    return runVmapdump(argc, argv);
}
