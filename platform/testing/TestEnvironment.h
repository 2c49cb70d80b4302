// What the shared test main sets up for every test process.
#pragma once

#include <filesystem>
#include <string>

namespace qmv::testing {

// The process's private folder; QMV_REGISTRY_DIR, HOME, the XDG folders and
// TMPDIR all point below it.
const std::filesystem::path& TestRoot();

// A fresh (created if needed) folder below TestRoot()/work.
std::filesystem::path MakeTestDir(const std::string& name);

}  // namespace qmv::testing
