// Depends on a library that is out of every search path at run time.
extern "C" int QmvGoneValue();
extern "C" __attribute__((visibility("default"))) int QmvNeedsGoneValue() { return QmvGoneValue() + 1; }
