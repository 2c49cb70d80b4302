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
#include <dvdread/ifo_read.h>

// The navigator keeps its video manager information untyped (the type has
// no name to declare it by).
inline ifo_handle_t* AsIfo(void* ifo) { return static_cast<ifo_handle_t*>(ifo); }
}  // namespace dvdlib
