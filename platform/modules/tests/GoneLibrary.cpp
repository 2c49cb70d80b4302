// Exports one function with default visibility, which returns the constant 7.
extern "C" __attribute__((visibility("default"))) int QmvGoneValue() { return 7; }
