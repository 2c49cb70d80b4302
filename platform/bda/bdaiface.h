// Digital TV reception in DirectShow: the device categories, media types and
// control interfaces of the Broadcast Driver Architecture filters (network
// provider, tuner, receiver), and the MPEG-2 demultiplexer's PID mapping.
// Declarations only; the filters are in this folder (bda.h).
#pragma once

#include "platform/dshow/strmif.h"

// Device categories the system device enumerator lists.
DEFINE_GUID(KSCATEGORY_BDA_NETWORK_PROVIDER, 0x71985F4B, 0x1CA1, 0x11D3, 0x9C, 0xC8, 0x00, 0xC0, 0x4F, 0x79, 0x71,
            0xE0);
// Differs from the network provider category only in the last byte of its first field, 48 against
// 4B, and KSDATAFORMAT_TYPE_BDA_ANTENNA (41) and IBDA_FrequencyFilter (47) share the rest too.
// Compare whole GUIDs when editing, since one wrong digit can name another valid item.
DEFINE_GUID(KSCATEGORY_BDA_NETWORK_TUNER, 0x71985F48, 0x1CA1, 0x11D3, 0x9C, 0xC8, 0x00, 0xC0, 0x4F, 0x79, 0x71, 0xE0);
DEFINE_GUID(KSCATEGORY_BDA_RECEIVER_COMPONENT, 0xFD0A5AF4, 0xB41D, 0x11D2, 0x9C, 0x95, 0x00, 0xC0, 0x4F, 0x79, 0x71,
            0xE0);
DEFINE_GUID(KSCATEGORY_BDA_TRANSPORT_INFORMATION, 0xA2E3074F, 0x6C3D, 0x11D3, 0xB6, 0x53, 0x00, 0xC0, 0x4F, 0x79, 0x49,
            0x8E);

// Filters.
DEFINE_GUID(CLSID_NetworkProvider, 0xB2F3A67C, 0x29DA, 0x4C78, 0x88, 0x31, 0x09, 0x1E, 0xD5, 0x09, 0xA4, 0x75);
DEFINE_GUID(CLSID_MPEG2Demultiplexer, 0xAFB6C280, 0x2C41, 0x11D3, 0x8A, 0x60, 0x00, 0x00, 0xF8, 0x1E, 0x0E, 0x4A);
DEFINE_GUID(CLSID_Mpeg2Data, 0xC666E115, 0xBB62, 0x4027, 0xA1, 0x13, 0x82, 0xD6, 0x43, 0xFE, 0x2D, 0x99);
DEFINE_GUID(CLSID_BDA_TIF, 0xFC772AB0, 0x0C7F, 0x11D3, 0x8F, 0xF2, 0x00, 0xA0, 0xC9, 0x22, 0x4C, 0xF4);
// The platform's own tuner and capture filters, one class for every adapter
// (the moniker's property bag names the adapter).
DEFINE_GUID(CLSID_QmvBdaTuner, 0x5C0B7A11, 0x41D3, 0x4E0B, 0x9A, 0x27, 0x1F, 0x3D, 0x6E, 0x51, 0x0A, 0x01);
// Same as CLSID_QmvBdaTuner except for the final byte, 02 instead of 01, so a comparison that
// stops before the last byte would take one filter for the other.
DEFINE_GUID(CLSID_QmvBdaCapture, 0x5C0B7A11, 0x41D3, 0x4E0B, 0x9A, 0x27, 0x1F, 0x3D, 0x6E, 0x51, 0x0A, 0x02);

// Media types of the reception graph.
DEFINE_GUID(KSDATAFORMAT_TYPE_BDA_ANTENNA, 0x71985F41, 0x1CA1, 0x11D3, 0x9C, 0xC8, 0x00, 0xC0, 0x4F, 0x79, 0x71, 0xE0);
DEFINE_GUID(KSDATAFORMAT_SUBTYPE_BDA_MPEG2_TRANSPORT, 0xF4AEB342, 0x0329, 0x4FDD, 0xA8, 0xFD, 0x4A, 0xFF, 0x49, 0x26,
            0xC9, 0x78);
// This is a major type. MPEG2DATA, DVB_SI and ATSC_SI below are subtypes that go with it, so a
// pin's type has to match on both levels.
DEFINE_GUID(MEDIATYPE_MPEG2_SECTIONS, 0x455F176C, 0x4B06, 0x47CE, 0x9A, 0xEF, 0x8C, 0xAE, 0xF7, 0x3D, 0xF7, 0xB5);
DEFINE_GUID(MEDIASUBTYPE_MPEG2DATA, 0xC892E55B, 0x252D, 0x42B5, 0xA3, 0x16, 0xD9, 0x97, 0xE7, 0xA5, 0xD9, 0x95);
DEFINE_GUID(MEDIASUBTYPE_DVB_SI, 0xE9DD31A3, 0x221D, 0x4ADB, 0x85, 0x32, 0x9A, 0xF3, 0x09, 0xC1, 0xA4, 0x08);
DEFINE_GUID(MEDIASUBTYPE_ATSC_SI, 0xB3C7397C, 0xD303, 0x414D, 0xB3, 0x3C, 0x4E, 0xD2, 0xC9, 0xD2, 0x97, 0x33);
DEFINE_GUID(MEDIASUBTYPE_DOLBY_DDPLUS, 0xA7FB87AF, 0x2D02, 0x42FB, 0xA4, 0xD4, 0x05, 0xCD, 0x93, 0x84, 0x3B, 0xDD);
DEFINE_GUID(MEDIASUBTYPE_DVB_SUBTITLES, 0x34FFCBC3, 0xD5B3, 0x4171, 0x90, 0x02, 0xD4, 0xC6, 0x03, 0x01, 0x69, 0x7F);

// What a demultiplexer output pin delivers of a mapped PID.
typedef enum {
  MEDIA_TRANSPORT_PACKET = 0,   // whole 188-byte packets
  MEDIA_ELEMENTARY_STREAM = 1,  // PES payloads, one sample per PES packet, time-stamped from its PTS
  MEDIA_MPEG2_PSI = 2,          // whole sections, one per sample
  MEDIA_TRANSPORT_PAYLOAD = 3   // the packets' payload bytes
} MEDIA_SAMPLE_CONTENT;

// One entry of a pin's mapping, as the enumerator below returns it. A PID has 13 bits in an MPEG-2
// transport stream, so ulPID ranges from 0 to 0x1FFF although the field is wider.
typedef struct {
  ULONG ulPID;
  MEDIA_SAMPLE_CONTENT MediaSampleContent;
} PID_MAP;

// Follows the usual COM enumerator pattern: pPIDMap must have room for cRequest entries, and
// pcReceived tells how many were filled. With three PIDs mapped and cRequest 2, the first Next
// yields two entries and the second yields one.
DECLARE_INTERFACE_IID_(IEnumPIDMap, IUnknown, "AFB6C2A2-2C41-11D3-8A60-0000F81E0E4A") {
  STDMETHOD(Next)(ULONG cRequest, PID_MAP * pPIDMap, ULONG * pcReceived) PURE;
  STDMETHOD(Skip)(ULONG cRecords) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumPIDMap * *ppIEnumPIDMap) PURE;

 protected:
  // Protected, so code holding an interface pointer cannot delete the object and has to call
  // Release. It is deliberately not virtual: a virtual destructor would add to the vtable and
  // break the binary layout that COM callers expect. The other interfaces here do the same.
  ~IEnumPIDMap() = default;
};

DECLARE_INTERFACE_IID_(IMPEG2PIDMap, IUnknown, "AFB6C2A1-2C41-11D3-8A60-0000F81E0E4A") {
  // culPID counts the entries of the pulPID array, and one content kind applies to the whole call.
  // Mapping 0x100 and 0x101 as elementary streams takes one call with culPID 2; adding PID 0 as
  // sections takes a second call.
  STDMETHOD(MapPID)(ULONG culPID, ULONG * pulPID, MEDIA_SAMPLE_CONTENT MediaSampleContent) PURE;
  STDMETHOD(UnmapPID)(ULONG culPID, ULONG * pulPID) PURE;
  STDMETHOD(EnumPIDMap)(IEnumPIDMap * *pIEnumPIDMap) PURE;

 protected:
  ~IMPEG2PIDMap() = default;
};

DECLARE_INTERFACE_IID_(IMpeg2Demultiplexer, IUnknown, "436EEE9C-264F-4242-90E1-4E330C107512") {
  // The pin name is the key by which the two methods below find the pin again, so a caller has to
  // keep it. The pin comes back as a counted reference that the caller releases.
  STDMETHOD(CreateOutputPin)(AM_MEDIA_TYPE * pMediaType, LPWSTR pszPinName, IPin * *ppIPin) PURE;
  STDMETHOD(SetOutputPinMediaType)(LPWSTR pszPinName, AM_MEDIA_TYPE * pMediaType) PURE;
  STDMETHOD(DeleteOutputPin)(LPWSTR pszPinName) PURE;

 protected:
  ~IMpeg2Demultiplexer() = default;
};

// ---------------------------------------------------------------- BDA control

typedef enum { BDA_CHANGES_COMPLETE = 0, BDA_CHANGES_PENDING = 1 } BDA_CHANGE_STATE;

// There are two separate "no value" marks, -1 and 0, so a test against zero alone misses
// BDA_POLARISATION_NOT_SET.
typedef enum { BDA_POLARISATION_NOT_SET = -1, BDA_POLARISATION_NOT_DEFINED = 0 } Polarisation;
// This and the next three names are aliases of LONG, not distinct types. The compiler therefore
// accepts a FECMethod pointer where a ModulationType pointer is wanted, and mixed-up arguments go
// unnoticed.
typedef LONG ModulationType;
typedef LONG FECMethod;
typedef LONG BinaryConvolutionCodeRate;
typedef LONG SpectralInversion;

typedef struct {
  ULONG ulBdaNodeType;
  GUID guidFunction;
  GUID guidName;
} BDANODE_DESCRIPTOR;

typedef struct {
  ULONG FromNodeType;
  ULONG FromNodePinType;
  ULONG ToNodeType;
  ULONG ToNodePinType;
} BDA_TEMPLATE_CONNECTION;

DECLARE_INTERFACE_IID_(IBDA_DeviceControl, IUnknown, "FD0A5AF3-B41D-11D2-9C95-00C04F7971E0") {
  STDMETHOD(StartChanges)() PURE;
  STDMETHOD(CheckChanges)() PURE;
  STDMETHOD(CommitChanges)() PURE;
  // The state is written through a ULONG pointer, not a BDA_CHANGE_STATE pointer; compare the
  // result with that enum's values.
  STDMETHOD(GetChangeState)(ULONG * pState) PURE;

 protected:
  ~IBDA_DeviceControl() = default;
};

DECLARE_INTERFACE_IID_(IBDA_Topology, IUnknown, "79B56888-7FEA-4690-B45D-38FD3C7849BE") {
  // The list getters here share one shape: the caller gives the capacity of its array, and the
  // count comes back through the first pointer.
  STDMETHOD(GetNodeTypes)(ULONG * pulcNodeTypes, ULONG ulcNodeTypesMax, ULONG rgulNodeTypes[]) PURE;
  STDMETHOD(GetNodeDescriptors)
  (ULONG * ulcNodeDescriptors, ULONG ulcNodeDescriptorsMax, BDANODE_DESCRIPTOR rgNodeDescriptors[]) PURE;
  STDMETHOD(GetNodeInterfaces)
  (ULONG ulNodeType, ULONG * pulcInterfaces, ULONG ulcInterfacesMax, GUID rgguidInterfaces[]) PURE;
  STDMETHOD(GetPinTypes)(ULONG * pulcPinTypes, ULONG ulcPinTypesMax, ULONG rgulPinTypes[]) PURE;
  STDMETHOD(GetTemplateConnections)
  (ULONG * pulcConnections, ULONG ulcConnectionsMax, BDA_TEMPLATE_CONNECTION rgConnections[]) PURE;
  // Pin types and pin IDs are different numbers. The ID returned here is what DeletePin,
  // SetMediaType, SetMedium, CreateTopology and GetControlNode take.
  STDMETHOD(CreatePin)(ULONG ulPinType, ULONG * pulPinId) PURE;
  STDMETHOD(DeletePin)(ULONG ulPinId) PURE;
  STDMETHOD(SetMediaType)(ULONG ulPinId, AM_MEDIA_TYPE * pMediaType) PURE;
  STDMETHOD(SetMedium)(ULONG ulPinId, REGPINMEDIUM * pMedium) PURE;
  STDMETHOD(CreateTopology)(ULONG ulInputPinId, ULONG ulOutputPinId) PURE;
  // Hands out a plain IUnknown; the caller queries it for a control interface such as
  // IBDA_FrequencyFilter and releases both references.
  STDMETHOD(GetControlNode)(ULONG ulInputPinId, ULONG ulOutputPinId, ULONG ulNodeType, IUnknown * *ppControlNode) PURE;

 protected:
  ~IBDA_Topology() = default;
};

DECLARE_INTERFACE_IID_(IBDA_FrequencyFilter, IUnknown, "71985F47-1CA1-11D3-9CC8-00C04F7971E0") {
  STDMETHOD(put_Autotune)(ULONG ulTransponder) PURE;
  STDMETHOD(get_Autotune)(ULONG * pulTransponder) PURE;
  STDMETHOD(put_Frequency)(ULONG ulFrequency) PURE;
  STDMETHOD(get_Frequency)(ULONG * pulFrequency) PURE;
  STDMETHOD(put_Polarity)(Polarisation Polarity) PURE;
  STDMETHOD(get_Polarity)(Polarisation * pPolarity) PURE;
  STDMETHOD(put_Range)(ULONG ulRange) PURE;
  STDMETHOD(get_Range)(ULONG * pulRange) PURE;
  STDMETHOD(put_Bandwidth)(ULONG ulBandwidth) PURE;
  STDMETHOD(get_Bandwidth)(ULONG * pulBandwidth) PURE;
  // The frequency is counted in units of this multiplier: 506000 with multiplier 1000 means 506
  // MHz. Compute the product in 64 bits, because 11778000 times 1000 is 11,778,000,000 and exceeds
  // a ULONG.
  STDMETHOD(put_FrequencyMultiplier)(ULONG ulMultiplier) PURE;
  STDMETHOD(get_FrequencyMultiplier)(ULONG * pulMultiplier) PURE;

 protected:
  ~IBDA_FrequencyFilter() = default;
};

DECLARE_INTERFACE_IID_(IBDA_SignalStatistics, IUnknown, "1347D106-CF3A-428A-A5CB-AC0D9A2A4338") {
  STDMETHOD(put_SignalStrength)(LONG lDbStrength) PURE;
  STDMETHOD(get_SignalStrength)(LONG * plDbStrength) PURE;
  STDMETHOD(put_SignalQuality)(LONG lPercentQuality) PURE;
  STDMETHOD(get_SignalQuality)(LONG * plPercentQuality) PURE;
  STDMETHOD(put_SignalPresent)(BOOLEAN fPresent) PURE;
  // BOOLEAN is one byte, unlike the four-byte BOOL. Passing a cast BOOL pointer would leave three
  // of its bytes unwritten.
  STDMETHOD(get_SignalPresent)(BOOLEAN * pfPresent) PURE;
  STDMETHOD(put_SignalLocked)(BOOLEAN fLocked) PURE;
  STDMETHOD(get_SignalLocked)(BOOLEAN * pfLocked) PURE;
  STDMETHOD(put_SampleTime)(LONG lmsSampleTime) PURE;
  STDMETHOD(get_SampleTime)(LONG * plmsSampleTime) PURE;

 protected:
  ~IBDA_SignalStatistics() = default;
};

DECLARE_INTERFACE_IID_(IBDA_DigitalDemodulator, IUnknown, "EF30F379-985B-4D10-B640-A79D5E04E1E0") {
  // Setters in this interface take a pointer, like the getters, whereas those of
  // IBDA_FrequencyFilter take values. The caller needs a variable to point to, even for a
  // constant.
  STDMETHOD(put_ModulationType)(ModulationType * pModulationType) PURE;
  STDMETHOD(get_ModulationType)(ModulationType * pModulationType) PURE;
  STDMETHOD(put_InnerFECMethod)(FECMethod * pFECMethod) PURE;
  STDMETHOD(get_InnerFECMethod)(FECMethod * pFECMethod) PURE;
  STDMETHOD(put_InnerFECRate)(BinaryConvolutionCodeRate * pFECRate) PURE;
  STDMETHOD(get_InnerFECRate)(BinaryConvolutionCodeRate * pFECRate) PURE;
  STDMETHOD(put_OuterFECMethod)(FECMethod * pFECMethod) PURE;
  STDMETHOD(get_OuterFECMethod)(FECMethod * pFECMethod) PURE;
  STDMETHOD(put_OuterFECRate)(BinaryConvolutionCodeRate * pFECRate) PURE;
  STDMETHOD(get_OuterFECRate)(BinaryConvolutionCodeRate * pFECRate) PURE;
  STDMETHOD(put_SymbolRate)(ULONG * pSymbolRate) PURE;
  STDMETHOD(get_SymbolRate)(ULONG * pSymbolRate) PURE;
  STDMETHOD(put_SpectralInversion)(SpectralInversion * pSpectralInversion) PURE;
  STDMETHOD(get_SpectralInversion)(SpectralInversion * pSpectralInversion) PURE;

 protected:
  ~IBDA_DigitalDemodulator() = default;
};

DECLARE_INTERFACE_IID_(IBDA_AutoDemodulate, IUnknown, "DDF15B12-BD25-11D2-9CA0-00C04F7971E0") {
  // Takes no argument and has no getter beside it: the call itself is the request, and its HRESULT
  // is the only thing returned.
  STDMETHOD(put_AutoDemodulate)() PURE;

 protected:
  ~IBDA_AutoDemodulate() = default;
};
