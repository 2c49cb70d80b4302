// A device's hardware identity (from its Plug and Play hardware ids), its
// driver details, and the names too generic to say which device it is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/devices/cfgmgr32.h"
#include "survey/gearcensus/SurveyDocument.h"

namespace gearcensus {

enum class DeviceKind { Audio, Graphics };

// A string property of the node; empty on any failure or over 16384 bytes.
std::wstring ReadDevNodeString(DEVINST devNode, const DEVPROPKEY& property);
// Sets driverDeviceName, driverProvider and driverVersion of `target`.
void ReadDriverDetails(DEVINST devNode, Document& target);

// True when `token` is exactly `start` + `digits` long and upper-case hex
// from `start` on.
bool ParseHexField(std::string_view token, size_t start, size_t digits, uint32_t* value);
// {hardwareBus, then the numbers in the order of the id's tokens}, or null.
Document ParseHardwareId(std::string_view text);
// The identity of the node's hardware id with the most fields, or null.
Document BestHardwareIdentity(DEVINST devNode);
void CopyDeviceIdentity(Document& target, const Document& identity);

std::string NormaliseDeviceName(std::string_view text, bool stripNumberPrefix);
bool IsGenericDeviceName(const Document& value, DeviceKind kind);
// A section whose model is generic loses its hardware numbers.
void ClearIdentityIfGeneric(Document& section, DeviceKind kind);

}  // namespace gearcensus
