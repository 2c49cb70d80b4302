// Interleaved PCM through a libavfilter graph "abuffer" -> filters ->
// "abuffersink", given back as AudioPackets with 100-ns times. The QMV audio
// renderer uses it for tempo changes ("atempo").
//
// Build and every reset take the chain's lock; pushes and pulls take none
// (the owner makes them from one thread). After each push the owner pulls
// until E_PENDING.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "filters/audio/tools/AudioTools.h"
#include "platform/dshow/baseclasses/wxutil.h"

struct AVFilterGraph;
struct AVFilterContext;
struct AVFrame;

using AudioFilterList = std::vector<std::pair<std::string, std::string>>;

// The filters that play at `rate` without changing the pitch: one "atempo"
// for 0.5 to 100, two of sqrt(rate) for 0.25 to 0.5, none for exactly 1.0 or
// a rate outside 0.25 ... 100.
AudioFilterList TempoFilters(double rate);

class CAudioFilterChain {
 public:
  CAudioFilterChain();
  ~CAudioFilterChain();
  CAudioFilterChain(const CAudioFilterChain&) = delete;
  CAudioFilterChain& operator=(const CAudioFilterChain&) = delete;

  // E_INVALIDARG for a zero mask, a rate of 0 or less or a code other than
  // 0-4 and 12; E_FAIL when the graph cannot be made (the chain is then empty).
  HRESULT Build(int inputCode, DWORD inputMask, int inputRate, int outputCode, DWORD outputMask, int outputRate,
                const AudioFilterList& filters);
  // Feeds one frame starting at `start` (100-ns units).
  HRESULT PushSamples(REFERENCE_TIME start, const BYTE* data, size_t bytes);
  // Marks the end of the input; what the filters still hold can be pulled.
  HRESULT PushEnd();
  // The next output frame, in a packet made here when `packet` is empty;
  // E_PENDING when the graph wants more input.
  HRESULT PullPacket(std::unique_ptr<AudioPacket>* packet);
  // Frees the graph.
  void Reset();
  bool IsBuilt() const { return m_source != nullptr; }

 private:
  void ResetLocked();

  CCritSec m_lock;
  AVFilterGraph* m_graph = nullptr;
  AVFilterContext* m_source = nullptr;
  AVFilterContext* m_sink = nullptr;
  AVFrame* m_input = nullptr;
  AVFrame* m_output = nullptr;
  int m_inputCode = SAMPLE_FMT_NONE, m_inputFormat = -1, m_inputChannels = 0, m_inputRate = 0;
  DWORD m_inputMask = 0;
  int m_outputCode = SAMPLE_FMT_NONE, m_outputFormat = -1, m_outputChannels = 0, m_outputRate = 0;
  DWORD m_outputMask = 0;
  int m_timeBaseNum = 1, m_timeBaseDen = 1;
};
