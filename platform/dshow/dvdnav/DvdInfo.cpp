// What the navigator tells of the disc and of where it is (IDvdInfo2).
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/dshow/dvdnav/DvdNavLib.h"
#include "platform/dshow/dvdnav/DvdNavigatorImpl.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/text/nls.h"

namespace qmv::platform::dshow {

namespace dn = dvdlib;


namespace {

// Translates one packed audio attribute of the disc into the DirectShow structure. It clears the
// structure first, so a field not set below, such as bQuantization for a format other than LPCM,
// reads 0. The callers have already tested pATR or pass a member of their own output.
void FillAudio(const dn::audio_attr_t& attr, DVD_AudioAttributes* pATR) {
  std::memset(pATR, 0, sizeof *pATR);
  // The mask keeps the mode within 0 to 3 before it becomes an enum value.
  pATR->AppMode = static_cast<DVD_AUDIO_APPMODE>(attr.application_mode & 3);
  switch (attr.audio_format) {
    case 0:
      pATR->AudioFormat = DVD_AudioFormat_AC3;
      break;
    case 2:
      // What quantization means depends on the format: for the two MPEG formats 1 marks the DRC
      // variant, while for LPCM further down it chooses the sample width.
      pATR->AudioFormat = attr.quantization == 1 ? DVD_AudioFormat_MPEG1_DRC : DVD_AudioFormat_MPEG1;
      break;
    case 3:
      pATR->AudioFormat = attr.quantization == 1 ? DVD_AudioFormat_MPEG2_DRC : DVD_AudioFormat_MPEG2;
      break;
    case 4:
      pATR->AudioFormat = DVD_AudioFormat_LPCM;
      break;
    case 6:
      pATR->AudioFormat = DVD_AudioFormat_DTS;
      break;
    case 7:
      pATR->AudioFormat = DVD_AudioFormat_SDDS;
      break;
    // Codes without a case, such as 1 and 5, are reported as Other rather than refused, so the
    // remaining fields are still filled.
    default:
      pATR->AudioFormat = DVD_AudioFormat_Other;
      break;
  }
  // The language code is used only when lang_type is 1; otherwise the language is 0, meaning none
  // given.
  pATR->Language = attr.lang_type == 1 ? DvdLanguageOf(attr.lang_code) : 0;
  pATR->LanguageExtension = static_cast<DVD_AUDIO_LANG_EXT>(attr.code_extension);
  pATR->fHasMultichannelInfo = attr.multichannel_extension ? TRUE : FALSE;
  pATR->dwFrequency = attr.sample_frequency == 1 ? 96000 : 48000;
  // Only LPCM reports a sample width: 0 gives 16 bits, 1 gives 20 and the other values give 24.
  if (pATR->AudioFormat == DVD_AudioFormat_LPCM)
    pATR->bQuantization = static_cast<BYTE>(attr.quantization == 0 ? 16 : attr.quantization == 1 ? 20 : 24);
  // The disc stores the channel count less one, so 1 means stereo and 5 means six channels.
  pATR->bNumberOfChannels = static_cast<BYTE>(attr.channels + 1);
}

// Does for subpictures what FillAudio does for audio: it clears the structure, then maps each
// code, sending unlisted values to the Other constants.
void FillSubpicture(const dn::subp_attr_t& attr, DVD_SubpictureAttributes* pATR) {
  std::memset(pATR, 0, sizeof *pATR);
  pATR->Type = attr.type == 1 ? DVD_SPType_Language : attr.type == 0 ? DVD_SPType_NotSpecified : DVD_SPType_Other;
  pATR->CodingMode = attr.code_mode == 0 ? DVD_SPCoding_RunLength
                     : attr.code_mode == 1 ? DVD_SPCoding_Extended
                                           : DVD_SPCoding_Other;
  // The same condition that yields DVD_SPType_Language above guards the language code, so a stream
  // of another type gets language 0.
  pATR->Language = attr.type == 1 ? DvdLanguageOf(attr.lang_code) : 0;
  pATR->LanguageExtension = static_cast<DVD_SUBPICTURE_LANG_EXT>(attr.code_extension);
}

// Translates the video attribute of a menu or title set. The standard (PAL or not) is settled
// first, because the frame rate, the frame height and the source height all follow from it.
void FillVideo(const dn::video_attr_t& attr, DVD_VideoAttributes* pATR) {
  std::memset(pATR, 0, sizeof *pATR);
  const bool pal = attr.video_format == 1;
  // Aspect code 3 is 16:9; the other codes are treated as 4:3.
  pATR->ulAspectX = attr.display_aspect_ratio == 3 ? 16 : 4;
  pATR->ulAspectY = attr.display_aspect_ratio == 3 ? 9 : 3;
  // The bits of permitted_df forbid rather than permit, hence the tests for zero: bit 1 rules out
  // pan and scan, bit 0 letterbox. A value of 0 permits both, and 1 leaves only pan and scan.
  pATR->fPanscanPermitted = (attr.permitted_df & 2) == 0;
  pATR->fLetterboxPermitted = (attr.permitted_df & 1) == 0;
  // The rate is that of fields, two to a full frame, so it is 50 or 60 and not 25 or 30.
  pATR->ulFrameRate = pal ? 50 : 60;
  pATR->ulFrameHeight = pal ? 576 : 480;
  pATR->Compression = attr.mpeg_version == 0 ? DVD_VideoCompression_MPEG1 : DVD_VideoCompression_MPEG2;
  pATR->fLine21Field1InGOP = attr.line21_cc_1;
  pATR->fLine21Field2InGOP = attr.line21_cc_2;
  // Indexed by picture_size; the mask keeps the index inside the four entries. Sizes 2 and 3 share
  // the width 352 and differ in height.
  static const ULONG kWidths[] = {720, 704, 352, 352};
  pATR->ulSourceResolutionX = kWidths[attr.picture_size & 3];
  // Only size 3 has half the height: for PAL it gives 352x288, while size 2 gives 352x576. For the
  // other standard the two are 352x240 and 352x480.
  pATR->ulSourceResolutionY = pATR->ulFrameHeight / (attr.picture_size == 3 ? 2 : 1);
  pATR->fIsSourceLetterboxed = attr.letterboxed;
  pATR->fIsFilmMode = attr.film_mode;
}

// The regions a disc plays in: its category's mask names those it does not.
void FillRegions(const dn::ifo_handle_t* vmg, DVD_MenuAttributes* menu) {
  // The mask is bits 16 to 23 of the category. A category of 0x00FE0000 gives 0xFE, which leaves
  // only entry 0 compatible. Without the video manager's data the mask is 0 and all eight regions
  // count as compatible.
  const unsigned excluded = vmg && vmg->vmgi_mat ? vmg->vmgi_mat->vmg_category >> 16 & 0xFF : 0;
  for (unsigned i = 0; i < 8; ++i) menu->fCompatibleRegion[i] = (excluded >> i & 1) == 0;
}

}  // namespace

// Shows the pattern most getters here follow: test the output pointers, take m_nav, then test
// m_dvd. The handle is tested under the lock so that it stays the same for the rest of the call as
// long as its other users hold m_nav too.
STDMETHODIMP CDVDNavigator::GetCurrentDomain(DVD_DOMAIN* pDomain) {
  if (!pDomain) return E_POINTER;
  std::lock_guard<std::mutex> nav(m_nav);
  if (!m_dvd) return VFW_E_DVD_GRAPHNOTREADY;
  *pDomain = m_domain;
  return S_OK;
}

// Gives the title, chapter and time code flags in whatever domain the navigator is in.
STDMETHODIMP CDVDNavigator::GetCurrentLocation(DVD_PLAYBACK_LOCATION2* pLocation) {
  if (!pLocation) return E_POINTER;
  std::lock_guard<std::mutex> nav(m_nav);
  if (!m_dvd) return VFW_E_DVD_GRAPHNOTREADY;
  std::memset(pLocation, 0, sizeof *pLocation);
  pLocation->TitleNum = m_title;
  pLocation->ChapterNum = m_chapter;
  pLocation->TimeCodeFlags = DvdTimeCodeFlags(m_dvd);
  // Time is measured within a title, so in the other domains the time code keeps the zeros of the
  // memset. TitleTimeLocked, like the other methods ending in Locked, is called with m_nav already
  // held; std::mutex is not recursive, so such a method must not lock it again.
  if (m_domain == DVD_DOMAIN_Title) pLocation->TimeCode = DvdHmsf(TitleTimeLocked(), pLocation->TimeCodeFlags);
  return S_OK;
}

// Finds the length of the current title, which exists only in the title domain. The flags are an
// optional output.
STDMETHODIMP CDVDNavigator::GetTotalTitleTime(DVD_HMSF_TIMECODE* pTotalTime, ULONG* ulTimeCodeFlags) {
  if (!pTotalTime) return E_POINTER;
  std::lock_guard<std::mutex> nav(m_nav);
  if (!m_dvd) return VFW_E_DVD_GRAPHNOTREADY;
  if (m_domain != DVD_DOMAIN_Title) return VFW_E_DVD_INVALIDDOMAIN;
  uint64_t* times = nullptr;
  uint64_t duration = 0;
  // The library's result is not tested: duration starts at 0, and a title that could not be
  // described is recognised by its still being 0.
  dn::dvdnav_describe_title_chapters(m_dvd, static_cast<int32_t>(m_title), &times, &duration);
  // The library allocates the array of chapter times and leaves it to the caller to free. It is
  // not needed here, and freeing a null pointer does nothing.
  free(times);
  if (duration == 0) return VFW_E_DVD_NO_ATTRIBUTES;
  const ULONG flags = DvdTimeCodeFlags(m_dvd);
  *pTotalTime = DvdHmsf(duration, flags);
  if (ulTimeCodeFlags) *ulTimeCodeFlags = flags;
  return S_OK;
}

// Both outputs are written even when there are no buttons: the caller then gets 0 and 0 together
// with VFW_E_DVD_NO_BUTTON.
STDMETHODIMP CDVDNavigator::GetCurrentButton(ULONG* pulButtonsAvailable, ULONG* pulCurrentButton) {
  if (!pulButtonsAvailable || !pulCurrentButton) return E_POINTER;
  std::lock_guard<std::mutex> nav(m_nav);
  if (!m_dvd) return VFW_E_DVD_GRAPHNOTREADY;
  *pulButtonsAvailable = m_buttons;
  *pulCurrentButton = m_buttons ? m_button : 0;
  return m_buttons ? S_OK : VFW_E_DVD_NO_BUTTON;
}

// Outside a title, or when the library cannot tell, the answer is angle 1 of 1 with success, so
// callers need no special case for material without angles.
STDMETHODIMP CDVDNavigator::GetCurrentAngle(ULONG* pulAnglesAvailable, ULONG* pulCurrentAngle) {
  if (!pulAnglesAvailable || !pulCurrentAngle) return E_POINTER;
  std::lock_guard<std::mutex> nav(m_nav);
  if (!m_dvd) return VFW_E_DVD_GRAPHNOTREADY;
  int32_t current = 1, count = 1;
  if (m_domain != DVD_DOMAIN_Title || dn::dvdnav_get_angle_info(m_dvd, &current, &count) != DVDNAV_STATUS_OK) {
    *pulAnglesAvailable = 1;
    *pulCurrentAngle = 1;
    return S_OK;
  }
  *pulAnglesAvailable = static_cast<ULONG>(std::max(count, 1));
  *pulCurrentAngle = static_cast<ULONG>(std::max(current, 1));
  return S_OK;
}

STDMETHODIMP CDVDNavigator::GetCurrentAudio(ULONG* pulStreamsAvailable, ULONG* pulCurrentStream) {
  if (!pulStreamsAvailable || !pulCurrentStream) return E_POINTER;
  std::lock_guard<std::mutex> nav(m_nav);
  if (!m_dvd) return VFW_E_DVD_GRAPHNOTREADY;
  ULONG count = 0;
  // The count is the highest present stream number plus one, not the number of streams present.
  // With streams 0 and 2 on the disc it is 3, so a caller looping below the count still reaches
  // stream 2; IsAudioStreamEnabled tells which numbers are gaps.
  for (uint8_t s = 0; s < 8; ++s)
    if (dn::dvdnav_get_audio_logical_stream(m_dvd, s) >= 0) count = s + 1U;
  *pulStreamsAvailable = count;
  // A negative number means no current stream and is reported as 0xFFFFFFFF.
  const LONG current = CurrentAudioLocked();
  *pulCurrentStream = current < 0 ? 0xFFFFFFFF : static_cast<ULONG>(current);
  return S_OK;
}

// Counts as GetCurrentAudio does, over 32 possible streams. With no current stream it reports
// number 0, so callers must look at pbIsDisabled to know whether subpictures are shown.
STDMETHODIMP CDVDNavigator::GetCurrentSubpicture(ULONG* pulStreamsAvailable, ULONG* pulCurrentStream,
                                                 BOOL* pbIsDisabled) {
  if (!pulStreamsAvailable || !pulCurrentStream || !pbIsDisabled) return E_POINTER;
  std::lock_guard<std::mutex> nav(m_nav);
  if (!m_dvd) return VFW_E_DVD_GRAPHNOTREADY;
  ULONG count = 0;
  for (uint8_t s = 0; s < 32; ++s)
    if (dn::dvdnav_get_spu_logical_stream(m_dvd, s) >= 0) count = s + 1U;
  *pulStreamsAvailable = count;
  LONG stream = -1;
  bool on = false;
  CurrentSubpictureLocked(&stream, &on);
  *pulCurrentStream = stream < 0 ? 0 : static_cast<ULONG>(stream);
  *pbIsDisabled = on ? FALSE : TRUE;
  return S_OK;
}

// The operations the disc forbids here, one bit each in the disc's own
// order (title play first, video presentation mode last).
STDMETHODIMP CDVDNavigator::GetCurrentUOPS(ULONG* pulUOPs) {
  if (!pulUOPs) return E_POINTER;
  std::lock_guard<std::mutex> nav(m_nav);
  if (!m_dvd) return VFW_E_DVD_GRAPHNOTREADY;
  const dn::user_ops_t ops = dn::dvdnav_get_restrictions(m_dvd);
  // The position in this array is the bit number in the result, so the entries must not be
  // reordered. For example, stop is at index 3 and sets 0x8 when it is forbidden.
  const unsigned bits[] = {ops.title_or_time_play,
                           ops.chapter_search_or_play,
                           ops.title_play,
                           ops.stop,
                           ops.go_up,
                           ops.time_or_chapter_search,
                           ops.prev_or_top_pg_search,
                           ops.next_pg_search,
                           ops.forward_scan,
                           ops.backward_scan,
                           ops.title_menu_call,
                           ops.root_menu_call,
                           ops.subpic_menu_call,
                           ops.audio_menu_call,
                           ops.angle_menu_call,
                           ops.chapter_menu_call,
                           ops.resume,
                           ops.button_select_or_activate,
                           ops.still_off,
                           ops.pause_on,
                           ops.audio_stream_change,
                           ops.subpic_stream_change,
                           ops.angle_change,
                           ops.karaoke_audio_pres_mode_change,
                           ops.video_pres_mode_change};
  ULONG uops = 0;
  for (size_t i = 0; i < std::size(bits); ++i)
    if (bits[i]) uops |= 1UL << i;
  *pulUOPs = uops;
  return S_OK;
}
namespace {

// A language as the disc's registers hold it: its two letters, the first in
// the high byte; 0 for none.
WORD LanguageRegister(LCID lcid) {
  // The result for English, "en", is 0x656E.
  wchar_t name[9] = {};
  // Languages whose ISO name has three letters do not fit the register and give 0, as do a failed
  // lookup and an LCID of 0.
  if (lcid == 0 || !GetLocaleInfoW(lcid, LOCALE_SISO639LANGNAME, name, 9) || wcslen(name) != 2) return 0;
  return static_cast<WORD>((name[0] & 0xFF) << 8 | (name[1] & 0xFF));
}

}  // namespace

// The system registers as the navigator has them: where the disc is, the
// streams chosen, the player's languages, parental level and country, and
// the region.
STDMETHODIMP CDVDNavigator::GetAllSPRMs(SPRMARRAY* pRegisterArray) {
  if (!pRegisterArray) return E_POINTER;
  std::lock_guard<std::mutex> nav(m_nav);
  if (!m_dvd) return VFW_E_DVD_GRAPHNOTREADY;
  WORD* r = *pRegisterArray;
  // All 24 registers are cleared first, so those not assigned below read 0.
  std::fill(r, r + 24, WORD{0});
  r[0] = LanguageRegister(m_menuLanguage);
  const LONG audio = CurrentAudioLocked();
  // Register 1 uses 15 for no audio stream.
  r[1] = static_cast<WORD>(audio < 0 ? 15 : audio);
  LONG spu = -1;
  bool on = false;
  CurrentSubpictureLocked(&spu, &on);
  // The low six bits hold the stream, with 62 for none, and 0x40 is the display flag. Stream 2
  // shown gives 0x42; no stream and no display gives 62.
  r[2] = static_cast<WORD>((spu < 0 ? 62 : spu) | (on ? 0x40 : 0));
  int32_t angle = 1, angles = 1;
  // The angle falls back to 1 when the library fails or returns a number that is not positive.
  r[3] = dn::dvdnav_get_angle_info(m_dvd, &angle, &angles) == DVDNAV_STATUS_OK && angle > 0 ? static_cast<WORD>(angle)
                                                                                             : 1;
  // Registers 4 to 7 describe a place in a title, so in the other domains they stay 0.
  if (m_domain == DVD_DOMAIN_Title) {
    r[4] = static_cast<WORD>(m_title);
    const dn::ifo_handle_t* vmg = dn::AsIfo(m_vmg);
    // m_title counts from 1 over the whole disc, while the table counts from 0. The range test
    // comes before the lookup that turns it into the title's number within its title set; when it
    // fails, register 5 stays 0.
    if (vmg && vmg->tt_srpt && m_title >= 1 && m_title <= vmg->tt_srpt->nr_of_srpts)
      r[5] = vmg->tt_srpt->title[m_title - 1].vts_ttn;
    int32_t title = 0, pgcn = 0, pgn = 0;
    if (dn::dvdnav_current_title_program(m_dvd, &title, &pgcn, &pgn) == DVDNAV_STATUS_OK && pgcn > 0)
      r[6] = static_cast<WORD>(pgcn);
    r[7] = static_cast<WORD>(m_chapter);
  }
  // The button number sits in the bits from 10 up: button 3 gives 0x0C00. Without buttons it is 1,
  // giving 0x0400.
  r[8] = static_cast<WORD>((m_buttons ? m_button : 1) << 10);
  // The country's two letters are packed like a language, the first in the high byte: "US" gives
  // 0x5553.
  r[12] = static_cast<WORD>(m_country[0] << 8 | m_country[1]);
  // 0xFFFFFFFF in m_parentalLevel stands for no level, which the register expresses as 15.
  r[13] = static_cast<WORD>(m_parentalLevel == 0xFFFFFFFF ? 15 : m_parentalLevel);
  r[16] = LanguageRegister(m_audioLanguage);
  r[17] = static_cast<WORD>(m_audioExt);
  r[18] = LanguageRegister(m_subpictureLanguage);
  r[19] = static_cast<WORD>(m_subpictureExt);
  int32_t regions = 0;
  if (dn::dvdnav_get_region_mask(m_dvd, &regions) == DVDNAV_STATUS_OK) r[20] = static_cast<WORD>(regions & 0xFF);
  return S_OK;
}

// libdvdnav keeps the disc's general registers to itself: they cannot be
// read here.
STDMETHODIMP CDVDNavigator::GetAllGPRMs(GPRMARRAY*) { return E_NOTIMPL; }

// Gives the language of one audio stream, numbered from 0.
STDMETHODIMP CDVDNavigator::GetAudioLanguage(ULONG ulStream, LCID* pLanguage) {
  if (!pLanguage) return E_POINTER;
  std::lock_guard<std::mutex> nav(m_nav);
  if (!m_dvd) return VFW_E_DVD_GRAPHNOTREADY;
  // The range test must come first, because the number is narrowed to eight bits: without it 256
  // would be taken for stream 0.
  if (ulStream > 7 || dn::dvdnav_get_audio_logical_stream(m_dvd, static_cast<uint8_t>(ulStream)) < 0)
    return E_INVALIDARG;
  *pLanguage = DvdLanguageOf(dn::dvdnav_audio_stream_to_lang(m_dvd, static_cast<uint8_t>(ulStream)));
  return S_OK;
}

STDMETHODIMP CDVDNavigator::GetSubpictureLanguage(ULONG ulStream, LCID* pLanguage) {
  if (!pLanguage) return E_POINTER;
  std::lock_guard<std::mutex> nav(m_nav);
  if (!m_dvd) return VFW_E_DVD_GRAPHNOTREADY;
  if (ulStream > 31) return E_INVALIDARG;
  const uint16_t code = dn::dvdnav_spu_stream_to_lang(m_dvd, static_cast<uint8_t>(ulStream));
  // The library answers 0xFFFF when it has no language for the stream. This takes the place of the
  // test for a present stream that GetAudioLanguage makes beforehand.
  if (code == 0xFFFF) return E_INVALIDARG;
  *pLanguage = DvdLanguageOf(code);
  return S_OK;
}

// What the title set of a title holds: its menus' streams and its titles'.
STDMETHODIMP CDVDNavigator::GetTitleAttributes(ULONG ulTitle, DVD_MenuAttributes* pMenu, DVD_TitleAttributes* pTitle) {
  if (!pTitle) return E_POINTER;
  std::lock_guard<std::mutex> nav(m_nav);
  if (!m_dvd) return VFW_E_DVD_GRAPHNOTREADY;
  const dn::ifo_handle_t* vmg = dn::AsIfo(m_vmg);
  // 0xFFFFFFFF asks for the current title and so needs the title domain. It is replaced before the
  // range test, which then covers both kinds of request.
  if (ulTitle == 0xFFFFFFFF) {
    if (m_domain != DVD_DOMAIN_Title) return VFW_E_DVD_INVALIDDOMAIN;
    ulTitle = m_title;
  }
  if (!vmg || !vmg->tt_srpt) return VFW_E_DVD_NO_ATTRIBUTES;
  if (ulTitle < 1 || ulTitle > vmg->tt_srpt->nr_of_srpts) return E_INVALIDARG;
  // Attributes belong to the title set, so titles that share a set get the same answer. The handle
  // opened here is owned by this call and has to be closed on each way out.
  dn::ifo_handle_t* set = dn::ifoOpen(m_reader, vmg->tt_srpt->title[ulTitle - 1].title_set_nr);
  if (!set || !set->vtsi_mat) {
    if (set) dn::ifoClose(set);
    return VFW_E_DVD_NO_ATTRIBUTES;
  }
  // A reference into the opened set, not a copy, so the set may be closed only after the last use
  // of info.
  const dn::vtsi_mat_t& info = *set->vtsi_mat;
  // The menu part is optional, while pTitle is required.
  if (pMenu) {
    std::memset(pMenu, 0, sizeof *pMenu);
    FillRegions(vmg, pMenu);
    FillVideo(info.vtsm_video_attr, &pMenu->VideoAttributes);
    pMenu->fAudioPresent = info.nr_of_vtsm_audio_streams > 0;
    // The attribute is read only when the count says a stream exists; otherwise the structure
    // keeps its zeros.
    if (pMenu->fAudioPresent) FillAudio(info.vtsm_audio_attr, &pMenu->AudioAttributes);
    pMenu->fSubpicturePresent = info.nr_of_vtsm_subp_streams > 0;
    if (pMenu->fSubpicturePresent) FillSubpicture(info.vtsm_subp_attr, &pMenu->SubpictureAttributes);
  }
  std::memset(pTitle, 0, sizeof *pTitle);
  pTitle->AppMode = DVD_AppMode_Not_Specified;
  FillVideo(info.vts_video_attr, &pTitle->VideoAttributes);
  // The count comes from the disc and is limited to 8, so that the loop below stays inside the
  // arrays whatever the disc says. The subpicture count is limited to 32 for the same reason.
  pTitle->ulNumberOfAudioStreams = std::min<ULONG>(info.nr_of_vts_audio_streams, 8);
  for (ULONG i = 0; i < pTitle->ulNumberOfAudioStreams; ++i) {
    FillAudio(info.vts_audio_attr[i], &pTitle->AudioAttributes[i]);
    // One karaoke stream is enough to mark the whole title as karaoke.
    if (pTitle->AudioAttributes[i].AppMode == DVD_AudioMode_Karaoke) pTitle->AppMode = DVD_AppMode_Karaoke;
  }
  pTitle->ulNumberOfSubpictureStreams = std::min<ULONG>(info.nr_of_vts_subp_streams, 32);
  for (ULONG i = 0; i < pTitle->ulNumberOfSubpictureStreams; ++i)
    FillSubpicture(info.vts_subp_attr[i], &pTitle->SubpictureAttributes[i]);
  dn::ifoClose(set);
  return S_OK;
}

// The counterpart of GetTitleAttributes for the video manager's own menus. It reads m_vmg, which
// the navigator keeps open, so nothing is opened or closed here.
STDMETHODIMP CDVDNavigator::GetVMGAttributes(DVD_MenuAttributes* pATR) {
  if (!pATR) return E_POINTER;
  std::lock_guard<std::mutex> nav(m_nav);
  if (!m_dvd) return VFW_E_DVD_GRAPHNOTREADY;
  const dn::ifo_handle_t* vmg = dn::AsIfo(m_vmg);
  if (!vmg || !vmg->vmgi_mat) return VFW_E_DVD_NO_ATTRIBUTES;
  const dn::vmgi_mat_t& info = *vmg->vmgi_mat;
  std::memset(pATR, 0, sizeof *pATR);
  FillRegions(vmg, pATR);
  FillVideo(info.vmgm_video_attr, &pATR->VideoAttributes);
  pATR->fAudioPresent = info.nr_of_vmgm_audio_streams > 0;
  if (pATR->fAudioPresent) FillAudio(info.vmgm_audio_attr, &pATR->AudioAttributes);
  pATR->fSubpicturePresent = info.nr_of_vmgm_subp_streams > 0;
  if (pATR->fSubpicturePresent) FillSubpicture(info.vmgm_subp_attr, &pATR->SubpictureAttributes);
  return S_OK;
}

STDMETHODIMP CDVDNavigator::GetCurrentVideoAttributes(DVD_VideoAttributes* pATR) {
  if (!pATR) return E_POINTER;
  std::lock_guard<std::mutex> nav(m_nav);
  if (!m_dvd) return VFW_E_DVD_GRAPHNOTREADY;
  uint32_t w = 0, h = 0;
  // A width or height of 0 means the size is not known and counts as no attributes.
  if (dn::dvdnav_get_video_resolution(m_dvd, &w, &h) != DVDNAV_STATUS_OK || !w || !h) return VFW_E_DVD_NO_ATTRIBUTES;
  std::memset(pATR, 0, sizeof *pATR);
  const uint8_t aspect = dn::dvdnav_get_video_aspect(m_dvd);  // 0 = 4:3, 3 = 16:9
  pATR->ulAspectX = aspect == 3 ? 16 : 4;
  pATR->ulAspectY = aspect == 3 ? 9 : 3;
  const uint8_t permission = dn::dvdnav_get_video_scale_permission(m_dvd);
  pATR->fPanscanPermitted = (permission & 2) == 0;
  pATR->fLetterboxPermitted = (permission & 1) == 0;
  // The standard is inferred from the height: 576 and its half, 288, mean PAL with 50 fields.
  // Other heights count as 60 fields and a frame height of 480, so a 240-line source still reports
  // 480 here and 240 as its source resolution.
  pATR->ulFrameRate = h == 576 || h == 288 ? 50 : 60;
  pATR->ulFrameHeight = h == 576 || h == 288 ? 576 : 480;
  pATR->Compression = DVD_VideoCompression_MPEG2;
  pATR->ulSourceResolutionX = w;
  pATR->ulSourceResolutionY = h;
  return S_OK;
}

// Accepts a stream number from 0 to 7, or 0xFFFFFFFF for the current stream.
STDMETHODIMP CDVDNavigator::GetAudioAttributes(ULONG ulStream, DVD_AudioAttributes* pATR) {
  if (!pATR) return E_POINTER;
  std::lock_guard<std::mutex> nav(m_nav);
  if (!m_dvd) return VFW_E_DVD_GRAPHNOTREADY;
  if (ulStream == 0xFFFFFFFF) {
    const LONG current = CurrentAudioLocked();
    // Having no current stream is reported as missing attributes; a bad explicit number gets
    // E_INVALIDARG below.
    if (current < 0) return VFW_E_DVD_NO_ATTRIBUTES;
    ulStream = static_cast<ULONG>(current);
  }
  dn::audio_attr_t attr{};
  // The three tests rely on their order: the range is checked before the number is narrowed, and
  // attributes are fetched only for a stream that is present. pATR is untouched on failure, since
  // FillAudio runs last.
  if (ulStream > 7 || dn::dvdnav_get_audio_logical_stream(m_dvd, static_cast<uint8_t>(ulStream)) < 0 ||
      dn::dvdnav_get_audio_attr(m_dvd, static_cast<uint8_t>(ulStream), &attr) != DVDNAV_STATUS_OK)
    return E_INVALIDARG;
  FillAudio(attr, pATR);
  return S_OK;
}

// Karaoke is refused whatever the disc holds, even where GetTitleAttributes reports a karaoke
// title.
STDMETHODIMP CDVDNavigator::GetKaraokeAttributes(ULONG, DVD_KaraokeAttributes*) { return VFW_E_DVD_NOT_IN_KARAOKE_MODE; }

// Works as GetAudioAttributes does, with 32 streams, but has no special number for the current
// stream: 0xFFFFFFFF fails the range test.
STDMETHODIMP CDVDNavigator::GetSubpictureAttributes(ULONG ulStream, DVD_SubpictureAttributes* pATR) {
  if (!pATR) return E_POINTER;
  std::lock_guard<std::mutex> nav(m_nav);
  if (!m_dvd) return VFW_E_DVD_GRAPHNOTREADY;
  dn::subp_attr_t attr{};
  if (ulStream > 31 || dn::dvdnav_get_spu_logical_stream(m_dvd, static_cast<uint8_t>(ulStream)) < 0 ||
      dn::dvdnav_get_spu_attr(m_dvd, static_cast<uint8_t>(ulStream), &attr) != DVDNAV_STATUS_OK)
    return E_INVALIDARG;
  FillSubpicture(attr, pATR);
  return S_OK;
}

// Only the number of titles comes from the disc. The volume is always reported as 1 of 1 on side
// A.
STDMETHODIMP CDVDNavigator::GetDVDVolumeInfo(ULONG* pulNumOfVolumes, ULONG* pulVolume, DVD_DISC_SIDE* pSide,
                                             ULONG* pulNumOfTitles) {
  if (!pulNumOfVolumes || !pulVolume || !pSide || !pulNumOfTitles) return E_POINTER;
  std::lock_guard<std::mutex> nav(m_nav);
  if (!m_dvd) return VFW_E_DVD_GRAPHNOTREADY;
  int32_t titles = 0;
  if (dn::dvdnav_get_number_of_titles(m_dvd, &titles) != DVDNAV_STATUS_OK) return VFW_E_DVD_INVALID_DISC;
  *pulNumOfVolumes = 1;
  *pulVolume = 1;
  *pSide = DVD_SIDE_A;
  *pulNumOfTitles = static_cast<ULONG>(titles);
  return S_OK;
}

// The discs this navigator reads carry no text information it can show.
STDMETHODIMP CDVDNavigator::GetDVDTextNumberOfLanguages(ULONG* pulNumOfLangs) {
  if (!pulNumOfLangs) return E_POINTER;
  std::lock_guard<std::mutex> nav(m_nav);
  if (!m_dvd) return VFW_E_DVD_GRAPHNOTREADY;
  *pulNumOfLangs = 0;
  return S_OK;
}

// GetDVDTextNumberOfLanguages reports 0 languages, so no index can be valid here or in the two
// string getters that follow. None of them touches its outputs.
STDMETHODIMP CDVDNavigator::GetDVDTextLanguageInfo(ULONG, ULONG*, LCID*, DVD_TextCharSet*) { return E_INVALIDARG; }
STDMETHODIMP CDVDNavigator::GetDVDTextStringAsNative(ULONG, ULONG, BYTE*, ULONG, ULONG*, DVD_TextStringType*) {
  return E_INVALIDARG;
}
STDMETHODIMP CDVDNavigator::GetDVDTextStringAsUnicode(ULONG, ULONG, WCHAR*, ULONG, ULONG*, DVD_TextStringType*) {
  return E_INVALIDARG;
}

// Reports a player setting, so it works without a disc. The level is 0xFFFFFFFF when none is set,
// and the country is written only if the caller passes room for its two letters.
STDMETHODIMP CDVDNavigator::GetPlayerParentalLevel(ULONG* pulParentalLevel, BYTE pbCountryCode[2]) {
  if (!pulParentalLevel) return E_POINTER;
  std::lock_guard<std::mutex> nav(m_nav);
  *pulParentalLevel = m_parentalLevel;
  if (pbCountryCode) {
    pbCountryCode[0] = m_country[0];
    pbCountryCode[1] = m_country[1];
  }
  return S_OK;
}

STDMETHODIMP CDVDNavigator::GetNumberOfChapters(ULONG ulTitle, ULONG* pulNumOfChapters) {
  if (!pulNumOfChapters) return E_POINTER;
  std::lock_guard<std::mutex> nav(m_nav);
  if (!m_dvd) return VFW_E_DVD_GRAPHNOTREADY;
  // titles starts at 0, so if the query below fails without setting it, each title number is
  // refused as out of range.
  int32_t titles = 0, parts = 0;
  dn::dvdnav_get_number_of_titles(m_dvd, &titles);
  if (ulTitle < 1 || ulTitle > static_cast<ULONG>(titles) ||
      dn::dvdnav_get_number_of_parts(m_dvd, static_cast<int32_t>(ulTitle), &parts) != DVDNAV_STATUS_OK)
    return E_INVALIDARG;
  *pulNumOfChapters = static_cast<ULONG>(parts);
  return S_OK;
}

// The levels come back as a set of bits, one per level, and the shift moves the lowest of them,
// level 1, to where DirectShow expects it.
STDMETHODIMP CDVDNavigator::GetTitleParentalLevels(ULONG ulTitle, ULONG* pulParentalLevels) {
  if (!pulParentalLevels) return E_POINTER;
  std::lock_guard<std::mutex> nav(m_nav);
  if (!m_dvd) return VFW_E_DVD_GRAPHNOTREADY;
  int32_t titles = 0;
  dn::dvdnav_get_number_of_titles(m_dvd, &titles);
  if (ulTitle < 1 || ulTitle > static_cast<ULONG>(titles)) return E_INVALIDARG;
  // DVD_PARENTAL_LEVEL_1 is 0x100, level 8 0x8000.
  *pulParentalLevels = static_cast<ULONG>(TitleLevelsLocked(ulTitle)) << 8;
  return S_OK;
}

// A number within 0 to 7 that has no stream is not an error: the call succeeds with FALSE.
STDMETHODIMP CDVDNavigator::IsAudioStreamEnabled(ULONG ulStreamNum, BOOL* pbEnabled) {
  if (!pbEnabled) return E_POINTER;
  std::lock_guard<std::mutex> nav(m_nav);
  if (!m_dvd) return VFW_E_DVD_GRAPHNOTREADY;
  if (ulStreamNum > 7) return E_INVALIDARG;
  *pbEnabled = dn::dvdnav_get_audio_logical_stream(m_dvd, static_cast<uint8_t>(ulStreamNum)) >= 0;
  return S_OK;
}

STDMETHODIMP CDVDNavigator::IsSubpictureStreamEnabled(ULONG ulStreamNum, BOOL* pbEnabled) {
  if (!pbEnabled) return E_POINTER;
  std::lock_guard<std::mutex> nav(m_nav);
  if (!m_dvd) return VFW_E_DVD_GRAPHNOTREADY;
  if (ulStreamNum > 31) return E_INVALIDARG;
  *pbEnabled = dn::dvdnav_get_spu_logical_stream(m_dvd, static_cast<uint8_t>(ulStreamNum)) >= 0;
  return S_OK;
}

// Takes a snapshot of the playback position and choices under the lock, then builds the state
// object from that copy. A state can be taken only within a title.
STDMETHODIMP CDVDNavigator::GetState(IDvdState** pStateData) {
  if (!pStateData) return E_POINTER;
  *pStateData = nullptr;
  DvdPlace place;
  std::string dir;
  {
    std::lock_guard<std::mutex> nav(m_nav);
    if (!m_dvd) return VFW_E_DVD_GRAPHNOTREADY;
    if (m_domain != DVD_DOMAIN_Title) return VFW_E_DVD_INVALIDDOMAIN;
    place.domain = m_domain;
    place.title = m_title;
    place.chapter = m_chapter;
    place.time90k = TitleTimeLocked();
    place.audio = m_audioChoice;
    LONG stream = -1;
    bool on = false;
    CurrentSubpictureLocked(&stream, &on);
    // Audio and subpicture are saved as the choices made, not as the streams now playing. Only the
    // on or off state is taken from CurrentSubpictureLocked, and its stream number is dropped.
    place.subpicture = m_subpictureChoice;
    place.subpictureOn = on ? TRUE : FALSE;
    int32_t angle = 1, count = 1;
    // If the angle cannot be had, place keeps the value it was constructed with.
    if (dn::dvdnav_get_angle_info(m_dvd, &angle, &count) == DVDNAV_STATUS_OK && angle > 0)
      place.angle = static_cast<ULONG>(angle);
    place.parentalLevel = m_parentalLevel;
    dir = m_posixDir;
  }
  place.discId = DiscIdOf(dir);
  *pStateData = NewDvdState(place);
  return *pStateData ? S_OK : E_OUTOFMEMORY;
}

// The languages of the menus of the video manager and of every title set,
// each once, in the disc's order.
STDMETHODIMP CDVDNavigator::GetMenuLanguages(LCID* pLanguages, ULONG ulMaxLanguages, ULONG* pulActualLanguages) {
  if (!pulActualLanguages) return E_POINTER;
  std::lock_guard<std::mutex> nav(m_nav);
  if (!m_dvd) return VFW_E_DVD_GRAPHNOTREADY;
  std::vector<LCID> languages;
  // Adds the menu languages of one information file. A null file or one without a menu table adds
  // nothing, and so does a code that maps to language 0. The linear search drops duplicates while
  // keeping the order in which languages were first met.
  const auto add = [&](const dn::ifo_handle_t* ifo) {
    if (!ifo || !ifo->pgci_ut) return;
    for (unsigned i = 0; i < ifo->pgci_ut->nr_of_lus; ++i) {
      const LCID language = DvdLanguageOf(ifo->pgci_ut->lu[i].lang_code);
      if (language && std::find(languages.begin(), languages.end(), language) == languages.end())
        languages.push_back(language);
    }
  };
  const dn::ifo_handle_t* vmg = dn::AsIfo(m_vmg);
  add(vmg);
  // Title sets count from 1, and the loop does not run without the video manager's data. Each set
  // is opened just long enough to be read; one that fails to open is skipped.
  for (unsigned set = 1; vmg && vmg->vmgi_mat && set <= vmg->vmgi_mat->vmg_nr_of_title_sets; ++set) {
    dn::ifo_handle_t* titleSet = dn::ifoOpen(m_reader, static_cast<int>(set));
    add(titleSet);
    if (titleSet) dn::ifoClose(titleSet);
  }
  *pulActualLanguages = static_cast<ULONG>(languages.size());
  // The reported count is the full number found, not the number copied. With five languages and
  // room for three, three are written and 5 is reported, so a caller can pass null first to learn
  // the size it needs.
  if (pLanguages)
    for (ULONG i = 0; i < std::min<ULONG>(ulMaxLanguages, *pulActualLanguages); ++i) pLanguages[i] = languages[i];
  return S_OK;
}

// Finds the button under a point given in the picture coordinates of the disc's highlight data.
// Buttons are numbered from 1, and where rectangles overlap the lowest number wins.
STDMETHODIMP CDVDNavigator::GetButtonAtPosition(POINT point, ULONG* pulButtonIndex) {
  if (!pulButtonIndex) return E_POINTER;
  std::lock_guard<std::mutex> nav(m_nav);
  if (!m_dvd) return VFW_E_DVD_GRAPHNOTREADY;
  dn::pci_t* pci = dn::dvdnav_get_current_nav_pci(m_dvd);
  if (!pci || m_buttons == 0) return VFW_E_DVD_NO_BUTTON;
  // The limit of 36 is the size of the button table, so m_buttons cannot lead past its end.
  for (ULONG b = 1; b <= std::min<ULONG>(m_buttons, 36); ++b) {
    const auto& btn = pci->hli.btnit[b - 1];
    // Both edges belong to the button, hence the inclusive comparisons. The casts keep them
    // signed, so a negative coordinate lies outside rather than becoming a large number.
    if (point.x >= static_cast<LONG>(btn.x_start) && point.x <= static_cast<LONG>(btn.x_end) &&
        point.y >= static_cast<LONG>(btn.y_start) && point.y <= static_cast<LONG>(btn.y_end)) {
      *pulButtonIndex = b;
      return S_OK;
    }
  }
  return VFW_E_DVD_NO_BUTTON;
}

// The disc's end coordinates are inclusive, while a RECT's right and bottom are exclusive, so 1 is
// added to each. A button from 100 to 199 gives left 100 and right 200, a width of 100.
STDMETHODIMP CDVDNavigator::GetButtonRect(ULONG ulButton, RECT* pRect) {
  if (!pRect) return E_POINTER;
  std::lock_guard<std::mutex> nav(m_nav);
  if (!m_dvd) return VFW_E_DVD_GRAPHNOTREADY;
  dn::pci_t* pci = dn::dvdnav_get_current_nav_pci(m_dvd);
  if (!pci || m_buttons == 0) return VFW_E_DVD_NO_BUTTON;
  if (ulButton < 1 || ulButton > std::min<ULONG>(m_buttons, 36)) return E_INVALIDARG;
  const auto& btn = pci->hli.btnit[ulButton - 1];
  *pRect = {static_cast<LONG>(btn.x_start), static_cast<LONG>(btn.y_start), static_cast<LONG>(btn.x_end) + 1,
            static_cast<LONG>(btn.y_end) + 1};
  return S_OK;
}

STDMETHODIMP CDVDNavigator::GetCmdFromEvent(LONG_PTR, IDvdCmd** pCmdObj) {
  // The output is cleared before the refusal, so a caller that ignores the result does not release
  // a stray pointer.
  if (!pCmdObj) return E_POINTER;
  *pCmdObj = nullptr;
  // Commands are done when their calls return; no event carries one.
  return E_INVALIDARG;
}

// The three default language getters return player settings and so do not test m_dvd: they answer
// before a disc is open. They still take m_nav, so that a language and its extension are read as a
// pair.
STDMETHODIMP CDVDNavigator::GetDefaultMenuLanguage(LCID* pLanguage) {
  if (!pLanguage) return E_POINTER;
  std::lock_guard<std::mutex> nav(m_nav);
  *pLanguage = m_menuLanguage;
  return S_OK;
}

STDMETHODIMP CDVDNavigator::GetDefaultAudioLanguage(LCID* pLanguage, DVD_AUDIO_LANG_EXT* pAudioExtension) {
  if (!pLanguage || !pAudioExtension) return E_POINTER;
  std::lock_guard<std::mutex> nav(m_nav);
  *pLanguage = m_audioLanguage;
  *pAudioExtension = m_audioExt;
  return S_OK;
}

STDMETHODIMP CDVDNavigator::GetDefaultSubpictureLanguage(LCID* pLanguage,
                                                         DVD_SUBPICTURE_LANG_EXT* pSubpictureExtension) {
  if (!pLanguage || !pSubpictureExtension) return E_POINTER;
  std::lock_guard<std::mutex> nav(m_nav);
  *pLanguage = m_subpictureLanguage;
  *pSubpictureExtension = m_subpictureExt;
  return S_OK;
}

STDMETHODIMP CDVDNavigator::GetDecoderCaps(DVD_DECODER_CAPS*) { return E_NOTIMPL; }

}  // namespace qmv::platform::dshow
