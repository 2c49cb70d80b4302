// The survey program's inputs: the context INI the suite hands it
// (--context) and the JSON document it previews and sends (--file). Every
// input is read as both. A document made from any context INI is one the
// program can write, preview and read back; any other document is shown or
// refused with an exception the program's frame turns into its failure code.
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/Fuzz.h"
#include "fuzz/FuzzSupport.h"
#include "survey/gearcensus/Preview.h"
#include "survey/gearcensus/SurveyDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::wstring context = qmv::fuzz::WidePath(qmv::fuzz::WriteInputFile("context.ini", data, size));
  const gearcensus::Document document = gearcensus::NewDocument(false, context);
  const std::string written = gearcensus::SerialiseDocument(document);
  if (written.size() > gearcensus::kMaxDocumentBytes) std::abort();
  if (gearcensus::Document::parse(written) != document) std::abort();
  if (gearcensus::BuildSummaryText(written).empty()) std::abort();

  try {
    gearcensus::BuildSummaryText(text);
  } catch (const std::exception&) {
  }
  const std::wstring wide = gearcensus::StrictUtf8ToWide(text);
  if (!wide.empty() && gearcensus::SanitizeText(wide, 64).size() > 64) std::abort();
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  return {
      "[Survey]\r\nPackVersion=5.6.1\r\nEdition=Full\r\nPlayerArchitecture=x64\r\nAudioEndpointId={0.0.0.00000000}\r\n",
      "; made by the installer\n[Other]\nEdition=no\n[Survey]\nEdition=\xE2\x80\x8B  Very long edition name here \x01\n"
      "PackVersion=\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80"
      "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\n",
      "\xFF\xFE[\0S\0u\0r\0v\0e\0y\0]\0\r\0\n\0E\0d\0i\0t\0i\0o\0n\0=\0L\0i\0t\0e\0\r\0\n\0",
      "{\n  \"schemaVersion\": 2,\n  \"consent\": true,\n  \"isTest\": true,\n  \"pack\": {\"version\": \"5.5.5\", "
      "\"edition\": \"Standard\", \"playerArchitecture\": \"x64\"},\n  \"windows\": {\"version\": \"10.0\", \"build\": "
      "19045, \"revision\": 3803, \"architecture\": \"x64\"},\n  \"cpu\": {\"model\": \"CPU\", \"physicalCores\": 4, "
      "\"logicalProcessors\": 8},\n  \"gpu\": {\"model\": \"GPU\", \"driverVersion\": \"31.0\", \"driverDate\": "
      "\"2023-01-01\"},\n  \"audio\": {\"model\": \"Speakers\", \"channels\": 6, \"transport\": \"HDMI\"}\n}",
      "{\"pack\": 1, \"windows\": [], \"cpu\": null, \"gpu\": \"x\", \"audio\": {\"channels\": 2.5}, \"isTest\": 3}",
      "[1, 2, {\"a\": \"\\ud800\"}]",
  };
}
