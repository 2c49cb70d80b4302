// The audio outputs the settings programs list: active render endpoints with
// their names, and the exclusive-format probes that decide which endpoints
// may carry a Dolby Digital bitstream or a DoP carrier.
#pragma once

#include <string>
#include <vector>

#include "platform/audio/mmdeviceapi.h"
#include "platform/com/atlbase.h"

namespace qmv::settings {

struct RenderEndpoint {
  std::wstring id;
  std::wstring name;  // empty when the endpoint has no readable friendly name
  CComPtr<IMMDevice> device;
};

// Active render endpoints in enumeration order; endpoints whose id cannot be
// read are left out. False when the enumerator cannot be made or the
// endpoints cannot be enumerated or counted.
bool ListRenderEndpoints(std::vector<RenderEndpoint>* endpoints);
// The id of the default console render endpoint; empty when there is none.
std::wstring DefaultRenderEndpointId();

// Exclusive IEC 61937 Dolby Digital, 2 channels at 48 kHz: true only for an
// exact S_OK (not a closest match).
bool AcceptsDolbyDigitalBitstream(IMMDevice* device);
// Exclusive PCM at 176.4 kHz with 24 valid bits, in a 24-bit container and,
// failing that, in a 32-bit one: the carrier of DSD over PCM.
bool SupportsDoPCarrier(const std::wstring& endpointId);

}  // namespace qmv::settings
