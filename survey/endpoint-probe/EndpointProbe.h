// endpoint-probe: lists the active audio outputs, or probes one of them, into
// a UTF-16 INI file for the suite's installer. See RunEndpointProbe.
#pragma once

#include "platform/base/types.h"

namespace endpoint_probe {

// Exit codes.
constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr int kNoCom = 3;

// The program: argv[1] is "--list" (argv[2] the INI path) or "--probe"
// (argv[2] the INI path, argv[3] the endpoint id). Returns the exit code.
int RunEndpointProbe(int argc, const wchar_t* const* argv);

}  // namespace endpoint_probe
