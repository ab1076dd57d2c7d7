#pragma once

// The command-line front end: checks the arguments, opens every file, feeds
// the inputs to one parser and writes the chosen output. Returns the exit
// status; messages go to standard error only.
int runMapsmith(int argc, char** argv);
