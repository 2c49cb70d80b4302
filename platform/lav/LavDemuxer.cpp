/*
 * Opens a file, an IAsyncReader or a URL with libavformat and hands out its packets in 100-ns
 * times counted from the start of the stream. Files and readers are wrapped in an Input, whose
 * callbacks feed libavformat through a custom I/O context; URLs are opened by libavformat itself.
 * The open calls all end in Finish, which fills the streams, duration, chapters and, for Matroska,
 * a separately read key frame index. After that Read and Seek work on the shared context, with
 * m_startTime, in microseconds, taken off times going out and added to seek targets coming in.
 */
#include "platform/lav/LavDemuxer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwctype>

#include "platform/base/errors.h"
#include "platform/base/utf.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/fs/fileapi.h"

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/display.h>
#include <libavutil/intreadwrite.h>
}

namespace qmv::lav {
namespace {

constexpr int kIoBufferSize = 64 * 1024;

// One second in a 1/90000 time base, 90000, becomes 10000000.
REFERENCE_TIME ToReferenceTime(std::int64_t ts, AVRational tb) { return av_rescale_q(ts, tb, AVRational{1, 10000000}); }

std::wstring FromUtf8(const char* text) { return text ? qmv::platform::Utf8ToWide(text) : std::wstring(); }

}  // namespace

// Where libavformat's bytes come from when it does not open them itself.
class Demuxer::Input {
 public:
  virtual ~Input() = default;
  // Returns the count of bytes read or a negative AVERROR code; the end is AVERROR_EOF, not 0.
  virtual int Read(std::uint8_t* buf, int size) = 0;
  virtual std::int64_t Seek(std::int64_t offset, int whence) = 0;
  // A second, independent reading of the same bytes; null when there is none.
  virtual std::unique_ptr<Input> Reopen() const = 0;

  // The opaque pointer is the Input given to avio_alloc_context, so the Input has to outlive the
  // I/O context made from it.
  static int ReadThunk(void* opaque, std::uint8_t* buf, int size) {
    return static_cast<Input*>(opaque)->Read(buf, size);
  }
  static std::int64_t SeekThunk(void* opaque, std::int64_t offset, int whence) {
    return static_cast<Input*>(opaque)->Seek(offset, whence);
  }

  // An I/O context through which libavformat reads this input; null when
  // memory runs out.
  AVIOContext* NewIoContext() {
    // The buffer has to come from av_malloc, because libavformat may free or replace it. Once the
    // context exists the buffer belongs to it; only when creating the context fails is it freed
    // here.
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferSize));
    if (!buffer) return nullptr;
    AVIOContext* io = avio_alloc_context(buffer, kIoBufferSize, 0, this, &ReadThunk, nullptr, &SeekThunk);
    if (!io) av_free(buffer);
    return io;
  }
  // libavformat frees neither a context it was given nor that context's
  // buffer, which it may have replaced meanwhile.
  static void FreeIoContext(AVIOContext** io) {
    // Nothing to free is normal: a URL has no I/O context of ours.
    if (!*io) return;
    av_freep(&(*io)->buffer);
    avio_context_free(io);
  }

 protected:
  // Turns a seek request into an absolute offset, negative when it cannot be done. With a size of
  // 1000, SEEK_END and -100 give 900; with an unknown size, -1, SEEK_END fails. AVSEEK_FORCE is
  // only a hint and is masked off. Callers answer AVSEEK_SIZE before coming here, as it asks for
  // the size and moves nothing.
  std::int64_t Resolve(std::int64_t offset, int whence, std::int64_t size) {
    switch (whence & ~AVSEEK_FORCE) {
      case SEEK_SET:
        return offset;
      case SEEK_CUR:
        return m_pos + offset;
      case SEEK_END:
        return size < 0 ? -1 : size + offset;
      default:
        return -1;
    }
  }
  std::int64_t m_pos = 0;
};

namespace {

// The sharing flags let other programs go on reading, writing, renaming or deleting the file while
// it is open here.
HANDLE OpenForReading(const wchar_t* path) {
  return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

class FileInput : public Demuxer::Input {
 public:
  // Takes over the handle, which the destructor closes. The path is kept for Reopen.
  FileInput(HANDLE h, std::wstring path) : m_file(h), m_path(std::move(path)) {
    LARGE_INTEGER size{};
    m_size = GetFileSizeEx(h, &size) ? size.QuadPart : -1;
  }
  ~FileInput() override { CloseHandle(m_file); }
  int Read(std::uint8_t* buf, int size) override {
    DWORD got = 0;
    if (!ReadFile(m_file, buf, static_cast<DWORD>(size), &got, nullptr)) return AVERROR(EIO);
    // ReadFile reports the end of a file as a success with no bytes, which libavformat must be
    // told as AVERROR_EOF.
    if (got == 0) return AVERROR_EOF;
    m_pos += got;
    return static_cast<int>(got);
  }
  std::int64_t Seek(std::int64_t offset, int whence) override {
    if (whence == AVSEEK_SIZE) return m_size;
    const std::int64_t target = Resolve(offset, whence, m_size);
    if (target < 0) return -1;
    LARGE_INTEGER to{}, now{};
    to.QuadPart = target;
    if (!SetFilePointerEx(m_file, to, &now, FILE_BEGIN)) return -1;
    // m_pos follows the handle's own file pointer, so that SEEK_CUR resolves to the right place.
    m_pos = now.QuadPart;
    return m_pos;
  }
  // A new handle has its own file pointer, so reading through one does not move the other.
  std::unique_ptr<Input> Reopen() const override {
    HANDLE h = OpenForReading(m_path.c_str());
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<FileInput>(h, m_path);
  }

 private:
  HANDLE m_file;
  std::wstring m_path;
  std::int64_t m_size = -1;
};

class ReaderInput : public Demuxer::Input {
 public:
  // Holds its own reference to the reader for as long as it lives. A length that cannot be had is
  // kept as -1.
  explicit ReaderInput(IAsyncReader* reader) : m_reader(reader) {
    m_reader->AddRef();
    LONGLONG total = 0, available = 0;
    m_size = SUCCEEDED(m_reader->Length(&total, &available)) ? total : -1;
  }
  ~ReaderInput() override { m_reader->Release(); }
  int Read(std::uint8_t* buf, int size) override {
    if (m_size >= 0) {
      if (m_pos >= m_size) return AVERROR_EOF;
      // The request is cut to what is left, as the count returned must be exact: with 100000 bytes
      // in all and 65536 read, a request for 65536 becomes 34464.
      size = static_cast<int>(std::min<std::int64_t>(size, m_size - m_pos));
    }
    HRESULT hr = m_reader->SyncRead(m_pos, size, buf);
    if (FAILED(hr)) return AVERROR(EIO);
    // S_FALSE: a short read at the end; the reader does not say how short.
    m_pos += size;
    return size;
  }
  std::int64_t Seek(std::int64_t offset, int whence) override {
    if (whence == AVSEEK_SIZE) return m_size;
    const std::int64_t target = Resolve(offset, whence, m_size);
    if (target < 0) return -1;
    // Nothing is read or checked here; the next Read passes this position to the reader.
    m_pos = target;
    return m_pos;
  }
  // The reader is read at explicit offsets, so two readings do not disturb each other.
  std::unique_ptr<Input> Reopen() const override { return std::make_unique<ReaderInput>(m_reader); }

 private:
  IAsyncReader* m_reader;
  std::int64_t m_size = -1;
};

}  // namespace

Demuxer::Demuxer() { m_pkt = av_packet_alloc(); }

Demuxer::~Demuxer() {
  // The format context goes first, since it still points at the I/O context. The I/O context in
  // turn goes before m_input, which its callbacks use and which is destroyed after this body.
  avformat_close_input(&m_ctx);
  Input::FreeIoContext(&m_io);
  av_packet_free(&m_pkt);
}

// Tells a URL from a path: letters, digits, "+", "-" or "." must stand before "://". A name with
// "rtsp" there is a URL; a drive path, a name beginning with "://" and the "file" scheme in any
// letter case are not.
bool Demuxer::IsUrl(const wchar_t* name) {
  if (!name) return false;
  const wchar_t* sep = std::wcsstr(name, L"://");
  if (!sep || sep == name) return false;
  for (const wchar_t* p = name; p < sep; ++p)
    if (!std::iswalnum(*p) && *p != L'+' && *p != L'-' && *p != L'.') return false;
  const bool file = sep - name == 4 && std::towlower(name[0]) == L'f' && std::towlower(name[1]) == L'i' &&
                    std::towlower(name[2]) == L'l' && std::towlower(name[3]) == L'e';
  return !file;
}

// libavformat polls this while it blocks. A nonzero answer makes the call give up with
// AVERROR_EXIT, which Read and the opening of a URL report as E_ABORT.
int Demuxer::InterruptCallback(void* opaque) { return static_cast<Demuxer*>(opaque)->m_abort.load() ? 1 : 0; }

HRESULT Demuxer::OpenFile(const wchar_t* path, const FormatSet& formats) {
  if (!path || !*path) return E_POINTER;
  HANDLE h = OpenForReading(path);
  if (h == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
  m_input = std::make_unique<FileInput>(h, path);
  return Finish(formats, nullptr, nullptr);
}

HRESULT Demuxer::OpenReader(IAsyncReader* reader, const FormatSet& formats) {
  if (!reader) return E_POINTER;
  m_input = std::make_unique<ReaderInput>(reader);
  return Finish(formats, nullptr, nullptr);
}

HRESULT Demuxer::OpenUrl(const wchar_t* url, const wchar_t* userAgent, const wchar_t* referrer, DWORD analyzeMs,
                         const FormatSet& formats) {
  if (!url || !*url) return E_POINTER;
  const std::string narrow = qmv::platform::WideToUtf8(url);
  // Only this copy is lowercased, for the comparisons below; the address itself is opened as it
  // was given.
  std::string scheme = narrow.substr(0, narrow.find("://"));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  // The scheme is mapped to the name the format settings know it by, so a disabled one is refused
  // before connecting: "https" is checked as "http", "rtspu" as "rtsp" and "rtmps" as "live_flv".
  std::string protocolFormat = scheme;
  if (scheme == "https" || scheme == "icyx") protocolFormat = "http";
  if (scheme.rfind("rtsp", 0) == 0) protocolFormat = "rtsp";
  if (scheme.rfind("mms", 0) == 0) protocolFormat = "mms";
  if (scheme.rfind("rtmp", 0) == 0) protocolFormat = "live_flv";
  if (!formats.IsEnabled(protocolFormat)) return VFW_E_UNSUPPORTED_STREAM;
  AVDictionary* options = nullptr;
  if (userAgent && *userAgent) av_dict_set(&options, "user_agent", qmv::platform::WideToUtf8(userAgent).c_str(), 0);
  if (referrer && *referrer) av_dict_set(&options, "referer", qmv::platform::WideToUtf8(referrer).c_str(), 0);
  // rw_timeout counts microseconds, so a stalled transfer is given up after ten seconds. Options
  // that the opened protocol or format does not know are left in the dictionary and cause no
  // error.
  av_dict_set(&options, "rw_timeout", "10000000", 0);
  av_dict_set(&options, "timeout", "10000000", 0);
  // analyzeduration is in microseconds: 1500 ms becomes 1500000. The value is widened first
  // because the product could overflow 32 bits. Zero keeps libavformat's default.
  if (analyzeMs) av_dict_set_int(&options, "analyzeduration", static_cast<std::int64_t>(analyzeMs) * 1000, 0);
  HRESULT hr = Finish(formats, &options, narrow.c_str());
  // Opening replaces the dictionary with one of the unused options, which still has to be freed.
  av_dict_free(&options);
  return hr;
}

// The common end of the three open calls: either m_input is set beforehand or url is given. On
// failure what has been built so far stays in the members, for the destructor to free.
HRESULT Demuxer::Finish(const FormatSet& formats, AVDictionary** options, const char* url) {
  m_ctx = avformat_alloc_context();
  if (!m_ctx) return E_OUTOFMEMORY;
  // Set before opening, so that a slow connection can already be aborted.
  m_ctx->interrupt_callback = {&Demuxer::InterruptCallback, this};
  if (m_input) {
    m_io = m_input->NewIoContext();
    if (!m_io) return E_OUTOFMEMORY;
    m_ctx->pb = m_io;
    // Tells libavformat that the I/O context is not its own to close.
    m_ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
  }
  int err = avformat_open_input(&m_ctx, url ? url : "", nullptr, options);
  if (err < 0) {
    // avformat_open_input frees the context on failure.
    m_ctx = nullptr;
    if (url) return err == AVERROR_EXIT ? E_ABORT : VFW_E_CANNOT_CONNECT;
    return err == AVERROR_INVALIDDATA ? VFW_E_UNKNOWN_FILE_TYPE : VFW_E_INVALID_FILE_FORMAT;
  }
  m_format = FormatNameOfDemuxer(m_ctx->iformat ? m_ctx->iformat->name : nullptr);
  // A URL passed a check of its scheme only; the container found behind it has to be enabled too.
  // Checking before the stream analysis spares that work for a refused format.
  if (!formats.IsEnabled(m_format)) return VFW_E_UNSUPPORTED_STREAM;
  // Headers may lack codec details, so this reads ahead to find them. libavformat keeps the
  // packets it read and returns them later from av_read_frame.
  err = avformat_find_stream_info(m_ctx, nullptr);
  if (err < 0 || m_ctx->nb_streams == 0) return VFW_E_INVALID_FILE_FORMAT;

  m_startTime = m_ctx->start_time != AV_NOPTS_VALUE ? m_ctx->start_time : 0;
  if (m_ctx->duration != AV_NOPTS_VALUE && m_ctx->duration > 0)
    m_duration = av_rescale(m_ctx->duration, 10000000, AV_TIME_BASE);
  for (unsigned i = 0; i < m_ctx->nb_streams; ++i) {
    AVStream* st = m_ctx->streams[i];
    DemuxStream s;
    s.index = static_cast<int>(i);
    s.kind = st->codecpar->codec_type;
    s.par = st->codecpar;
    // The average rate can be unknown; the base rate libavformat guessed then stands in.
    s.frameRate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
    if (const AVDictionaryEntry* e = av_dict_get(st->metadata, "language", nullptr, 0)) {
      s.language = e->value;
      // "und" is the language code for undetermined, treated like no language at all.
      if (s.language == "und") s.language.clear();
    }
    if (const AVDictionaryEntry* e = av_dict_get(st->metadata, "title", nullptr, 0)) s.title = FromUtf8(e->value);
    s.isDefault = (st->disposition & AV_DISPOSITION_DEFAULT) != 0;
    s.forced = (st->disposition & AV_DISPOSITION_FORCED) != 0;
    s.hearingImpaired = (st->disposition & AV_DISPOSITION_HEARING_IMPAIRED) != 0;
    s.visualImpaired = (st->disposition & AV_DISPOSITION_VISUAL_IMPAIRED) != 0;
    // Cover art is not a playable stream. Skipping it means a place in m_streams can differ from
    // the stream's index: with a cover as stream 0, the first entry has index 1. Packets carry the
    // index, not the place.
    if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
    m_streams.push_back(s);
  }
  // Matroska reads its index of key frames at the first seek; the key frames
  // are wanted before playback, so the index is read now.
  if (m_format == "matroska" && m_input && m_ctx->duration > 0) ReadIndexAside();
  for (unsigned i = 0; i < m_ctx->nb_chapters; ++i) {
    const AVChapter* ch = m_ctx->chapters[i];
    Chapter c;
    // With a start time of 2 s, a chapter stamped 5 s begins at 30000000; one stamped 1 s would be
    // negative and becomes 0.
    c.start = std::max<REFERENCE_TIME>(
        0, ToReferenceTime(ch->start, ch->time_base) - av_rescale(m_startTime, 10000000, AV_TIME_BASE));
    if (const AVDictionaryEntry* e = av_dict_get(ch->metadata, "title", nullptr, 0)) c.title = FromUtf8(e->value);
    m_chapters.push_back(c);
  }
  if (m_input && !url) {
    // A file whose header describes streams but holds no packet is empty:
    // it fails to open as an empty file does, rather than playing nothing
    // and succeeding. The packet read to know it is the first one read.
    Packet first;
    if (Read(first) != S_OK) return VFW_E_INVALID_FILE_FORMAT;
    // Kept for the first Read to return, so testing for an empty file loses no packet.
    m_first = std::move(first);
    m_hasFirst = true;
  }
  return S_OK;
}

// A seek back to the start would not do: it lands on the first indexed key
// frame and drops every packet stamped before it, such as the encoder's
// priming of the sound ahead of the first picture, and the sound's first
// frame would then be decoded without the one it overlaps. The index is read
// through a second opening of the same input instead, leaving this one where
// it is.
void Demuxer::ReadIndexAside() {
  std::unique_ptr<Input> input = m_input->Reopen();
  // The index is a bonus: a failure here leaves the open successful, and KeyFrames then relies on
  // what the main context has indexed.
  if (!input) return;
  AVFormatContext* ctx = avformat_alloc_context();
  if (!ctx) return;
  ctx->interrupt_callback = {&Demuxer::InterruptCallback, this};
  AVIOContext* io = input->NewIoContext();
  if (!io) {
    avformat_free_context(ctx);
    return;
  }
  ctx->pb = io;
  ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
  // Naming the known format skips probing. A failed open frees the context itself, which leaves
  // only the I/O context to free below.
  if (avformat_open_input(&ctx, "", m_ctx->iformat, nullptr) >= 0) {
    // The lists are matched to the main context by stream number, so the count must agree. The
    // seek to the end, in microseconds as no stream is named, is what makes Matroska load its
    // index.
    if (ctx->nb_streams == m_ctx->nb_streams &&
        av_seek_frame(ctx, -1, m_startTime + m_ctx->duration, AVSEEK_FLAG_BACKWARD) >= 0) {
      m_indexedKeyFrames.resize(ctx->nb_streams);
      for (unsigned i = 0; i < ctx->nb_streams; ++i) m_indexedKeyFrames[i] = KeyFramesOf(ctx->streams[i]);
    }
    avformat_close_input(&ctx);
  }
  Input::FreeIoContext(&io);
}

// The stream may belong to either context; both use the main one's start time. In a 1/1000 time
// base with a start of 500000 microseconds the offset is 500, so an entry at 2500 gives 20000000.
std::vector<REFERENCE_TIME> Demuxer::KeyFramesOf(AVStream* st) const {
  std::vector<REFERENCE_TIME> out;
  const AVRational timeBase = st->time_base;
  const std::int64_t offset = av_rescale_q(m_startTime, AVRational{1, AV_TIME_BASE}, timeBase);
  const int n = avformat_index_get_entries_count(st);
  for (int i = 0; i < n; ++i) {
    const AVIndexEntry* e = avformat_index_get_entry(st, i);
    if (e && (e->flags & AVINDEX_KEYFRAME))
      out.push_back(std::max<REFERENCE_TIME>(0, ToReferenceTime(e->timestamp - offset, timeBase)));
  }
  return out;
}

std::wstring Demuxer::Metadata(const char* key) const {
  if (!m_ctx) return {};
  const AVDictionaryEntry* e = av_dict_get(m_ctx->metadata, key, nullptr, 0);
  return e ? FromUtf8(e->value) : std::wstring();
}

// The text belongs to the stream's metadata and is not to be freed by the caller. Null means no
// such stream or tag.
const char* Demuxer::TagOf(int stream, const char* key) const {
  if (!m_ctx || stream < 0 || static_cast<unsigned>(stream) >= m_ctx->nb_streams) return nullptr;
  const AVDictionaryEntry* e = av_dict_get(m_ctx->streams[stream]->metadata, key, nullptr, 0);
  return e ? e->value : nullptr;
}

// S_OK brings a packet and S_FALSE means there is none to give, as at the end.
HRESULT Demuxer::Read(Packet& packet) {
  if (!m_ctx) return E_UNEXPECTED;
  if (m_hasFirst) {
    packet = std::move(m_first);
    m_hasFirst = false;
    return S_OK;
  }
  av_packet_unref(m_pkt);
  const int err = av_read_frame(m_ctx, m_pkt);
  // An error with the input exhausted counts as the end too, so a file cut off in its last packet
  // ends normally.
  if (err == AVERROR_EOF || (err < 0 && avio_feof(m_ctx->pb))) return S_FALSE;
  if (err == AVERROR_EXIT) return E_ABORT;
  if (err < 0) return err == AVERROR(EAGAIN) ? S_FALSE : VFW_E_INVALID_FILE_FORMAT;
  const AVStream* st = m_ctx->streams[m_pkt->stream_index];
  packet.stream = m_pkt->stream_index;
  packet.data.assign(m_pkt->data, m_pkt->data + m_pkt->size);
  packet.keyFrame = (m_pkt->flags & AV_PKT_FLAG_KEY) != 0;
  packet.skipStart = packet.skipEnd = 0;
  std::size_t skipSize = 0;
  // The side data starts with two little-endian 32-bit counts, the samples to drop at the packet's
  // start and end: bytes 00 04 00 00 mean 1024. Shorter data is ignored and both counts stay 0.
  if (const std::uint8_t* skip = av_packet_get_side_data(m_pkt, AV_PKT_DATA_SKIP_SAMPLES, &skipSize);
      skip && skipSize >= 8) {
    packet.skipStart = AV_RL32(skip);
    packet.skipEnd = AV_RL32(skip + 4);
  }
  const std::int64_t offset = av_rescale_q(m_startTime, AVRational{1, AV_TIME_BASE}, st->time_base);
  // Without a presentation time the decoding time is used; with neither, INT64_MIN marks the
  // packet as untimed.
  std::int64_t ts = m_pkt->pts != AV_NOPTS_VALUE ? m_pkt->pts : m_pkt->dts;
  if (ts != AV_NOPTS_VALUE) {
    // In a 1/90000 time base with a start of 1 s the offset is 90000, so a time of 93600 gives
    // 400000. A duration of 3600 then puts the stop at 800000; an unknown duration leaves stop
    // equal to start.
    packet.start = ToReferenceTime(ts - offset, st->time_base);
    packet.stop = m_pkt->duration > 0 ? packet.start + ToReferenceTime(m_pkt->duration, st->time_base) : packet.start;
  } else {
    packet.start = packet.stop = INT64_MIN;
  }
  return S_OK;
}

std::vector<REFERENCE_TIME> Demuxer::KeyFrames(int stream) const {
  std::vector<REFERENCE_TIME> out;
  if (!m_ctx || stream < 0 || static_cast<unsigned>(stream) >= m_ctx->nb_streams) return out;
  AVStream* st = m_ctx->streams[stream];
  out = KeyFramesOf(st);
  if (static_cast<std::size_t>(stream) < m_indexedKeyFrames.size())
    out.insert(out.end(), m_indexedKeyFrames[stream].begin(), m_indexedKeyFrames[stream].end());
  // The main context's index and the one read aside can hold the same key frames. Sorting brings
  // equal times together, which std::unique needs to remove them.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The clockwise turn in whole degrees, 0 to 359. libavutil gives the angle counterclockwise, hence
// the minus: 90 becomes -90, and the remainder keeps its sign, so 360 is added to give 270. A
// matrix without a usable angle gives NaN and counts as no rotation.
int Demuxer::Rotation(int stream) const {
  if (!m_ctx || stream < 0 || static_cast<unsigned>(stream) >= m_ctx->nb_streams) return 0;
  AVStream* st = m_ctx->streams[stream];
  const std::uint8_t* matrix = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
  if (!matrix) return 0;
  const double angle = av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
  if (std::isnan(angle)) return 0;
  int r = static_cast<int>(std::lround(-angle)) % 360;
  if (r < 0) r += 360;
  return r;
}

HRESULT Demuxer::Seek(REFERENCE_TIME position) {
  if (!m_ctx) return E_UNEXPECTED;
  // The packet kept from opening belongs to the old position and must not come out after a seek.
  m_hasFirst = false;
  // From 100-ns units to libavformat's microseconds: 5 s, 50000000, with a start time of 1000000
  // gives 6000000.
  const std::int64_t target = av_rescale(std::max<REFERENCE_TIME>(position, 0), AV_TIME_BASE, 10000000) + m_startTime;
  if (position <= 0 && m_format == "matroska") {
    // Matroska lands on the seeking stream's first indexed frame at the
    // earliest and drops what is stamped before it: back at the start, the
    // stream indexed from the earliest time is the one to seek by, so that
    // a sound primed ahead of the first picture is not cut.
    int earliest = -1;
    const AVIndexEntry* first = nullptr;
    for (unsigned i = 0; i < m_ctx->nb_streams; ++i) {
      const AVIndexEntry* e = avformat_index_get_entry(m_ctx->streams[i], 0);
      // Time bases differ between streams, so the raw stamps cannot be compared directly. first
      // and earliest are set together, so earliest is a valid index whenever it is used here.
      if (e && (!first || av_compare_ts(e->timestamp, m_ctx->streams[i]->time_base, first->timestamp,
                                        m_ctx->streams[earliest]->time_base) < 0)) {
        first = e;
        earliest = static_cast<int>(i);
      }
    }
    // With no index, or when this seek fails, the general seek below is tried.
    if (earliest >= 0 &&
        av_seek_frame(m_ctx, earliest,
                      av_rescale_q(m_startTime, AVRational{1, AV_TIME_BASE}, m_ctx->streams[earliest]->time_base),
                      AVSEEK_FLAG_BACKWARD) >= 0)
      return S_OK;
  }
  // Each attempt is looser than the one before: a key frame at or before the target, then the
  // nearest point on either side, then any frame, key or not. Landing early is normal, so packets
  // before the asked position can follow.
  int err = av_seek_frame(m_ctx, -1, target, AVSEEK_FLAG_BACKWARD);
  if (err < 0) err = avformat_seek_file(m_ctx, -1, INT64_MIN, target, INT64_MAX, 0);
  if (err < 0) err = av_seek_frame(m_ctx, -1, target, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
  return err < 0 ? E_FAIL : S_OK;
}

}  // namespace qmv::lav
