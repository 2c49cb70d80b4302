// A library that is nothing but its version record: what an outdated copy of
// a filter set looks like to the checks that read versions before loading.
extern "C" int QmvVersionOnlyModule() { return 0; }
