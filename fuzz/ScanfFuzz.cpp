// The scanf engine over outside text: the input, read as UTF-8 and as wide
// text, is scanned with formats that use every kind of conversion and target,
// narrow and wide, sized and unsized.
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/text/crt_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string narrow(reinterpret_cast<const char*>(data), size);
  // Wide text from the bytes two at a time, as UTF-16 units would come.
  std::wstring wide;
  for (std::size_t i = 0; i + 1 < size; i += 2) wide.push_back(wchar_t(data[i] | (data[i + 1] << 8)));
  const char* n = narrow.c_str();
  const wchar_t* w = wide.c_str();

  int i1 = 0, i2 = 0, count = 0;
  long long ll = 0;
  unsigned u = 0;
  double d = 0;
  float f = 0;
  char c1[1], c4[4], s8[8], set8[8];
  wchar_t wc1[1], wc4[4], ws8[8], wset8[8];

  sscanf_s(n, "%d %i %x %lld %n", &i1, &i2, &u, &ll, &count);
  sscanf_s(n, "%f %lf %g", &f, &d, &d);
  sscanf_s(n, "%c %s %[a-z0-9]", c1, 1u, s8, 8u, set8, 8u);
  sscanf_s(n, "%4c%3s%7[^,]", c4, 4u, s8, 8u, set8, 8u);
  sscanf_s(n, "%lc %ls %l[a-z]", wc1, 1u, ws8, 8u, wset8, 8u);
  qmv_sscanf(n, "%3c%7s%*d%7[^ ]", c4, s8, set8);
  qmv_sscanf(n, "%d%%%x%o%u", &i1, &u, &u, &u);

  swscanf_s(w, L"%d %i %x %lld %n", &i1, &i2, &u, &ll, &count);
  swscanf_s(w, L"%f %lf %e", &f, &d, &d);
  swscanf_s(w, L"%C %hc %hs %S", c1, 1u, c1, 1u, s8, 8u, s8, 8u);
  swscanf_s(w, L"%4hc%7hs%7h[a-z]", c4, 4u, s8, 8u, set8, 8u);
  swscanf_s(w, L"%c %s %[^;]", wc1, 1u, ws8, 8u, wset8, 8u);
  qmv_swscanf(w, L"%C%3hs%4c%7s", c1, c4, wc4, ws8);
  qmv_swscanf(w, L"%7hs%7ls%7h[^ ]", s8, ws8, set8);
  return 0;
}
