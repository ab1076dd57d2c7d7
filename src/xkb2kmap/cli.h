#pragma once

// xkb2kmap's command line: arguments, the --from file, the conversion, the
// output (standard output, or a file replaced at once) and the exit status.
// Messages go to standard error only.
int runXkb2kmap(int argc, char** argv);
