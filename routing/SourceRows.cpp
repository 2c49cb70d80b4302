/*
 * Turns the path being opened and the settings' switches into filter descriptors, placed in the
 * caller's source and transform lists. Each step needs a local path, so an empty path or a URL
 * leaves both lists as they were. Position matters: rows pushed to the front stand before those of
 * earlier steps, while the signature-based readers go to the end. A preview graph skips the
 * suite's own sources and the matrix route, but gets the RAR, CD-XA, VTS and DSM source rows even
 * when their switches are off.
 */
#include "routing/SourceRows.h"

#include <cwctype>

#include "common/TextUtils.h"
#include "filters/internal/dsm/DSMSplitter.h"
#include "filters/internal/rar/RARFileSource.h"
#include "filters/internal/readers/CDDAReader.h"
#include "filters/internal/readers/CDXAReader.h"
#include "filters/internal/readers/VTSReader.h"
#include "graph/FGFilterInternal.h"
#include "platform/dshow/uuids.h"
#include "routing/MatrixRoute.h"
#include "routing/PcmSources.h"
#include "routing/QuorFilterSupport.h"

// The internal readers of the source rows, made by their descriptors.
template <>
inline const CLSID& InternalFilterTraits<CRARFileSource>::Clsid() {
  return CLSID_RARFileSource;
}
// C++ wants an explicit specialisation declared before the first use that would instantiate it, so
// these stand above the rows that name the classes.
template <>
inline const CLSID& InternalFilterTraits<CCDDAReader>::Clsid() {
  return CLSID_CDDAReader;
}
template <>
inline const CLSID& InternalFilterTraits<CCDXAReader>::Clsid() {
  return CLSID_CDXAReader;
}
template <>
inline const CLSID& InternalFilterTraits<CVTSReader>::Clsid() {
  return CLSID_VTSReader;
}
template <>
inline const CLSID& InternalFilterTraits<CDSMSourceFilter>::Clsid() {
  return CLSID_DSMSource;
}
template <>
inline const CLSID& InternalFilterTraits<CDSMSplitterFilter>::Clsid() {
  return CLSID_DSMSplitter;
}

namespace {

constexpr UINT64 kInternalRowMerit = MERIT64_DO_USE;

// From the last dot of the file name, lower-cased; empty without a dot.
CStringW PathExtension(const CStringW& path, bool lower) {
  // A dot before the last slash belongs to a folder: in "C:\a.b\song" the slash is at 6 and the
  // dot at 4, so the result is empty. Without a slash the index is -1 and the dot alone decides.
  const int slash = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
  const int dot = path.ReverseFind(L'.');
  if (dot < 0 || dot < slash) return CStringW();
  CStringW ext = path.Mid(dot);
  if (lower)
    for (int i = 0; i < ext.GetLength(); ++i) ext.SetAt(i, wchar_t(std::towlower(ext[i])));
  return ext;
}

// Compares exactly, so `ext` must already be lower-cased. Files with these extensions get no RAR,
// CD-XA or VTS row, whatever their content.
bool IsCommonExtension(const CStringW& ext) {
  for (const wchar_t* common : {L".mkv", L".mp4", L".avi", L".mp3", L".m4a", L".ogg", L".flac"})
    if (ext == common) return true;
  return false;
}

// One source class of the lossless module. The extension list only refers to an array that lives
// as long as the row it was written for, so a copy of the row must not outlive the original.
struct LosslessSourceRow {
  const wchar_t* name;
  CLSID clsid;
  std::initializer_list<const wchar_t*> extensions;
  // The switch this row depends on besides the lossless one; null when it has none of its own.
  bool RoutedSourceInputs::*condition;
};

// Makes an unnamed row for an internal filter class. Extensions and signatures are optional, and a
// reader given only signatures is not tied to a file name.
template <class T>
std::unique_ptr<CFGFilter> Internal(std::initializer_list<const wchar_t*> extensions,
                                    std::initializer_list<const wchar_t*> signatures = {}) {
  auto row = std::make_unique<CFGFilterInternal<T>>(L"", kInternalRowMerit);
  for (const wchar_t* e : extensions) row->m_extensions.push_back(e);
  for (const wchar_t* s : signatures) row->m_chkbytes.push_back(s);
  return row;
}

}  // namespace

void BuildRoutedSourceRows(const RoutedSourceInputs& in, FilterDescriptorList& source,
                           FilterDescriptorList& transform) {
  const bool local = !in.mediaPath.IsEmpty() && !IsUrl(CString(in.mediaPath));
  const CStringW ext = PathExtension(in.mediaPath, true);
  // Only the first switch is passed on because the pair test reads no other. The renderer file
  // must be present too, although the source rows below load the decoder module alone.
  const bool lossless =
      in.traQuorLossless && IsLosslessPairAvailable(SuiteFilterSwitches{true, false, false, false, false});

  if (!in.preview) {
    // 1. The lossless module's sources; the last added stands first.
    if (local && lossless) {
      const LosslessSourceRow rows[] = {
          {L"Quor-Lossless SHN Source",
           {0xE0C06F83, 0xB4D0, 0x4BDF, {0xA1, 0x28, 0xF6, 0x26, 0x13, 0xDA, 0xD7, 0x4D}},
           {L".shn"},
           nullptr},
          {L"Quor-Lossless WAVPACK Source",
           {0x909FB267, 0xE553, 0x4D45, {0xAD, 0xE5, 0x7B, 0xB5, 0x37, 0x63, 0xA7, 0x63}},
           {L".wv"},
           nullptr},
          {L"Quor-Lossless OPTIMFROG Source",
           {0xF472DD59, 0xBA2C, 0x4935, {0x88, 0x71, 0xB5, 0x97, 0x68, 0x4F, 0x81, 0xA6}},
           {L".ofr"},
           nullptr},
          {L"Quor-Lossless APE Source", CLSID_QuorLosslessApeSource, {L".ape"}, &RoutedSourceInputs::srcQuorApe},
          {L"Quor-Lossless DSD Source",
           CLSID_QuorLosslessDsdSource,
           {L".dsf", L".dff", L".iso", L".sacd", L".quorsacd"},
           &RoutedSourceInputs::srcQuorDsd},
      };
      for (const LosslessSourceRow& r : rows) {
        // The null test has to come first, since a null member pointer must not be applied to
        // `in`.
        if (r.condition && !(in.*r.condition)) continue;
        auto row = std::make_unique<QuorFilterSupport::OptionalFilter>(r.clsid, L"Quor-Lossless-Decoder.ax", r.name,
                                                                       kSuitePairMerit);
        for (const wchar_t* e : r.extensions) row->m_extensions.push_back(e);
        // Pushing to the front reverses the table: with both switches on the list begins DSD, APE,
        // OPTIMFROG, WAVPACK, SHN.
        source.push_front(std::move(row));
      }
    }
    // 2. The matrix route's source and renderer.
    if (local) {
      const StagedMatrixRoute route = DecideStagedMatrixRoute(in.companionPath, in.mediaPath, in.cueTrack);
      if (route.selected) {
        auto sourceRow = std::make_unique<CFGFilterRegistry>(route.sourceClsid, kMatrixRowMerit);
        // The extension keeps the case it has in the path here, unlike `ext`.
        sourceRow->m_extensions.push_back(PathExtension(in.mediaPath, false));
        source.push_front(std::move(sourceRow));
        auto rendererRow = std::make_unique<CFGFilterRegistry>(route.rendererClsid, kMatrixRowMerit);
        rendererRow->AddMediaTypePair(MEDIATYPE_Audio, MEDIASUBTYPE_IEEE_FLOAT);
        transform.push_front(std::move(rendererRow));
      }
    }
    // 3. The tracker-module source.
    if (local && in.srcQuorMod && QuorFilterSupport::ModSource::IsInstalled()) {
      auto row = std::make_unique<QuorFilterSupport::ModSource>();
      for (const wchar_t* e : {L".mod", L".xm", L".it", L".s3m", L".mtm", L".umx", L".mo3"})
        row->m_extensions.push_back(e);
      source.push_front(std::move(row));
    }
  }

  // 4. RAR archives.
  if ((in.srcRfs || in.preview) && local && !IsCommonExtension(ext))
    source.push_back(Internal<CRARFileSource>({L".rar"}, {L"0,7,,526172211A0700", L"0,8,,526172211A070100"}));

  if (!in.preview) {
    // 5. A CUE album's WAVE file, unless its companion INI asks for the
    // matrix route (the tool bar's override does not count here).
    if (local && ext == L".wav" && !in.companionPath.IsEmpty() && lossless &&
        !DecideMatrixRoute(in.companionPath, in.mediaPath, in.cueTrack).matrixRequested)
      source.push_front(Internal<QuorCueWavPcmSource>({L".wav"}));
    // 6. Audio CD tracks.
    if (in.srcCdda && local && ext == L".cda") {
      // One switch governs both CD rows: the PCM source goes to the very front and the general
      // reader to the end, behind it.
      source.push_front(Internal<QuorCddaPcmSource>({L".cda"}));
      source.push_back(Internal<CCDDAReader>({L".cda"}));
    }
  }

  // 7. CD-XA and 8. DVD VTS files.
  if ((in.srcCdxa || in.preview) && local && !IsCommonExtension(ext))
    source.push_back(Internal<CCDXAReader>({}, {L"0,4,,52494646,8,4,,43445841"}));
  if ((in.srcVts || in.preview) && local && !IsCommonExtension(ext))
    source.push_back(Internal<CVTSReader>({}, {L"0,12,,445644564944454F2D565453"}));

  // 9. DSM files.
  if (local && (ext == L".dsm" || ext == L".dsv" || ext == L".dsa" || ext == L".dss")) {
    if (in.srcDsm || in.preview) source.push_back(Internal<CDSMSourceFilter>({}, {L"0,4,,44534D53"}));
    // The splitter is added for these four extensions even with the switch off; the switch only
    // changes its name and merit. A preview with srcDsm off therefore gets the source row together
    // with the low-merit splitter.
    auto splitter = std::make_unique<CFGFilterInternal<CDSMSplitterFilter>>(
        in.srcDsm ? CStringW(L"QMV-KX DSM Splitter") : CStringW(L"QMV-KX DSM Splitter (low merit)"),
        in.srcDsm ? MERIT64_ABOVE_DSHOW : kInternalRowMerit);
    splitter->AddMediaTypePair(MEDIATYPE_Stream, MEDIASUBTYPE_DirectShowMedia);
    // The null subtype also offers the splitter for byte streams whose subtype is not stated.
    splitter->AddMediaTypePair(MEDIATYPE_Stream, GUID_NULL);
    transform.push_back(std::move(splitter));
  }
}
