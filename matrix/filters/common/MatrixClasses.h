// The six matrix filter classes: class identifiers, registered names and the
// set-up records (pins and media types) each library hands to its class
// factory template. Every class registers with MERIT_DO_NOT_USE so automatic
// graph building never picks one; the player creates them by class identifier.
//
// A library's template table then reads, for example:
//
//   CFactoryTemplate g_Templates[] = {{kQuorMatrixFlacName, &CLSID_QuorMatrixFlac,
//                                      QuorMatrixFlacSource::CreateInstance, nullptr,
//                                      &sudQuorMatrixFlac}};
//   int g_cTemplates = 1;
#pragma once

#include "platform/base/guid.h"
#include "platform/dshow/baseclasses/setup.h"

DEFINE_GUID(CLSID_QuorMatrixAlac, 0x25A046C8, 0x0D74, 0x45DC, 0xA1, 0xE1, 0x8D, 0x4B, 0x61, 0x73, 0x0A, 0x29);
DEFINE_GUID(CLSID_QuorMatrixFlac, 0x4E01D16A, 0x59D2, 0x44F1, 0xA5, 0xD2, 0x9A, 0x1C, 0x32, 0x4B, 0x0C, 0x8A);
DEFINE_GUID(CLSID_QuorMatrixWav, 0x8AE7BA54, 0xD8B5, 0x42E1, 0x8C, 0xD7, 0x47, 0xF2, 0x86, 0x56, 0x3A, 0x19);
DEFINE_GUID(CLSID_QuorMatrixTransform, 0x7D2B72A2, 0xE1C7, 0x4A27, 0xB7, 0x40, 0x73, 0xEA, 0x52, 0x91, 0x90, 0x43);
DEFINE_GUID(CLSID_QuorMatrixRenderer, 0xB0534192, 0x19D4, 0x47B9, 0xAF, 0x6B, 0x9E, 0x91, 0x43, 0xE4, 0x8D, 0x67);
DEFINE_GUID(CLSID_QuorMatrixAc3Renderer, 0x71B693E4, 0x993A, 0x46DB, 0x95, 0x8D, 0x44, 0x51, 0x08, 0x92, 0xA1, 0x37);

// Registered and displayed filter names.
inline constexpr const wchar_t* kQuorMatrixAlacName = L"Quor-Matrix ALAC";
inline constexpr const wchar_t* kQuorMatrixFlacName = L"Quor-Matrix FLAC";
inline constexpr const wchar_t* kQuorMatrixWavName = L"Quor-Matrix WAV";
inline constexpr const wchar_t* kQuorMatrixTransformName = L"Quor-Matrix PCM Transform";
inline constexpr const wchar_t* kQuorMatrixRendererName = L"Quor-Matrix Renderer";
inline constexpr const wchar_t* kQuorMatrixAc3RendererName = L"Quor-Matrix AC3 Renderer";

// The transform filter's object name (what QueryFilterInfo shows before a
// graph renames it).
inline constexpr const wchar_t* kQuorMatrixTransformObjectName = L"Quor-Matrix Decoder";

// Every matrix class registers with this merit (MERIT_DO_NOT_USE).
inline constexpr DWORD kQuorMatrixMerit = 0x200000;

extern const AMOVIESETUP_FILTER sudQuorMatrixAlac;
extern const AMOVIESETUP_FILTER sudQuorMatrixFlac;
extern const AMOVIESETUP_FILTER sudQuorMatrixWav;
extern const AMOVIESETUP_FILTER sudQuorMatrixTransform;
extern const AMOVIESETUP_FILTER sudQuorMatrixRenderer;
extern const AMOVIESETUP_FILTER sudQuorMatrixAc3Renderer;
