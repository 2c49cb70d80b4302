// The digital TV filters of the platform, built in as Windows ships them:
// "Microsoft Network Provider" in KSCATEGORY_BDA_NETWORK_PROVIDER, one tuner
// per DVB adapter in KSCATEGORY_BDA_NETWORK_TUNER and its capture filter in
// KSCATEGORY_BDA_RECEIVER_COMPONENT (DvbAdapter.h says which adapters), the
// MPEG-2 Demultiplexer (CLSID_MPEG2Demultiplexer), and the section services
// "MPEG-2 Sections and Tables" (CLSID_Mpeg2Data) and "BDA MPEG2 Transport
// Information Filter" (CLSID_BDA_TIF) in KSCATEGORY_BDA_TRANSPORT_INFORMATION.
//
// The demultiplexer's section output tells the section services which PID a
// section came from in the sample's type-specific flags (IMediaSample2).
#pragma once

#include "platform/bda/bdaiface.h"

namespace qmv::platform::bda {

// Registers the classes and device categories above. Loading the library
// does it too; a program that would otherwise not link the library calls it.
void RegisterBdaFilters();

// The demultiplexer's section samples: type-specific flags = the PID.
constexpr DWORD kSectionPidMask = 0x1FFF;

}  // namespace qmv::platform::bda
