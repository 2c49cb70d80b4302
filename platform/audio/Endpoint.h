// The endpoints behind the MMDevice objects: one abstract endpoint with the
// virtual and ALSA kinds below it, and the process-wide list of endpoints.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/AudioFormat.h"
#include "platform/audio/mmdeviceapi.h"

namespace qmv::platform::audio {

// Plays what one initialised stream releases.
class StreamOutput {
 public:
  enum class Pacing {
    Clock,      // the stream's thread drains one period per period of its own clock
    Device,     // the stream's thread writes to a device that blocks until it has room
    Immediate,  // everything released is played at once, on the caller's thread
  };
  virtual ~StreamOutput() = default;
  virtual Pacing GetPacing() const = 0;
  // Plays `frames` frames; a failure means the device is gone.
  virtual HRESULT Write(const BYTE* data, UINT32 frames) = 0;
  // Frames written but not heard yet.
  virtual UINT64 Delay() { return 0; }
  // How fast the device's clock runs against the system's (a clocked stream).
  virtual double ClockSpeed() const { return 1.0; }
  // The stream stopped (keep what is queued) or was reset (drop it).
  virtual void Pause() {}
  virtual void Drop() {}
};

struct StreamRequest {
  FormatInfo format;
  bool exclusive = false;
  UINT32 bufferFrames = 0;
  UINT32 periodFrames = 0;
};

class Endpoint {
 public:
  Endpoint(std::wstring id, EDataFlow flow) : m_id(std::move(id)), m_flow(flow) {}
  virtual ~Endpoint() = default;
  Endpoint(const Endpoint&) = delete;
  Endpoint& operator=(const Endpoint&) = delete;

  const std::wstring& Id() const { return m_id; }
  EDataFlow Flow() const { return m_flow; }
  DWORD State() const { return m_state.load(); }
  void SetState(DWORD state) { m_state.store(state); }
  // Streams on an endpoint that is no longer active, or was removed, are
  // invalidated.
  bool Alive() const { return m_state.load() == DEVICE_STATE_ACTIVE && !m_removed.load(); }
  void MarkRemoved() { m_removed.store(true); }

  virtual std::wstring FriendlyName() const = 0;
  virtual std::wstring Description() const = 0;
  virtual std::wstring AdapterName() const = 0;
  // The device instance id of the adapter's node in the device tree, which
  // the endpoint's topology connects to; empty when it is not known.
  virtual std::wstring AdapterNode() const { return {}; }
  virtual DWORD FormFactor() const = 0;
  // Endpoints whose drivers leave the name or the form factor out, or whose
  // id cannot be read (IMMDevice::GetId fails).
  virtual bool HasFriendlyName() const { return true; }
  virtual bool HasFormFactor() const { return true; }
  virtual bool IdReadable() const { return true; }
  virtual DWORD SpeakerMask() const = 0;
  virtual WAVEFORMATEXTENSIBLE MixFormat() const = 0;
  // What IAudioClient::GetMixFormat answers: the mix format, unless a
  // virtual endpoint is described to report it in another shape.
  virtual WAVEFORMATEXTENSIBLE ReportedMixFormat() const { return MixFormat(); }
  // The format the engine drives the device with.
  virtual WAVEFORMATEXTENSIBLE DeviceFormat() const { return MixFormat(); }
  virtual bool SupportsEventDriven() const { return true; }
  virtual void DevicePeriods(REFERENCE_TIME* defaultPeriod, REFERENCE_TIME* minimumPeriod) const = 0;
  // S_OK when exclusive mode takes the format as it is, else
  // AUDCLNT_E_UNSUPPORTED_FORMAT (or why exclusive mode is not to be had).
  virtual HRESULT CheckExclusiveFormat(const FormatInfo& format) = 0;
  // Refusals of Initialize that depend on the device: another owner, the
  // buffer alignment (with the aligned size in `alignedFrames`).
  virtual HRESULT CheckInitialize(bool exclusive, UINT32 bufferFrames, UINT32* alignedFrames) = 0;
  virtual HRESULT OpenStream(const StreamRequest& request, std::unique_ptr<StreamOutput>* output) = 0;
  // Frames after which a stream is invalidated, or the endpoint removed (0: never).
  virtual UINT64 InvalidateAfter() const { return 0; }
  virtual UINT64 RemoveAfter() const { return 0; }
  // What a stream invalidated after its frames answers.
  virtual HRESULT InvalidationError() const { return AUDCLNT_E_DEVICE_INVALIDATED; }
  // The roles (bit 1 << ERole) this endpoint is the default of from the
  // start, where the description names roles; 0 otherwise.
  virtual DWORD DefaultRoles() const { return 0; }

  // The volume of the endpoint's audio session, which every shared stream of
  // the process belongs to.
  void SetSessionVolume(float level) { m_sessionLevel.store(level); }
  float SessionVolume() const { return m_sessionLevel.load(); }
  void SetSessionMute(bool mute) { m_sessionMute.store(mute); }
  bool SessionMute() const { return m_sessionMute.load(); }

  // Use of the endpoint by this process's streams: one exclusive stream, or any
  // number of shared ones.
  HRESULT Acquire(bool exclusive);
  void Release(bool exclusive);

 private:
  const std::wstring m_id;
  const EDataFlow m_flow;
  std::atomic<DWORD> m_state{DEVICE_STATE_ACTIVE};
  std::atomic<bool> m_removed{false};
  std::atomic<float> m_sessionLevel{1.0f};
  std::atomic<bool> m_sessionMute{false};
  std::mutex m_useLock;
  bool m_exclusiveHeld = false;
  int m_sharedStreams = 0;
};

// The id of the adapter device an endpoint's topology connects to (empty
// without an adapter node), an IDeviceTopology with that one connector, and
// the adapter device an IMMDeviceEnumerator hands out for such an id.
std::wstring AdapterDeviceId(const Endpoint& endpoint);
// A copy of `text` in task memory (CoTaskMemFree), as device ids are handed out.
LPWSTR TaskMemoryString(const std::wstring& text);
HRESULT CreateDeviceTopology(std::shared_ptr<Endpoint> endpoint, REFIID riid, void** ppv);
HRESULT FindAdapterDevice(const std::wstring& id, IMMDevice** ppDevice);

// The endpoints of the process, loaded at first use.
class EndpointList {
 public:
  static EndpointList& Instance();

  std::vector<std::shared_ptr<Endpoint>> List(EDataFlow flow, DWORD stateMask);
  std::shared_ptr<Endpoint> Find(const std::wstring& id);
  // The default endpoint of a flow for every role, and for one role (an
  // endpoint made the default of that role alone, else the flow's).
  std::shared_ptr<Endpoint> Default(EDataFlow flow);
  std::shared_ptr<Endpoint> Default(EDataFlow flow, ERole role);

  HRESULT Add(std::vector<std::shared_ptr<Endpoint>> endpoints, const std::vector<bool>& makeDefault);
  HRESULT Remove(const std::wstring& id);
  HRESULT SetState(const std::wstring& id, DWORD state);
  HRESULT SetDefault(const std::wstring& id);
  HRESULT SetDefault(const std::wstring& id, ERole role);
  void Reload();

  HRESULT Register(IMMNotificationClient* client);
  HRESULT Unregister(IMMNotificationClient* client);

 private:
  EndpointList() = default;
  void EnsureLoadedLocked();
  void LoadLocked();
  std::vector<std::shared_ptr<Endpoint>>::iterator FindLocked(const std::wstring& id);
  // The flow of a known endpoint that is active; E_NOTFOUND or E_INVALIDARG.
  HRESULT AliveFlowLocked(const std::wstring& id, EDataFlow* flow);
  // Gives the default role of `flow` to its first active endpoint (none: empty).
  std::wstring PickDefaultLocked(EDataFlow flow);
  template <class F>
  void Notify(F call);
  void NotifyDefault(EDataFlow flow, const std::wstring& id);

  std::mutex m_lock;
  bool m_loaded = false;
  std::vector<std::shared_ptr<Endpoint>> m_endpoints;
  std::wstring m_defaultRender;
  std::wstring m_defaultCapture;
  // Defaults of single roles, by flow (render, capture) and role; empty: the
  // flow's default.
  std::wstring m_roleDefault[2][ERole_enum_count];
  // Drops role defaults held by `id`; answers the roles whose default changed.
  std::vector<ERole> DropRoleDefaultsLocked(EDataFlow flow, const std::wstring& id);
  void NotifyRole(EDataFlow flow, ERole role, const std::wstring& id);
  std::vector<IMMNotificationClient*> m_clients;
};

// The ISimpleAudioVolume of the endpoint's session.
HRESULT CreateSessionVolume(std::shared_ptr<Endpoint> endpoint, REFIID riid, void** ppv);
// The IAudioSessionManager an endpoint activates.
HRESULT CreateSessionManager(std::shared_ptr<Endpoint> endpoint, REFIID riid, void** ppv);

// The ALSA hardware devices of the machine as endpoints (none without a card).
void AppendAlsaEndpoints(std::vector<std::shared_ptr<Endpoint>>* endpoints);

// Virtual endpoints from description text; false with a reason when it does
// not parse. Relative WAV paths are taken from `folder` (the description
// file's; empty: the current folder).
bool ParseVirtualEndpoints(const std::string& text, const std::string& folder,
                           std::vector<std::shared_ptr<Endpoint>>* endpoints, std::vector<bool>* isDefault,
                           std::string* error);
// The endpoint a machine without description and without sound card plays on.
std::shared_ptr<Endpoint> MakeFallbackEndpoint();

}  // namespace qmv::platform::audio
