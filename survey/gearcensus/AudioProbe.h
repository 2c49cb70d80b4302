// The audio section: one render endpoint (named, or the default), its name
// and form factor, the hardware behind it found up the device tree, and its
// shared mix format.
#pragma once

#include <string>

#include "platform/audio/mmdeviceapi.h"
#include "survey/gearcensus/SurveyDocument.h"

namespace gearcensus {

// The endpoint property when it is a string; otherwise empty.
std::wstring ReadEndpointStringProperty(IMMDevice* device, REFPROPERTYKEY property);
// The instance id of the adapter the endpoint's topology connects to, else
// the endpoint's own.
std::wstring EndpointDeviceInstanceId(IMMDeviceEnumerator* enumerator, IMMDevice* endpoint);
// Writes transport, driver details and hardware identity into `audio`.
void DetectEndpointTransport(IMMDeviceEnumerator* enumerator, IMMDevice* endpoint, long formFactor, Document& audio);

Document ProbeAudioEndpoint(const std::wstring& endpointId);

}  // namespace gearcensus
