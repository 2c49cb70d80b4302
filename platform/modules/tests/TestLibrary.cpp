// A library for the loader tests: two exports and one internal function.
namespace {
int g_counter = 0;
}

extern "C" __attribute__((visibility("default"))) int QmvTestLibraryValue() { return 42; }
extern "C" __attribute__((visibility("default"))) int* QmvTestLibraryCounter() { return &g_counter; }
