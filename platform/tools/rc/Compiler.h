// The resource compiler: statements of a preprocessed script to resources.
#pragma once

#include <string>
#include <vector>

#include "platform/tools/rc/Lexer.h"
#include "platform/tools/rc/Resources.h"

namespace qmv::rc {

struct CompileInput {
  std::string preprocessed;              // the preprocessor's output, line markers kept
  std::string mainFile;                  // the script, for messages and relative file names
  std::vector<std::string> includeDirs;  // searched for files the script names
  uint16_t defaultLanguage = 0x0409;     // until a LANGUAGE statement says otherwise
};

struct CompileOutput {
  std::vector<Resource> resources;
  std::vector<std::string> filesRead;  // icons, bitmaps and data files, for the build's dependencies
};

// Throws CompileError ("file:line: error: ...") for the first fault found.
CompileOutput Compile(const CompileInput& input);

}  // namespace qmv::rc
