/*
 * Moves the capture panel's values between CaptureSettings and the profile. Loading starts from a
 * default-constructed record, whose numbers serve as defaults for missing entries. Saving is
 * split: the buffer counts have a function of their own and are not touched by
 * SaveCaptureSettingsValues. Tuner channels sit in one subsection per device name.
 */
#include "capture/CaptureSettings.h"

#include <algorithm>

#include "app/AppProfile.h"

namespace {

constexpr wchar_t kSection[] = L"Capture";

CString ChannelSection(const CString& displayName) { return CString(kSection) + L"\\" + displayName; }

}  // namespace

CaptureSettings LoadCaptureSettingsValues() {
  CaptureSettings s;
  // With nothing stored, the struct's initial 50 stands.
  s.videoBuffers = AppGetProfileInt(kSection, L"VidBuffers", s.videoBuffers);
  s.audioBuffers = AppGetProfileInt(kSection, L"AudBuffers", s.audioBuffers);
  // Any stored number but 0 counts as true.
  s.recordVideo = AppGetProfileInt(kSection, L"VidOutput", 1) != 0;
  s.recordAudio = AppGetProfileInt(kSection, L"AudOutput", 1) != 0;
  // Kept as a number because the third state, 2, would be lost in a bool.
  s.videoPreview = AppGetProfileInt(kSection, L"VidPreview", s.videoPreview);
  s.audioPreview = AppGetProfileInt(kSection, L"AudPreview", s.audioPreview);
  s.fileFormat = AppGetProfileInt(kSection, L"FileFormat", s.fileFormat);
  // An empty name has no folder, so SettleCaptureFileName replaces it with the default pattern.
  s.fileName = AppGetProfileString(kSection, L"FileName", L"");
  s.separateAudio = AppGetProfileInt(kSection, L"SepAudio", 1) != 0;
  return s;
}

void SaveCaptureSettingsValues(const CaptureSettings& s) {
  AppWriteProfileInt(kSection, L"VidOutput", s.recordVideo ? 1 : 0);
  AppWriteProfileInt(kSection, L"AudOutput", s.recordAudio ? 1 : 0);
  AppWriteProfileInt(kSection, L"VidPreview", s.videoPreview);
  AppWriteProfileInt(kSection, L"AudPreview", s.audioPreview);
  AppWriteProfileInt(kSection, L"FileFormat", s.fileFormat);
  AppWriteProfileString(kSection, L"FileName", s.fileName);
  AppWriteProfileInt(kSection, L"SepAudio", s.separateAudio ? 1 : 0);
}

void SaveCaptureBufferCounts(int videoBuffers, int audioBuffers) {
  AppWriteProfileInt(kSection, L"VidBuffers", std::max(0, videoBuffers));
  AppWriteProfileInt(kSection, L"AudBuffers", std::max(0, audioBuffers));
}

int LoadCaptureChannel(const CString& displayName) {
  return AppGetProfileInt(ChannelSection(displayName), L"Channel", -1);
}

void SaveCaptureChannel(const CString& displayName, int channel) {
  AppWriteProfileInt(ChannelSection(displayName), L"Channel", channel);
}
