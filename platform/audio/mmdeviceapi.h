// MMDevice: the enumerator of audio endpoints, the endpoints and their
// properties, and endpoint notifications.
//
// The endpoints are the ALSA hardware devices of the machine and the virtual
// endpoints of platform/audio/VirtualEndpoints.h. Objects are created with
// CoCreateInstance(CLSID_MMDeviceEnumerator, ...), as on Windows.
#pragma once

#include "platform/audio/functiondiscoverykeys_devpkey.h"
#include "platform/audio/propsys.h"
#include "platform/com/objbase.h"
#include "platform/com/propidl.h"

// Declares the COM surface for finding audio endpoints and hearing of changes to them. A caller
// creates the enumerator, gets an IMMDevice from a collection, by role or by id, and from that
// device reaches the audio interfaces through Activate and the properties through
// OpenPropertyStore. Changes come back the other way, through an IMMNotificationClient that the
// caller implements and registers. The values, keys and identifiers follow the Windows ABI, so
// none may be renumbered.
typedef enum __MIDL___MIDL_itf_mmdeviceapi_0000_0000_0001 {
  eRender = 0,
  eCapture = 1,
  eAll = 2,
  EDataFlow_enum_count = 3
} EDataFlow;

typedef enum __MIDL___MIDL_itf_mmdeviceapi_0000_0000_0002 {
  eConsole = 0,
  eMultimedia = 1,
  eCommunications = 2,
  ERole_enum_count = 3
} ERole;

typedef enum __MIDL___MIDL_itf_mmdeviceapi_0000_0000_0003 {
  RemoteNetworkDevice = 0,
  Speakers = 1,
  LineLevel = 2,
  Headphones = 3,
  Microphone = 4,
  Headset = 5,
  Handset = 6,
  UnknownDigitalPassthrough = 7,
  SPDIF = 8,
  DigitalAudioDisplayDevice = 9,
  UnknownFormFactor = 10,
  EndpointFormFactor_enum_count = 11
} EndpointFormFactor;

// The states are single bits, so that EnumAudioEndpoints can take several in one mask: active or
// unplugged is 0x1 | 0x8 = 0x9.
#define DEVICE_STATE_ACTIVE 0x00000001
#define DEVICE_STATE_DISABLED 0x00000002
#define DEVICE_STATE_NOTPRESENT 0x00000004
#define DEVICE_STATE_UNPLUGGED 0x00000008
// The union of the four states above, 1 + 2 + 4 + 8 = 0xF; a new state bit has to be added here
// too.
#define DEVICE_STATEMASK_ALL 0x0000000F

#ifndef E_NOTFOUND
// A Win32 code wrapped as a failure HRESULT, so it must be compared as an HRESULT and not with
// ERROR_NOT_FOUND itself.
#define E_NOTFOUND HRESULT_FROM_WIN32(ERROR_NOT_FOUND)
#endif
#ifndef E_UNSUPPORTED_TYPE
#define E_UNSUPPORTED_TYPE HRESULT_FROM_WIN32(ERROR_UNSUPPORTED_TYPE)
#endif

// The endpoint keys from here to event-driven mode share one format identifier and differ only in
// the last number, the property id. A lookup therefore has to compare both parts.
DEFINE_PROPERTYKEY(PKEY_AudioEndpoint_FormFactor, 0x1DA5D803, 0xD492, 0x4EDD, 0x8C, 0x23, 0xE0, 0xC0, 0xFF, 0xEE, 0x7F,
                   0x0E, 0);
DEFINE_PROPERTYKEY(PKEY_AudioEndpoint_ControlPanelPageProvider, 0x1DA5D803, 0xD492, 0x4EDD, 0x8C, 0x23, 0xE0, 0xC0,
                   0xFF, 0xEE, 0x7F, 0x0E, 1);
DEFINE_PROPERTYKEY(PKEY_AudioEndpoint_Association, 0x1DA5D803, 0xD492, 0x4EDD, 0x8C, 0x23, 0xE0, 0xC0, 0xFF, 0xEE, 0x7F,
                   0x0E, 2);
DEFINE_PROPERTYKEY(PKEY_AudioEndpoint_PhysicalSpeakers, 0x1DA5D803, 0xD492, 0x4EDD, 0x8C, 0x23, 0xE0, 0xC0, 0xFF, 0xEE,
                   0x7F, 0x0E, 3);
DEFINE_PROPERTYKEY(PKEY_AudioEndpoint_GUID, 0x1DA5D803, 0xD492, 0x4EDD, 0x8C, 0x23, 0xE0, 0xC0, 0xFF, 0xEE, 0x7F, 0x0E,
                   4);
DEFINE_PROPERTYKEY(PKEY_AudioEndpoint_Supports_EventDriven_Mode, 0x1DA5D803, 0xD492, 0x4EDD, 0x8C, 0x23, 0xE0, 0xC0,
                   0xFF, 0xEE, 0x7F, 0x0E, 7);
// The two engine formats each have a format identifier of their own, unlike the endpoint keys
// above.
DEFINE_PROPERTYKEY(PKEY_AudioEngine_DeviceFormat, 0xF19F064D, 0x082C, 0x4E27, 0xBC, 0x73, 0x68, 0x82, 0xA1, 0xBB, 0x8E,
                   0x4C, 0);
DEFINE_PROPERTYKEY(PKEY_AudioEngine_OEMFormat, 0xE4870E26, 0x3CC5, 0x4CD2, 0xBA, 0x46, 0xCA, 0x0A, 0x9A, 0x70, 0xED,
                   0x04, 3);

DECLARE_INTERFACE_IID_(IMMNotificationClient, IUnknown, "7991EEC9-7E89-4D85-8390-6C703CEC60C0") {
  STDMETHOD(OnDeviceStateChanged)(LPCWSTR pwstrDeviceId, DWORD dwNewState) PURE;
  STDMETHOD(OnDeviceAdded)(LPCWSTR pwstrDeviceId) PURE;
  STDMETHOD(OnDeviceRemoved)(LPCWSTR pwstrDeviceId) PURE;
  STDMETHOD(OnDefaultDeviceChanged)(EDataFlow flow, ERole role, LPCWSTR pwstrDefaultDeviceId) PURE;
  STDMETHOD(OnPropertyValueChanged)(LPCWSTR pwstrDeviceId, const PROPERTYKEY key) PURE;

 protected:
  // Protected and not virtual: deleting through the interface pointer does not compile, so an
  // object's life is ended by Release alone. The other interfaces here do the same.
  ~IMMNotificationClient() = default;
};

DECLARE_INTERFACE_IID_(IMMDevice, IUnknown, "D666063F-1587-4E43-81F1-B948E807363F") {
  STDMETHOD(Activate)(REFIID iid, DWORD dwClsCtx, PROPVARIANT * pActivationParams, void** ppInterface) PURE;
  STDMETHOD(OpenPropertyStore)(DWORD stgmAccess, IPropertyStore * *ppProperties) PURE;
  STDMETHOD(GetId)(LPWSTR * ppstrId) PURE;
  STDMETHOD(GetState)(DWORD * pdwState) PURE;

 protected:
  ~IMMDevice() = default;
};

DECLARE_INTERFACE_IID_(IMMDeviceCollection, IUnknown, "0BD7A1BE-7A1A-44DB-8397-CC5392387B5E") {
  STDMETHOD(GetCount)(UINT * pcDevices) PURE;
  STDMETHOD(Item)(UINT nDevice, IMMDevice * *ppDevice) PURE;

 protected:
  ~IMMDeviceCollection() = default;
};

DECLARE_INTERFACE_IID_(IMMEndpoint, IUnknown, "1BE09788-6894-4089-8586-9A2A6C265AC5") {
  STDMETHOD(GetDataFlow)(EDataFlow * pDataFlow) PURE;

 protected:
  ~IMMEndpoint() = default;
};

// Unregistering takes the same client pointer that was registered, so the caller has to keep it
// until then.
DECLARE_INTERFACE_IID_(IMMDeviceEnumerator, IUnknown, "A95664D2-9614-4F35-A746-DE8DB63617E6") {
  STDMETHOD(EnumAudioEndpoints)(EDataFlow dataFlow, DWORD dwStateMask, IMMDeviceCollection * *ppDevices) PURE;
  STDMETHOD(GetDefaultAudioEndpoint)(EDataFlow dataFlow, ERole role, IMMDevice * *ppEndpoint) PURE;
  STDMETHOD(GetDevice)(LPCWSTR pwstrId, IMMDevice * *ppDevice) PURE;
  STDMETHOD(RegisterEndpointNotificationCallback)(IMMNotificationClient * pClient) PURE;
  STDMETHOD(UnregisterEndpointNotificationCallback)(IMMNotificationClient * pClient) PURE;

 protected:
  ~IMMDeviceEnumerator() = default;
};

class MMDeviceEnumerator;
// Ties the class identifier to the type for __uuidof. It must stay the same as
// CLSID_MMDeviceEnumerator below, or the two ways of naming the class would part.
QMV_DEFINE_UUIDOF(MMDeviceEnumerator, "BCDE0395-E52F-467C-8E3D-C4579291692E")

DEFINE_GUID(CLSID_MMDeviceEnumerator, 0xBCDE0395, 0xE52F, 0x467C, 0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E);
// The interface identifiers repeat the strings given in the declarations above in binary form, so
// a change to one needs the other. The fourth group of the string becomes the first two bytes of
// the tail: "A746" is 0xA7, 0x46.
DEFINE_GUID(IID_IMMDeviceEnumerator, 0xA95664D2, 0x9614, 0x4F35, 0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6);
DEFINE_GUID(IID_IMMDevice, 0xD666063F, 0x1587, 0x4E43, 0x81, 0xF1, 0xB9, 0x48, 0xE8, 0x07, 0x36, 0x3F);
DEFINE_GUID(IID_IMMDeviceCollection, 0x0BD7A1BE, 0x7A1A, 0x44DB, 0x83, 0x97, 0xCC, 0x53, 0x92, 0x38, 0x7B, 0x5E);
DEFINE_GUID(IID_IMMEndpoint, 0x1BE09788, 0x6894, 0x4089, 0x85, 0x86, 0x9A, 0x2A, 0x6C, 0x26, 0x5A, 0xC5);
DEFINE_GUID(IID_IMMNotificationClient, 0x7991EEC9, 0x7E89, 0x4D85, 0x83, 0x90, 0x6C, 0x70, 0x3C, 0xEC, 0x60, 0xC0);
