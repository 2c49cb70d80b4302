/*
 * Builds the constant registration records for the six filter classes, linked purely by address: a
 * filter record points at its pin array, and each pin entry points at an array of media types. The
 * three source classes share one pin array, since they register the same single float output. The
 * arrays carry no length of their own, so each count written beside a pointer must match the array
 * it describes.
 */
#include "matrix/filters/common/MatrixClasses.h"

#include "platform/dshow/uuids.h"

namespace {

// The set-up structure wants a writable string pointer, while the names are literals; the cast
// only satisfies the type, and nothing may write through the result.
LPWSTR PinName(const wchar_t* name) { return const_cast<LPWSTR>(name); }

const AMOVIESETUP_MEDIATYPE kFloatTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_IEEE_FLOAT}};
const AMOVIESETUP_MEDIATYPE kStereoInputTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM},
                                                   {&MEDIATYPE_Audio, &MEDIASUBTYPE_IEEE_FLOAT}};

// Pins: name, rendered, output, zero, many, connects-to filter, connects-to pin, types.
const AMOVIESETUP_PIN kSourcePins[] = {
    {PinName(L"5.1 Float PCM"), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kFloatTypes}};
// The input entry states 2 types to cover both rows of kStereoInputTypes, and the output entry
// states 1.
const AMOVIESETUP_PIN kTransformPins[] = {
    {PinName(L"Stereo PCM Input"), FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 2, kStereoInputTypes},
    {PinName(L"5.1 Float PCM Output"), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kFloatTypes}};
const AMOVIESETUP_PIN kRendererPins[] = {
    {PinName(L"PCM"), TRUE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kFloatTypes}};
const AMOVIESETUP_PIN kAc3RendererPins[] = {
    {PinName(L"PCM 5.1"), TRUE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kFloatTypes}};

}  // namespace

const AMOVIESETUP_FILTER sudQuorMatrixAlac = {&CLSID_QuorMatrixAlac, kQuorMatrixAlacName, kQuorMatrixMerit, 1,
                                              kSourcePins};
const AMOVIESETUP_FILTER sudQuorMatrixFlac = {&CLSID_QuorMatrixFlac, kQuorMatrixFlacName, kQuorMatrixMerit, 1,
                                              kSourcePins};
const AMOVIESETUP_FILTER sudQuorMatrixWav = {&CLSID_QuorMatrixWav, kQuorMatrixWavName, kQuorMatrixMerit, 1,
                                             kSourcePins};
// The only record with 2 pins; adding a row to kTransformPins means raising this count too.
const AMOVIESETUP_FILTER sudQuorMatrixTransform = {&CLSID_QuorMatrixTransform, kQuorMatrixTransformName,
                                                   kQuorMatrixMerit, 2, kTransformPins};
const AMOVIESETUP_FILTER sudQuorMatrixRenderer = {&CLSID_QuorMatrixRenderer, kQuorMatrixRendererName, kQuorMatrixMerit,
                                                  1, kRendererPins};
const AMOVIESETUP_FILTER sudQuorMatrixAc3Renderer = {&CLSID_QuorMatrixAc3Renderer, kQuorMatrixAc3RendererName,
                                                     kQuorMatrixMerit, 1, kAc3RendererPins};
