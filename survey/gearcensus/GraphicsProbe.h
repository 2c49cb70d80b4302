// The graphics probe: the outside capability tester Shadecheck, the DXGI
// adapter it names, the display device's driver, and WMI when the device
// tree cannot decide.
#pragma once

#include <cstdint>
#include <string>

#include "survey/gearcensus/SurveyDocument.h"
#include "survey/gearcensus/Wmi.h"

namespace gearcensus {

// The folder of the program's own executable; throws when it cannot be had.
std::wstring ProgramDirectory();

// Runs "Shadecheck.exe" of `directory` without a window and reads its
// standard output (at most 16384 bytes within `deadlineMs`); the printed
// object when its `success` is true, else null.
Document RunCapabilityTester(const std::wstring& directory, uint32_t deadlineMs = 8000);

// Driver details of the one display device with these ids (and the gpu's
// subsystem, when known); false when there is none or they disagree.
bool FindDisplayDriverDetails(uint32_t vendorId, uint32_t deviceId, Document& gpu);

// The `gpu` section from a tester result (or null).
Document ProbeGpuWith(const WmiConnection& wmi, const Document& testerResult);
// The `gpu` section, running the tester beside the program.
Document ProbeGpu(const WmiConnection& wmi);

}  // namespace gearcensus
