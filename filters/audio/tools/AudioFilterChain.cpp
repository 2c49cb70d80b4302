/*
 * Streams interleaved PCM through a libavfilter graph whose functions are looked up at run time
 * instead of being linked in. Build records both formats and joins source, listed filters and
 * sink; until it succeeds, pushes and pulls return E_ABORT. PushSamples copies a block into the
 * reused frame m_input and hands it to the source, and PullPacket takes one finished frame from
 * the sink and copies it into a packet. Packed 24-bit audio travels through the graph as 32-bit
 * integers, widened on the way in and narrowed on the way out. The time base read from the sink
 * links graph timestamps to 100-ns times.
 */
#include "filters/audio/tools/AudioFilterChain.h"

#include <dlfcn.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavfilter/version_major.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

namespace {

constexpr int64_t kUnits = 10000000;

// Two steps are needed so that the argument is expanded before it becomes text; with one, the
// library name would end in the macro's name instead of its number.
#define QMV_STRINGIFY_(x) #x
#define QMV_STRINGIFY(x) QMV_STRINGIFY_(x)

// libavfilter, loaded the first time a chain is built. Only a tempo change
// needs it, and it brings some seventy libraries of its own (GPU filters,
// speech recognition, linear algebra) whose loading and symbol binding took
// a good part of the player's start-up when the program was linked to it.
#define QMV_AVFILTER_FUNCTIONS(X)    \
  X(avfilter_graph_alloc)            \
  X(avfilter_graph_free)             \
  X(avfilter_graph_set_auto_convert) \
  X(avfilter_graph_alloc_filter)     \
  X(avfilter_get_by_name)            \
  X(avfilter_init_dict)              \
  X(avfilter_init_str)               \
  X(avfilter_link)                   \
  X(avfilter_graph_config)           \
  X(av_buffersink_get_time_base)     \
  X(av_buffersink_get_frame)         \
  X(av_buffersrc_write_frame)        \
  X(av_buffersrc_add_frame)

// Each pointer takes its type from the libavfilter header. The operand of decltype is not
// evaluated, so naming the function here creates no link-time reference to the library.
struct AvFilterLibrary {
#define QMV_AVFILTER_MEMBER(name) decltype(&::name) name = nullptr;
  QMV_AVFILTER_FUNCTIONS(QMV_AVFILTER_MEMBER)
#undef QMV_AVFILTER_MEMBER
};

// The library with every function found, or null when it cannot be loaded
// (the chain then fails to build). It stays loaded for the process.
const AvFilterLibrary* AvFilter() {
  // The initialiser runs once, even when several threads arrive together. A failure is remembered
  // too, so later builds do not try to load again.
  static const AvFilterLibrary* library = []() -> const AvFilterLibrary* {
    // The major version comes from the headers compiled against, so the loaded library matches the
    // declarations. RTLD_NOW makes an unresolved function symbol fail here, not in the middle of
    // playback.
    void* module = dlopen("libavfilter.so." QMV_STRINGIFY(LIBAVFILTER_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
    if (!module) return nullptr;
    static AvFilterLibrary functions;
    bool complete = true;
// A single missing function makes the whole table unusable, so callers need not test individual
// pointers.
#define QMV_AVFILTER_FIND(name)                                               \
  functions.name = reinterpret_cast<decltype(&::name)>(dlsym(module, #name)); \
  complete = complete && functions.name;
    QMV_AVFILTER_FUNCTIONS(QMV_AVFILTER_FIND)
#undef QMV_AVFILTER_FIND
    return complete ? &functions : nullptr;
  }();
  return library;
}

// Packed 24-bit shares the 32-bit format because its samples are widened before they enter the
// graph. Planar and 64-bit codes give -1, which Build refuses.
int AvFormatOf(int code) {
  switch (code) {
    case SAMPLE_FMT_U8:
      return AV_SAMPLE_FMT_U8;
    case SAMPLE_FMT_S16:
      return AV_SAMPLE_FMT_S16;
    case SAMPLE_FMT_S32:
    case SAMPLE_FMT_S24:
      return AV_SAMPLE_FMT_S32;
    case SAMPLE_FMT_FLT:
      return AV_SAMPLE_FMT_FLT;
    case SAMPLE_FMT_DBL:
      return AV_SAMPLE_FMT_DBL;
    default:
      return -1;
  }
}

std::string MaskText(DWORD mask) {
  char text[32];
  std::snprintf(text, sizeof(text), "0x%lx", static_cast<unsigned long>(mask));
  return text;
}

// The caller releases the result with av_channel_layout_uninit.
AVChannelLayout LayoutOf(DWORD mask) {
  AVChannelLayout layout{};
  av_channel_layout_from_mask(&layout, mask);
  return layout;
}

}  // namespace

AudioFilterList TempoFilters(double rate) {
  AudioFilterList filters;
  char text[64];
  if (rate >= 0.5 && rate <= 100.0 && rate != 1.0) {
    std::snprintf(text, sizeof(text), "tempo=%f", rate);
    filters.emplace_back("atempo", text);
  } else if (rate >= 0.25 && rate < 0.5) {
    // One atempo goes no lower than 0.5, so slower rates are split into two equal stages whose
    // tempos multiply: 0.36 becomes 0.6 twice.
    std::snprintf(text, sizeof(text), "tempo=%f", std::sqrt(rate));
    filters.emplace_back("atempo", text);
    filters.emplace_back("atempo", text);
  }
  return filters;
}

// Either allocation can yield null; PushSamples and PullPacket test for that, so the constructor
// has no failure to report.
CAudioFilterChain::CAudioFilterChain() : m_input(av_frame_alloc()), m_output(av_frame_alloc()) {}

CAudioFilterChain::~CAudioFilterChain() {
  Reset();
  av_frame_free(&m_input);
  av_frame_free(&m_output);
}

void CAudioFilterChain::Reset() {
  CAutoLock lock(&m_lock);
  ResetLocked();
}

// The caller holds m_lock. The graph owns its filter contexts, so m_source and m_sink are only
// cleared after it is freed.
void CAudioFilterChain::ResetLocked() {
  // This also sets nb_samples to 0, so the first push after a rebuild fills in format, layout and
  // rate again, even if its frame count equals that of the last push.
  if (m_input) av_frame_unref(m_input);
  // A graph exists only once the library is loaded.
  if (m_graph) AvFilter()->avfilter_graph_free(&m_graph);
  m_source = nullptr;
  m_sink = nullptr;
}

HRESULT CAudioFilterChain::Build(int inputCode, DWORD inputMask, int inputRate, int outputCode, DWORD outputMask,
                                 int outputRate, const AudioFilterList& filters) {
  CAutoLock lock(&m_lock);
  // The old graph goes before the arguments are checked, so a refused call also leaves the chain
  // empty.
  ResetLocked();
  const int inputFormat = AvFormatOf(inputCode), outputFormat = AvFormatOf(outputCode);
  if (!inputMask || !outputMask || inputRate <= 0 || outputRate <= 0 || inputFormat < 0 || outputFormat < 0)
    return E_INVALIDARG;
  m_inputCode = inputCode;
  m_inputFormat = inputFormat;
  m_inputMask = inputMask;
  // The channel count is the number of speaker bits: 0x60F gives 6.
  m_inputChannels = std::popcount(inputMask);
  m_inputRate = inputRate;
  m_outputCode = outputCode;
  m_outputFormat = outputFormat;
  m_outputMask = outputMask;
  m_outputChannels = std::popcount(outputMask);
  m_outputRate = outputRate;

  const AvFilterLibrary* av = AvFilter();
  if (!av) return E_FAIL;
  m_graph = av->avfilter_graph_alloc();
  if (!m_graph) return E_FAIL;
  // With conversion off, libavfilter inserts no resampler of its own. If the two ends differ in
  // format, layout or rate and no listed filter converts, avfilter_graph_config fails and so does
  // Build.
  av->avfilter_graph_set_auto_convert(m_graph, AVFILTER_AUTO_CONVERT_NONE);
  auto fail = [&] {
    ResetLocked();
    return E_FAIL;
  };

  // The context is only allocated here, because its options must be in place before
  // avfilter_init_dict runs. The time base of 1/inputRate makes one tick one frame.
  m_source = av->avfilter_graph_alloc_filter(m_graph, av->avfilter_get_by_name("abuffer"), "in");
  if (!m_source) return fail();
  // This libavfilter takes both layouts as text (a mask in hexadecimal).
  if (av_opt_set(m_source, "channel_layout", MaskText(inputMask).c_str(), AV_OPT_SEARCH_CHILDREN) < 0 ||
      av_opt_set_sample_fmt(m_source, "sample_fmt", static_cast<AVSampleFormat>(inputFormat), AV_OPT_SEARCH_CHILDREN) <
          0 ||
      av_opt_set_q(m_source, "time_base", AVRational{1, inputRate}, AV_OPT_SEARCH_CHILDREN) < 0 ||
      av_opt_set_int(m_source, "sample_rate", inputRate, AV_OPT_SEARCH_CHILDREN) < 0 ||
      av->avfilter_init_dict(m_source, nullptr) < 0)
    return fail();

  // The sink's lists: binary lists for the formats and rates, text for the
  // layouts.
  m_sink = av->avfilter_graph_alloc_filter(m_graph, av->avfilter_get_by_name("abuffersink"), "out");
  if (!m_sink) return fail();
  // The -1 ends each list. With a single entry the sink accepts just the requested format and
  // rate.
  const int formats[] = {outputFormat, -1};
  const int rates[] = {outputRate, -1};
  if (av_opt_set_int_list(m_sink, "sample_fmts", formats, -1, AV_OPT_SEARCH_CHILDREN) < 0 ||
      av_opt_set_int_list(m_sink, "sample_rates", rates, -1, AV_OPT_SEARCH_CHILDREN) < 0 ||
      av_opt_set(m_sink, "ch_layouts", MaskText(outputMask).c_str(), AV_OPT_SEARCH_CHILDREN) < 0 ||
      av->avfilter_init_dict(m_sink, nullptr) < 0)
    return fail();

  // Filters are joined in list order, output pad 0 to input pad 0. An empty list links the source
  // straight to the sink.
  AVFilterContext* previous = m_source;
  for (const auto& [name, arguments] : filters) {
    const AVFilter* filter = av->avfilter_get_by_name(name.c_str());
    if (!filter) return fail();
    AVFilterContext* context = av->avfilter_graph_alloc_filter(m_graph, filter, name.c_str());
    if (!context || av->avfilter_init_str(context, arguments.c_str()) < 0 ||
        av->avfilter_link(previous, 0, context, 0) < 0)
      return fail();
    previous = context;
  }
  if (av->avfilter_link(previous, 0, m_sink, 0) < 0 || av->avfilter_graph_config(m_graph, nullptr) < 0) return fail();
  // The sink's time base is settled by avfilter_graph_config, so it cannot be read earlier.
  const AVRational timeBase = av->av_buffersink_get_time_base(m_sink);
  m_timeBaseNum = timeBase.num;
  m_timeBaseDen = timeBase.den;
  return S_OK;
}

HRESULT CAudioFilterChain::PushSamples(REFERENCE_TIME start, const BYTE* data, size_t bytes) {
  if (!m_source || !m_input) return E_ABORT;
  const int bytesPerSample = PcmBytesPerSample(m_inputCode);
  // Bytes beyond the last whole frame are ignored: 4802 bytes of 16-bit stereo make 1200 frames.
  const int frames = static_cast<int>(bytes / (static_cast<size_t>(bytesPerSample) * m_inputChannels));
  // The buffer fits one frame count, so a different count drops it and describes the frame anew;
  // an equal count reuses it.
  if (m_input->nb_samples != frames) {
    av_frame_unref(m_input);
    m_input->nb_samples = frames;
    m_input->format = m_inputFormat;
    AVChannelLayout layout = LayoutOf(m_inputMask);
    av_channel_layout_copy(&m_input->ch_layout, &layout);
    av_channel_layout_uninit(&layout);
    m_input->sample_rate = m_inputRate;
  }
  // The size is worked out from the format, layout and nb_samples, which therefore have to be set
  // first.
  if (!m_input->buf[0] && av_frame_get_buffer(m_input, 0) < 0) return E_OUTOFMEMORY;
  // A filter may still hold the buffer of the previous push; writing into it
  // would change audio it has not played yet.
  if (av_frame_make_writable(m_input) < 0) return E_OUTOFMEMORY;
  // With a time base of 1/48000, a start of 5000000 (half a second) becomes tick 24000. av_rescale
  // keeps the intermediate product from overflowing.
  m_input->pts = av_rescale(start, m_timeBaseDen, static_cast<int64_t>(m_timeBaseNum) * kUnits);
  const size_t samples = static_cast<size_t>(frames) * m_inputChannels;
  if (m_inputCode == SAMPLE_FMT_S24) {
    // The three bytes fill the top of the word, so the sign bit lands in place: 56 34 12 becomes
    // 0x12345600.
    auto* out = reinterpret_cast<int32_t*>(m_input->data[0]);
    for (size_t i = 0; i < samples; ++i, data += 3)
      out[i] = static_cast<int32_t>((static_cast<uint32_t>(data[0]) << 8) | (static_cast<uint32_t>(data[1]) << 16) |
                                    (static_cast<uint32_t>(data[2]) << 24));
  } else {
    std::memcpy(m_input->data[0], data, samples * bytesPerSample);
  }
  // av_buffersrc_write_frame makes its own reference and leaves m_input with the chain, which is
  // what allows its reuse.
  return AvFilter()->av_buffersrc_write_frame(m_source, m_input) < 0 ? E_FAIL : S_OK;
}

HRESULT CAudioFilterChain::PushEnd() {
  // A null frame is libavfilter's end mark. Once the filters are drained, the sink reports the end
  // of the stream and PullPacket returns E_FAIL instead of E_PENDING.
  if (!m_source) return E_ABORT;
  return AvFilter()->av_buffersrc_add_frame(m_source, nullptr) < 0 ? E_FAIL : S_OK;
}

HRESULT CAudioFilterChain::PullPacket(std::unique_ptr<AudioPacket>* packet) {
  if (!m_sink || !m_output) return E_ABORT;
  // The packet is made before the pull, so it exists even when E_PENDING comes back and can serve
  // the next call.
  if (!*packet) *packet = std::make_unique<AudioPacket>();
  const int result = AvFilter()->av_buffersink_get_frame(m_sink, m_output);
  // The copying below sizes its data from the recorded output format, so a frame of another kind
  // is dropped and ends in E_FAIL.
  if (result >= 0 && m_output->format == m_outputFormat && m_output->ch_layout.nb_channels == m_outputChannels) {
    AudioPacket& p = **packet;
    p.start = av_rescale(m_output->pts, static_cast<int64_t>(m_timeBaseNum) * kUnits, m_timeBaseDen);
    // The length is cut to whole units: 1024 frames at 48000 Hz last 213333.
    p.stop = p.start + kUnits * m_output->nb_samples / m_output->sample_rate;
    const size_t samples = static_cast<size_t>(m_output->nb_samples) * m_outputChannels;
    bool sized;
    if (m_outputCode == SAMPLE_FMT_S24) {
      sized = p.Resize(samples * 3);
      if (sized) {
        const auto* in = reinterpret_cast<const int32_t*>(m_output->data[0]);
        BYTE* out = p.data.data();
        for (size_t i = 0; i < samples; ++i, out += 3) {
          out[0] = static_cast<BYTE>(in[i] >> 8);
          out[1] = static_cast<BYTE>(in[i] >> 16);
          out[2] = static_cast<BYTE>(in[i] >> 24);
        }
      }
    } else {
      // Alignment 1 gives the size without padding: 1024 frames of 16-bit stereo take 4096 bytes.
      const int size = av_samples_get_buffer_size(nullptr, m_outputChannels, m_output->nb_samples,
                                                  static_cast<AVSampleFormat>(m_outputFormat), 1);
      sized = size >= 0 && p.SetData(m_output->data[0], static_cast<uint64_t>(size)) == S_OK;
    }
    // The frame has already left the sink, so when the packet could not be sized its audio is
    // lost.
    av_frame_unref(m_output);
    return sized ? S_OK : E_OUTOFMEMORY;
  }
  av_frame_unref(m_output);
  return result == AVERROR(EAGAIN) ? E_PENDING : E_FAIL;
}
