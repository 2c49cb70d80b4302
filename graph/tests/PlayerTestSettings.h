// The settings a player test opens files with: those of a new profile, with
// the suite's own audio renderer.
#pragma once

#include <memory>

#include "app/AppSettings.h"

namespace qmv::graph::testing {

inline std::unique_ptr<CAppSettings> NewPlayerSettings() {
  auto settings = std::make_unique<CAppSettings>();
  settings->AudioRendererType = L"QMV Audio Renderer";
  for (size_t i = 0; i < kSourceFilterCount; ++i) settings->SrcFilters[i] = kSourceFilterKeys[i].defaultOn;
  for (size_t i = 0; i < kDecoderFilterCount; ++i) settings->TraFilters[i] = kDecoderFilterKeys[i].defaultOn;
  return settings;
}

}  // namespace qmv::graph::testing
