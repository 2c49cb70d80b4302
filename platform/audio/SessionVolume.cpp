// The endpoint's audio session as programs reach it: its simple volume, from
// IAudioClient::GetService or from the session manager. The process has one
// session per endpoint; the session GUIDs callers pass all name it.
#include "platform/audio/ComObject.h"
#include "platform/audio/Endpoint.h"
#include "platform/audio/audiopolicy.h"

namespace qmv::platform::audio {
namespace {

// Keeps no level or mute flag of its own: both live in the endpoint, so all volume objects of one
// endpoint agree. The shared pointer keeps the endpoint readable after it has left the list.
class SimpleVolume final : public ComObject<ISimpleAudioVolume> {
 public:
  explicit SimpleVolume(std::shared_ptr<Endpoint> endpoint) : m_endpoint(std::move(endpoint)) {}
  STDMETHODIMP SetMasterVolume(float fLevel, LPCGUID) override {
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(fLevel >= 0.0f && fLevel <= 1.0f)) return E_INVALIDARG;
    if (!m_endpoint->Alive()) return AUDCLNT_E_DEVICE_INVALIDATED;
    m_endpoint->SetSessionVolume(fLevel);
    return S_OK;
  }
  // Unlike the setters, the getters do not ask whether the endpoint is alive; the last value can
  // still be read after invalidation.
  STDMETHODIMP GetMasterVolume(float* pfLevel) override {
    if (!pfLevel) return E_POINTER;
    *pfLevel = m_endpoint->SessionVolume();
    return S_OK;
  }
  STDMETHODIMP SetMute(const BOOL bMute, LPCGUID) override {
    if (!m_endpoint->Alive()) return AUDCLNT_E_DEVICE_INVALIDATED;
    // Every nonzero BOOL counts as muted, and GetMute answers exactly TRUE for it.
    m_endpoint->SetSessionMute(bMute != FALSE);
    return S_OK;
  }
  STDMETHODIMP GetMute(BOOL* pbMute) override {
    if (!pbMute) return E_POINTER;
    *pbMute = m_endpoint->SessionMute() ? TRUE : FALSE;
    return S_OK;
  }

 private:
  std::shared_ptr<Endpoint> m_endpoint;
};

// Hands the endpoint on to new volume objects. The session GUID is ignored, so two calls with
// different GUIDs reach the same volume.
class SessionManager final : public ComObject<IAudioSessionManager> {
 public:
  explicit SessionManager(std::shared_ptr<Endpoint> endpoint) : m_endpoint(std::move(endpoint)) {}
  STDMETHODIMP GetAudioSessionControl(LPCGUID, DWORD, IAudioSessionControl** SessionControl) override {
    if (!SessionControl) return E_POINTER;
    *SessionControl = nullptr;
    // The out pointer is cleared before failing, so the caller is not left with a stale interface
    // pointer.
    return E_NOTIMPL;
  }
  STDMETHODIMP GetSimpleAudioVolume(LPCGUID, DWORD StreamFlags, ISimpleAudioVolume** AudioVolume) override {
    if (!AudioVolume) return E_POINTER;
    *AudioVolume = nullptr;
    // Sessions shared with other processes do not exist here.
    if (StreamFlags & AUDCLNT_STREAMFLAGS_CROSSPROCESS) return E_NOTIMPL;
    return CreateSessionVolume(m_endpoint, __uuidof(ISimpleAudioVolume), reinterpret_cast<void**>(AudioVolume));
  }

 private:
  std::shared_ptr<Endpoint> m_endpoint;
};

}  // namespace

HRESULT CreateSessionVolume(std::shared_ptr<Endpoint> endpoint, REFIID riid, void** ppv) {
  return HandOut(new SimpleVolume(std::move(endpoint)), riid, ppv);
}

HRESULT CreateSessionManager(std::shared_ptr<Endpoint> endpoint, REFIID riid, void** ppv) {
  return HandOut(new SessionManager(std::move(endpoint)), riid, ppv);
}

}  // namespace qmv::platform::audio
