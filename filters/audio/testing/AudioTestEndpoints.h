// Virtual endpoints and sample material for the audio chain's tests.
#pragma once

#include <string>
#include <vector>

#include "filters/audio/testing/AudioTestFilters.h"
#include "platform/audio/VirtualEndpoints.h"

namespace qmv::audiotest {

// Makes `text` this process's endpoint description and loads it.
void UseAudioEndpoints(const std::string& text);
// Gives the player's profile operations an empty INI store of their own, so
// that what one test stored does not reach the next.
void UseFreshProfile();
// What an endpoint has played (empty when it has played nothing).
platform::audio::VirtualRecording Recording(const std::wstring& id);

// `data` in samples of `frames` frames each, timed from 0 without gaps.
std::vector<ScriptedSample> Chunks(const std::vector<BYTE>& data, const WAVEFORMATEX& format, int frames);
// A sine of `hz` at `amplitude` on every channel, interleaved 32-bit float.
std::vector<float> Sine(double hz, int rate, int channels, int frames, double amplitude);
std::vector<BYTE> AsBytes(const std::vector<float>& samples);
std::vector<float> AsFloats(const std::vector<BYTE>& bytes);

}  // namespace qmv::audiotest
