// Exports one function under its unmangled name, for lookup by dlsym.
extern "C" __attribute__((visibility("default"))) int DynTestAnswer(int x) { return x * 2 + 1; }
