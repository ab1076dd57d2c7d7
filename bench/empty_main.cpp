// The floor for bench/run.sh: a program that does nothing, compiled and linked
// like mapsmith, so that the time of starting a process (loader, C++ runtime)
// can be set against mapsmith's time on small inputs.

int main() {
    return 0;
}
