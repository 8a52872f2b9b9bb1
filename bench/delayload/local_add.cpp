// Compiled apart so the direct call cannot be inlined.
__attribute__((noinline)) int LocalAdd(int a, int b) { return a + b; }
