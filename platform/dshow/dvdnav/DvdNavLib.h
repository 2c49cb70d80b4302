// libdvdnav and libdvdread, kept in a namespace of their own: their menu
// enumerators have the same names as IDvdControl2's.
#pragma once

#include <inttypes.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/types.h>

namespace dvdlib {
#include <dvdnav/dvdnav.h>
#include <dvdread/dvd_reader.h>
}  // namespace dvdlib
