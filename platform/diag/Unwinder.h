// libunwind's local unwinder, opened privately (RTLD_LOCAL) so that its own
// _Unwind_* functions never stand in for the C++ runtime's.
#pragma once

#define UNW_LOCAL_ONLY
#include <libunwind.h>
#include <ucontext.h>

#include "platform/diag/errhandlingapi.h"

namespace qmv::platform::diag {

struct Unwinder {
  int (*initLocal2)(unw_cursor_t*, unw_context_t*, int) = nullptr;
  int (*step)(unw_cursor_t*) = nullptr;
  int (*getReg)(unw_cursor_t*, unw_regnum_t, unw_word_t*) = nullptr;
  bool Ready() const { return initLocal2 && step && getReg; }
};

// Opened on first use; call once before a crash can happen (the signal
// handler only reads the result).
const Unwinder& GetUnwinder();

// Between the kernel's signal context and Windows' thread context.
void ContextFromUcontext(const ucontext_t& uc, CONTEXT& context);
void UcontextFromContext(const CONTEXT& context, ucontext_t& uc);

}  // namespace qmv::platform::diag
