// Retrying a file through the suite's recovery source, Quor-Tessaroute: a
// module in the private filter folder, created through its own class factory.
#pragma once

#include <memory>

#include "graph/OpenMediaData.h"
#include "platform/dshow/strmif.h"
#include "platform/text/atlstr.h"

extern const CLSID CLSID_QuorTessaroute;

// "QuorFilters\Quor-Tessaroute.ax" beside the program.
CStringW RecoveryModulePath();
// Creates one recovery filter and lets it go: whether the retry command is
// offered.
bool IsRecoverySourceAvailable();
// What creating the recovery filter gives: S_OK, or why not.
HRESULT ProbeRecoverySource();
// Adds the recovery source to the graph, loads the file and renders every
// output pin through the graph builder.
HRESULT InsertRecoverySource(IGraphBuilder* graph, LPCWSTR path);

// The playback the retry takes over.
struct RecoveryPlayback {
  bool loaded = false;
  bool canSeek = false;
  REFERENCE_TIME position = 0;
  REFERENCE_TIME duration = 0;
};
// The open request of the retry: the file, not added to the recent files,
// flagged for recovery, from the current position unless that is within the
// last second (then from the beginning), with the last request's subtitles.
std::unique_ptr<OpenFileData> MakeRecoveryOpenRequest(const CStringW& lastFile, const RecoveryPlayback& playback,
                                                      const std::vector<CStringW>& lastSubtitles);
// The warning shown when the recovery source cannot be created.
CStringW RecoveryUnavailableMessage(HRESULT hr);
