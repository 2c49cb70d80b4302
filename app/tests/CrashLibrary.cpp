// A library standing in for an outside component: a fault inside it, and an
// address inside it. The fault is the point, so no sanitizer reports it first.
extern "C" __attribute__((visibility("default"), noinline, no_sanitize("undefined", "address"))) void
CrashInsideLibrary() {
  *static_cast<volatile int*>(nullptr) = 1;
}

extern "C" __attribute__((visibility("default"))) void* AddressInsideLibrary() {
  return reinterpret_cast<void*>(&CrashInsideLibrary);
}
