/*
 * Turns a snapshot of player values into the one-line status text, and applies the rules for
 * temporary messages. StatusLineText decides first between a posted message and the load state's
 * text; for loaded media it goes on to LoadedStatusText, which starts with the graph state and
 * appends bracketed groups for video, audio, languages and A-B marks. The text functions keep no
 * state between calls. StatusMessages does: its message and its reveal flag change together, and
 * its return values tell the caller when hidden controls need a refresh.
 */
#include "playback/StatusLine.h"

#include <cwchar>

namespace playback {

namespace {

// Every bracketed group starts with an em quad and '['.
constexpr wchar_t kGroupStart[] = L"\u2001[";

// A format with one conversion ignores the surplus b, so the same helper serves "%.2f fps" and the
// two-number form.
std::wstring Format(const wchar_t* format, double a, double b = 0) {
  wchar_t buffer[64];
  std::swprintf(buffer, 64, format, a, b);
  return buffer;
}

void AppendGroup(std::wstring& text, const std::wstring& inner) {
  text += kGroupStart;
  text += inner;
  text += L']';
}

std::wstring StateText(const StatusLineInputs& in) {
  if (in.networkBufferingPercent > 0) {
    wchar_t buffer[64];
    std::swprintf(buffer, 64, L"Buffering... (%d%%)", in.networkBufferingPercent);
    return buffer;
  }
  // Multiplied before dividing, or the integer quotient would be 0 until the end: 300 of 1200
  // gives 25. Once available reaches the total, the graph state shows instead.
  if (in.openProgressTotal > 0 && in.openProgressAvailable < in.openProgressTotal) {
    wchar_t buffer[64];
    std::swprintf(buffer, 64, L"Buffering... (%d%%)",
                  static_cast<int>(in.openProgressAvailable * 100 / in.openProgressTotal));
    return buffer;
  }
  std::wstring text;
  // Stepping is tested first, so a graph that reports running during a step still reads "Paused".
  // An unknown state, -1, leaves the text empty.
  if (in.frameStepping || in.graphState == 1)
    text = L"Paused";
  else if (in.graphState == 0)
    text = L"Stopped";
  else if (in.graphState == 2)
    text = L"Playing";
  if (in.hardwareDecoding && (text == L"Playing" || text == L"Paused")) text += L" [H/W]";
  return text;
}

std::wstring AudioText(const StatusLineInputs& in) {
  static const wchar_t* const kCdModes[] = {L"Stereo",         L"SQ 4.0",    L"QS 4.0",
                                            L"Dolby Surround", L"Pro Logic", L"Pro Logic II"};
  // Modes count from 1 and the table from 0: mode 4 reads entry 3, "Dolby Surround".
  if (in.audioCdMatrixMode >= 1 && in.audioCdMatrixMode <= 6)
    return std::wstring(in.ac3Renderer ? L"AC-3 " : L"PCM ") + kCdModes[in.audioCdMatrixMode - 1];
  return in.matrixRouteLabel.empty() ? in.audioCodec : in.matrixRouteLabel;
}

}  // namespace

std::wstring ABMarkText(int64_t time, bool withHours) {
  // Half a second is added before the cut: 14999999 gives 1 second, 15000000 gives 2.
  const int64_t seconds = (time + 5000000) / 10000000;
  wchar_t buffer[32];
  if (withHours)
    std::swprintf(buffer, 32, L"%02d:%02d:%02d", static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                  static_cast<int>(seconds % 60));
  else
    std::swprintf(buffer, 32, L"%02d:%02d", static_cast<int>(seconds / 60), static_cast<int>(seconds % 60));
  return buffer;
}

std::wstring LoadedStatusText(const StatusLineInputs& in) {
  std::wstring text = StateText(in);

  // Video information and frame rate.
  std::wstring video;
  auto join = [&video](const std::wstring& part) {
    if (part.empty()) return;
    if (!video.empty()) video += L' ';
    video += part;
  };
  if (in.showVideoInfo) {
    join(in.videoInfo1);
    join(in.videoInfo2);
  }
  if (in.showFps) {
    if (in.rate != 1.0)
      join(in.presenterFrameRate > 0 ? Format(L"%.2f fps (%.2fx)", in.presenterFrameRate, in.rate)
                                     : Format(L"%.2fx", in.rate));
    else if (in.presenterFrameRate > 0)
      join(Format(L"%.2f fps", in.presenterFrameRate));
  }
  if (!video.empty()) AppendGroup(text, video);

  // Audio format, or the matrix route the sound takes.
  bool audioGroup = false;
  if (in.showAudioFormat) {
    std::wstring audio = AudioText(in);
    if (in.showLang && !in.audioLanguage.empty()) {
      if (!audio.empty()) audio += L' ';
      audio += in.audioLanguage;
    }
    if (!audio.empty()) {
      AppendGroup(text, audio);
      audioGroup = true;
    }
  }

  // Languages not shown with the audio format.
  if (in.showLang) {
    // With an audio group the audio language already stands in it, so the subtitle language gets a
    // group of its own.
    if (audioGroup || in.audioLanguage.empty()) {
      if (!in.subtitleLanguage.empty()) AppendGroup(text, L"SUB: " + in.subtitleLanguage);
    } else {
      std::wstring languages = L"AUD: " + in.audioLanguage;
      if (!in.subtitleLanguage.empty()) languages += L", SUB: " + in.subtitleLanguage;
      AppendGroup(text, languages);
    }
  }

  if (in.showABMarks && (in.positionA != 0 || in.positionB != 0)) {
    const int64_t b = in.positionB != 0 ? in.positionB : in.duration;
    // A mark that rounds to an hour or more shows hours for both.
    const bool hours = in.positionA > 35994999999LL || b > 35994999999LL;
    // 35994999999 rounds to 3599 seconds, "59:59"; one unit more rounds to 3600 and needs the
    // hours field.
    text += L"\u2001[A-B " + ABMarkText(in.positionA, hours) + L" > " + ABMarkText(b, hours) + L"]";
  }

  if (in.recovery) text += L"  [Quor-Tessaroute recovery mode]";
  return text;
}

std::wstring StatusLineText(const StatusLineInputs& in, const StatusMessage& message) {
  const MediaLoadState state = in.loadState;
  if (!message.text.empty()) {
    if (state == MediaLoadState::Loaded || (message.held && state != MediaLoadState::Closing)) return message.text;
  }
  switch (state) {
    case MediaLoadState::Loading:
      return L"Opening...";
    case MediaLoadState::Loaded:
      return LoadedStatusText(in);
    case MediaLoadState::Closing:
      return L"Closing...";
    default:
      return in.errorText;
  }
}

bool StatusMessages::Show(const std::wstring& text, bool reveal, bool hold, bool revealAllowed) {
  bool refresh = false;
  // The other branch needs a held message, a reveal still on and a new message that does not
  // reveal.
  if (!m_message.held || reveal || !m_revealed) {
    m_message.text = text;
    m_message.held = reveal && hold;
  } else {
    // A plain message replaces a held one that revealed the controls: the
    // reveal ends with it.
    m_revealed = false;
    refresh = true;
    m_message.text = text;
    m_message.held = false;
  }
  if (!m_message.text.empty() && reveal && revealAllowed && !m_revealed) {
    m_revealed = true;
    refresh = true;
  }
  return refresh;
}

bool StatusMessages::Expire(bool wasRevealing) {
  // The text goes in either case; a refresh is due just when this message revealed the controls
  // and that reveal has not ended yet.
  m_message = StatusMessage{};
  if (wasRevealing && m_revealed) {
    m_revealed = false;
    return true;
  }
  return false;
}

}  // namespace playback
