// Stands in for the libavutil of a LAV build: it answers the configuration
// text that names the toolchain it was built with.
extern "C" __attribute__((visibility("default"))) const char* avutil_configuration() {
  return "--enable-gpl --target-os=mingw32 --arch=x86_64 --enable-static";
}
