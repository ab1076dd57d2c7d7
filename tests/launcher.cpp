// Starts libmapsmith.so the way the platform's launcher starts it: load the
// shared object, look up its exported main and call it like a console
// program's, with the library's own path as argv[0].
//
//   mapsmith_launcher LIBRARY.so [arguments...]

#include <cstdio>
#include <dlfcn.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "Usage: mapsmith_launcher <library.so> [arguments...]\n");
        return 127;
    }
    void* library = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "mapsmith_launcher: %s\n", ::dlerror());
        return 127;
    }
    // Looked up through the handle, so only the library and what it depends
    // on are searched, never this launcher's own main.
    using EntryPoint = int (*)(int, char**);
    auto* entry = reinterpret_cast<EntryPoint>(::dlsym(library, "main"));
    if (entry == nullptr) {
        std::fprintf(stderr, "mapsmith_launcher: %s exports no main\n", argv[1]);
        return 127;
    }
    const int status = entry(argc - 1, argv + 1);
    // Returning from main exits the process, as the library's main would on a
    // real start: stdio buffers are flushed and the library's static objects
    // are destroyed. The library stays loaded until then.
    std::fflush(nullptr);
    return status;
}
