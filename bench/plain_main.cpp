// The plain floor for bench/run.sh: `int main() {}` built with the compiler's
// defaults, none of mapsmith's own link options (static C++ runtime, link-time
// optimisation) and no library, as a user's own smallest program would be.
// mapsmith on the ckbcomp-style layout is measured against it as well as
// against mapsmith_empty, which is built and linked like mapsmith.

int main() {}
