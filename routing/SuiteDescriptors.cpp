/*
 * Describes the suite's audio filters to graph building, either as usable rows or as blocks. Both
 * directions rest on the same two pair tests, so with equal switches and unchanged files a pair is
 * either appended or has its decoder blocked, not both. The file tests run again on each call and
 * nothing is remembered here, so a module added or removed later changes the next answer.
 */
#include "routing/SuiteDescriptors.h"

#include "platform/dshow/uuids.h"
#include "renderers/QuorMediaTypes.h"
#include "routing/QuorFilterSupport.h"

const CLSID CLSID_QuorLosslessDecoder = {0x6E1E6B71, 0x4668, 0x4632, {0x91, 0xF8, 0x50, 0xE3, 0x19, 0xDA, 0x9B, 0x30}};
const CLSID CLSID_QuorLosslessRenderer = {0xF9E9C463, 0x58BF, 0x4F70, {0xB2, 0xC7, 0x11, 0x08, 0xBD, 0xA6, 0x43, 0xB1}};
const CLSID CLSID_QuorLossyDecoder = {0xC4C64CA0, 0x5358, 0x4573, {0xA9, 0xB5, 0x63, 0x9D, 0x72, 0xF1, 0x12, 0xA0}};
const CLSID CLSID_QuorLossyRenderer = {0xD2274397, 0x987B, 0x4A05, {0x87, 0xFF, 0xE9, 0x48, 0xA4, 0x65, 0x13, 0x66}};
const CLSID CLSID_QuorLosslessApeSource = {
    0x350294A4, 0xD3C5, 0x4836, {0xB9, 0x38, 0x82, 0xEE, 0xBD, 0x8A, 0x12, 0x73}};
const CLSID CLSID_QuorLosslessDsdSource = {
    0xBE31029F, 0x63CF, 0x4F5C, {0xBD, 0x98, 0xD8, 0xC1, 0x27, 0x1C, 0xB0, 0x14}};

namespace {

const CLSID kQuorModSource = {0x04775AC7, 0x335B, 0x41E0, {0xB3, 0x3C, 0xC6, 0xE7, 0x49, 0x90, 0x73, 0x7E}};

// A FOURCC or WAVE format tag in the standard base GUID.
constexpr GUID BaseSubtype(DWORD code) {
  // Only the first field varies: code 0x55 gives 00000055-0000-0010-8000-00AA00389B71.
  return {code, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
// The first character lands in the lowest byte, so 'a','l','a','c' gives 0x63616C61. The cast to
// BYTE keeps a negative char from spreading its sign into the higher bytes.
constexpr DWORD FourCC(char a, char b, char c, char d) {
  return DWORD(BYTE(a)) | DWORD(BYTE(b)) << 8 | DWORD(BYTE(c)) << 16 | DWORD(BYTE(d)) << 24;
}

// Input subtypes the decoder is offered for. The two spellings of ALAC are different codes and
// hence different GUIDs, so both are listed.
const GUID kLosslessDecoderTypes[] = {
    BaseSubtype(FourCC('a', 'l', 'a', 'c')),
    BaseSubtype(FourCC('A', 'L', 'A', 'C')),
    {0x1541C5C0, 0xCDDF, 0x477D, {0xBC, 0x0A, 0x86, 0xF8, 0xAE, 0x7F, 0x83, 0x54}},  // framed FLAC
    MEDIASUBTYPE_PCM,
    {0xAFBC2343, 0x3DCB, 0x4047, {0x96, 0x55, 0xE1, 0xE6, 0x2A, 0x61, 0xB1, 0xC5}},
    {0x9B559DC8, 0xE6B1, 0x4F10, {0x8D, 0x98, 0xDA, 0xD2, 0x03, 0xF3, 0x6A, 0x53}},
    {0xE8A3F450, 0x5677, 0x41F0, {0x98, 0x67, 0x27, 0x46, 0x8F, 0x05, 0x46, 0xA1}},
    {0xC320EE58, 0x1C47, 0x4445, {0xA5, 0x27, 0x1C, 0x9C, 0x9B, 0x0D, 0x19, 0x8F}},
};
const GUID kLosslessRendererTypes[] = {MEDIASUBTYPE_QuorLosslessPcm, MEDIASUBTYPE_QuorDoP, MEDIASUBTYPE_QuorNativeDsd};
const GUID kLossyDecoderTypes[] = {BaseSubtype(0x55), BaseSubtype(0x50), BaseSubtype(0xFF), BaseSubtype(0x1600),
                                   BaseSubtype(FourCC('O', 'P', 'U', 'S'))};
const GUID kLossyRendererTypes[] = {MEDIASUBTYPE_QuorLossyPcm};

struct PairModules {
  const wchar_t* decoderFile;
  const wchar_t* rendererFile;
};
constexpr PairModules kLossless = {L"Quor-Lossless-Decoder.ax", L"Quor-Lossless-Renderer.ax"};
constexpr PairModules kLossy = {L"Quor-Lossy-Decoder.ax", L"Quor-Lossy-Renderer.ax"};

// Half a pair counts as absent: the suite's decoder is not offered without its renderer, nor the
// other way round.
bool ModulesPresent(const PairModules& pair) {
  using QuorFilterSupport::IsPrivateFilePresent;
  using QuorFilterSupport::PrivateFilterPath;
  return IsPrivateFilePresent(PrivateFilterPath(pair.decoderFile)) &&
         IsPrivateFilePresent(PrivateFilterPath(pair.rendererFile));
}

// Taking the array by reference lets N follow the table, so a subtype added to a table needs no
// change here. Each subtype is paired with the audio major type.
template <size_t N>
std::unique_ptr<CFGFilter> Optional(const CLSID& clsid, const wchar_t* file, const wchar_t* name,
                                    const GUID (&types)[N]) {
  auto filter = std::make_unique<QuorFilterSupport::OptionalFilter>(clsid, file, name, kSuitePairMerit);
  for (const GUID& subtype : types) filter->AddMediaTypePair(MEDIATYPE_Audio, subtype);
  return filter;
}

// Names the class by CLSID alone, with the do-not-use merit, so no module file has to exist for
// the block to be made.
std::unique_ptr<CFGFilter> Blocked(const CLSID& clsid) {
  return std::make_unique<CFGFilterRegistry>(clsid, MERIT64_DO_NOT_USE);
}

}  // namespace

bool IsLosslessPairAvailable(const SuiteFilterSwitches& switches) {
  return switches.quorLossless && ModulesPresent(kLossless);
}

bool IsLossyPairAvailable(const SuiteFilterSwitches& switches) { return switches.quorLossy && ModulesPresent(kLossy); }

void AppendSuiteAudioFilters(FilterDescriptorList& transform, const SuiteFilterSwitches& switches) {
  // The decoder goes in before its renderer; both have the same merit, so only their place in the
  // list tells them apart.
  if (IsLosslessPairAvailable(switches)) {
    transform.push_back(Optional(CLSID_QuorLosslessDecoder, kLossless.decoderFile, L"Quor-Lossless Audio Decoder",
                                 kLosslessDecoderTypes));
    transform.push_back(Optional(CLSID_QuorLosslessRenderer, kLossless.rendererFile, L"Quor-Lossless Audio Renderer",
                                 kLosslessRendererTypes));
  }
  if (IsLossyPairAvailable(switches)) {
    transform.push_back(
        Optional(CLSID_QuorLossyDecoder, kLossy.decoderFile, L"Quor-Lossy Audio Decoder", kLossyDecoderTypes));
    transform.push_back(
        Optional(CLSID_QuorLossyRenderer, kLossy.rendererFile, L"Quor-Lossy Audio Renderer", kLossyRendererTypes));
  }
}

void BlockUnofferedSuiteFilters(FilterDescriptorList& transform, FilterDescriptorList& override,
                                const SuiteFilterSwitches& switches) {
  // Kept in a variable because the APE and DSD sources depend on it as well as the decoder.
  const bool lossless = IsLosslessPairAvailable(switches);
  if (!lossless) {
    override.push_front(Blocked(CLSID_QuorLosslessDecoder));
    transform.push_front(Blocked(CLSID_QuorLosslessDecoder));
  }
  if (!IsLossyPairAvailable(switches)) {
    override.push_front(Blocked(CLSID_QuorLossyDecoder));
    transform.push_front(Blocked(CLSID_QuorLossyDecoder));
  }
  // These sources live in the lossless module, so their own switch is not enough: with quorApe on
  // but the renderer file missing, `lossless` is false and the APE source is blocked.
  if (!(switches.quorApe && lossless)) override.push_front(Blocked(CLSID_QuorLosslessApeSource));
  if (!(switches.quorDsd && lossless)) override.push_front(Blocked(CLSID_QuorLosslessDsdSource));
  // Only the switch counts here; whether the module file is present is not tested.
  if (!switches.quorMod) override.push_front(Blocked(kQuorModSource));
}
