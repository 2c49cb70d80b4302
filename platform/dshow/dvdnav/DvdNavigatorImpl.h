// The navigator's classes, shared by its source files.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/ocidl.h"
#include "platform/dshow/baseclasses/amfilter.h"
#include "platform/dshow/dvdif.h"
#include "platform/dshow/dvdmedia.h"
#include "platform/dshow/dvdnav/dvdnav.h"

namespace dvdlib {
struct dvdnav_s;
struct dvd_reader_s;
}

namespace qmv::platform::dshow {

class CDVDNavigator;

// The kinds of stream the pins carry.
enum class DvdStreamKind { Video, Audio, Subpicture };

class CDvdOutputPin : public CBaseOutputPin {
 public:
  CDvdOutputPin(CDVDNavigator* filter, CCritSec* lock, HRESULT* phr, DvdStreamKind kind, LPCWSTR name);

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;

  // Sends one payload downstream; nothing happens on an unconnected pin.
  HRESULT DeliverPayload(const BYTE* data, size_t size, REFERENCE_TIME start, bool discontinuity);

  // The video pin sends from a thread of its own while the filter is
  // active. The disc's reading thread waits for each send to be taken, as
  // with the other pins, except while the graph runs and the sound sent is
  // behind the pictures downstream waits to show: a disc stores its
  // pictures well ahead of their sound, and a renderer holding a picture
  // until the clock reaches it would otherwise hold back the sound the
  // clock runs on, for ever.
  HRESULT Active() override;
  HRESULT Inactive() override;
  HRESULT DeliverEndOfStream() override;
  HRESULT DeliverBeginFlush() override;
  HRESULT DeliverEndFlush() override;
  HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
  // The reading thread looks again whether it may go on (the graph runs).
  void Recheck();

  DvdStreamKind Kind() const { return m_kind; }

 private:
  struct Queued {
    enum Kind { Sample, EndOfStream, Segment } kind = Sample;
    IMediaSample* sample = nullptr;
    REFERENCE_TIME start = 0, stop = 0;  // the sample's time, or the segment
    double rate = 1.0;
  };
  void SendLoop();
  void DropQueuedLocked();

  CDVDNavigator* m_nav;
  DvdStreamKind m_kind;
  std::mutex m_sendLock;
  std::condition_variable m_sendChanged;
  std::deque<Queued> m_queued;
  std::thread m_sender;
  bool m_sending = false;           // an item is downstream now
  REFERENCE_TIME m_sendingAt = -1;  // the time of the sample downstream holds
  REFERENCE_TIME m_lastStamp = -1;  // the pin's last time stamp, for payloads without one
  bool m_senderQuit = false, m_flushing = false;
};

// The disc's clock (90 kHz) as a timecode at the disc's frame rate, the
// rate's flag, and a disc's two-letter language code as a locale id.
ULONG DvdTimeCodeFlags(dvdlib::dvdnav_s* dvd);
DVD_HMSF_TIMECODE DvdHmsf(ULONGLONG t90k, ULONG flags);
LCID DvdLanguageOf(uint16_t code);

// What a saved place holds (IDvdState); see DvdState.cpp for its bytes.
struct DvdPlace {
  ULONGLONG discId = 0;
  ULONG parentalLevel = 0xFFFFFFFF;
  DVD_DOMAIN domain = DVD_DOMAIN_Stop;
  ULONG title = 0;
  ULONG chapter = 0;
  ULONGLONG time90k = 0;  // in the title
  LONG audio = -1;
  LONG subpicture = -1;
  BOOL subpictureOn = FALSE;
  ULONG angle = 1;
};

// Makes a state object holding `place` (refcount 1).
IDvdState* NewDvdState(const DvdPlace& place);
// The place a state object made here holds; false for a foreign object.
bool PlaceOfDvdState(IDvdState* state, DvdPlace* place);

// IMediaFilter::Stop and IDvdControl2::Stop share a name and a signature:
// these two bases give each its own function.
class CDvdFilterBase : public CBaseFilter {
 public:
  using CBaseFilter::CBaseFilter;
  STDMETHODIMP Stop() override { return FilterStop(); }

 protected:
  virtual HRESULT FilterStop() = 0;
};

class CDvdControlBase : public IDvdControl2 {
 public:
  STDMETHODIMP Stop() override { return StopPlayback(); }

 protected:
  virtual HRESULT StopPlayback() = 0;
};

class CDVDNavigator : public CDvdFilterBase, public CDvdControlBase, public IDvdInfo2 {
 public:
  static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
  explicit CDVDNavigator(LPUNKNOWN pUnk);
  ~CDVDNavigator() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  int GetPinCount() override { return 3; }
  CBasePin* GetPin(int n) override;

  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME tStart) override;

  // Whether the sound sent since the last flush is behind `picture`, the
  // time of a picture downstream holds, while the graph runs.
  bool SoundBehind(REFERENCE_TIME picture) const;
  void SoundSent(REFERENCE_TIME start) { m_soundSent = start; }

  // The video size and the sound format the pins offer.
  void VideoSize(ULONG* width, ULONG* height);
  DVD_AUDIO_FORMAT AudioFormatOfStream(LONG stream);

  // IDvdControl2
  STDMETHODIMP PlayTitle(ULONG ulTitle, DWORD dwFlags, IDvdCmd** ppCmd) override;
  STDMETHODIMP PlayChapterInTitle(ULONG ulTitle, ULONG ulChapter, DWORD dwFlags, IDvdCmd** ppCmd) override;
  STDMETHODIMP PlayAtTimeInTitle(ULONG ulTitle, DVD_HMSF_TIMECODE* pStartTime, DWORD dwFlags, IDvdCmd** ppCmd) override;
  STDMETHODIMP ReturnFromSubmenu(DWORD dwFlags, IDvdCmd** ppCmd) override;
  STDMETHODIMP PlayAtTime(DVD_HMSF_TIMECODE* pTime, DWORD dwFlags, IDvdCmd** ppCmd) override;
  STDMETHODIMP PlayChapter(ULONG ulChapter, DWORD dwFlags, IDvdCmd** ppCmd) override;
  STDMETHODIMP PlayPrevChapter(DWORD dwFlags, IDvdCmd** ppCmd) override;
  STDMETHODIMP ReplayChapter(DWORD dwFlags, IDvdCmd** ppCmd) override;
  STDMETHODIMP PlayNextChapter(DWORD dwFlags, IDvdCmd** ppCmd) override;
  STDMETHODIMP PlayForwards(double dSpeed, DWORD dwFlags, IDvdCmd** ppCmd) override;
  STDMETHODIMP PlayBackwards(double dSpeed, DWORD dwFlags, IDvdCmd** ppCmd) override;
  STDMETHODIMP ShowMenu(DVD_MENU_ID MenuID, DWORD dwFlags, IDvdCmd** ppCmd) override;
  STDMETHODIMP Resume(DWORD dwFlags, IDvdCmd** ppCmd) override;
  STDMETHODIMP SelectRelativeButton(DVD_RELATIVE_BUTTON buttonDir) override;
  STDMETHODIMP ActivateButton() override;
  STDMETHODIMP SelectButton(ULONG ulButton) override;
  STDMETHODIMP SelectAndActivateButton(ULONG ulButton) override;
  STDMETHODIMP StillOff() override;
  STDMETHODIMP Pause(BOOL bState) override;
  STDMETHODIMP SelectAudioStream(ULONG ulAudio, DWORD dwFlags, IDvdCmd** ppCmd) override;
  STDMETHODIMP SelectSubpictureStream(ULONG ulSubPicture, DWORD dwFlags, IDvdCmd** ppCmd) override;
  STDMETHODIMP SetSubpictureState(BOOL bState, DWORD dwFlags, IDvdCmd** ppCmd) override;
  STDMETHODIMP SelectAngle(ULONG ulAngle, DWORD dwFlags, IDvdCmd** ppCmd) override;
  STDMETHODIMP SelectParentalLevel(ULONG ulParentalLevel) override;
  STDMETHODIMP SelectParentalCountry(BYTE bCountry[2]) override;
  STDMETHODIMP SelectKaraokeAudioPresentationMode(ULONG ulMode) override;
  STDMETHODIMP SelectVideoModePreference(ULONG ulPreferredDisplayMode) override;
  STDMETHODIMP SetDVDDirectory(LPCWSTR pszwPath) override;
  STDMETHODIMP ActivateAtPosition(POINT point) override;
  STDMETHODIMP SelectAtPosition(POINT point) override;
  STDMETHODIMP PlayChaptersAutoStop(ULONG ulTitle, ULONG ulChapter, ULONG ulChaptersToPlay, DWORD dwFlags,
                                    IDvdCmd** ppCmd) override;
  STDMETHODIMP AcceptParentalLevelChange(BOOL bAccept) override;
  STDMETHODIMP SetOption(DVD_OPTION_FLAG flag, BOOL fState) override;
  STDMETHODIMP SetState(IDvdState* pState, DWORD dwFlags, IDvdCmd** ppCmd) override;
  STDMETHODIMP PlayPeriodInTitleAutoStop(ULONG ulTitle, DVD_HMSF_TIMECODE* pStartTime, DVD_HMSF_TIMECODE* pEndTime,
                                         DWORD dwFlags, IDvdCmd** ppCmd) override;
  STDMETHODIMP SetGPRM(ULONG ulIndex, WORD wValue, DWORD dwFlags, IDvdCmd** ppCmd) override;
  STDMETHODIMP SelectDefaultMenuLanguage(LCID Language) override;
  STDMETHODIMP SelectDefaultAudioLanguage(LCID Language, DVD_AUDIO_LANG_EXT audioExtension) override;
  STDMETHODIMP SelectDefaultSubpictureLanguage(LCID Language, DVD_SUBPICTURE_LANG_EXT subpictureExtension) override;

  // IDvdInfo2
  STDMETHODIMP GetCurrentDomain(DVD_DOMAIN* pDomain) override;
  STDMETHODIMP GetCurrentLocation(DVD_PLAYBACK_LOCATION2* pLocation) override;
  STDMETHODIMP GetTotalTitleTime(DVD_HMSF_TIMECODE* pTotalTime, ULONG* ulTimeCodeFlags) override;
  STDMETHODIMP GetCurrentButton(ULONG* pulButtonsAvailable, ULONG* pulCurrentButton) override;
  STDMETHODIMP GetCurrentAngle(ULONG* pulAnglesAvailable, ULONG* pulCurrentAngle) override;
  STDMETHODIMP GetCurrentAudio(ULONG* pulStreamsAvailable, ULONG* pulCurrentStream) override;
  STDMETHODIMP GetCurrentSubpicture(ULONG* pulStreamsAvailable, ULONG* pulCurrentStream, BOOL* pbIsDisabled) override;
  STDMETHODIMP GetCurrentUOPS(ULONG* pulUOPs) override;
  STDMETHODIMP GetAllSPRMs(SPRMARRAY* pRegisterArray) override;
  STDMETHODIMP GetAllGPRMs(GPRMARRAY* pRegisterArray) override;
  STDMETHODIMP GetAudioLanguage(ULONG ulStream, LCID* pLanguage) override;
  STDMETHODIMP GetSubpictureLanguage(ULONG ulStream, LCID* pLanguage) override;
  STDMETHODIMP GetTitleAttributes(ULONG ulTitle, DVD_MenuAttributes* pMenu, DVD_TitleAttributes* pTitle) override;
  STDMETHODIMP GetVMGAttributes(DVD_MenuAttributes* pATR) override;
  STDMETHODIMP GetCurrentVideoAttributes(DVD_VideoAttributes* pATR) override;
  STDMETHODIMP GetAudioAttributes(ULONG ulStream, DVD_AudioAttributes* pATR) override;
  STDMETHODIMP GetKaraokeAttributes(ULONG ulStream, DVD_KaraokeAttributes* pAttributes) override;
  STDMETHODIMP GetSubpictureAttributes(ULONG ulStream, DVD_SubpictureAttributes* pATR) override;
  STDMETHODIMP GetDVDVolumeInfo(ULONG* pulNumOfVolumes, ULONG* pulVolume, DVD_DISC_SIDE* pSide,
                                ULONG* pulNumOfTitles) override;
  STDMETHODIMP GetDVDTextNumberOfLanguages(ULONG* pulNumOfLangs) override;
  STDMETHODIMP GetDVDTextLanguageInfo(ULONG ulLangIndex, ULONG* pulNumOfStrings, LCID* pLangCode,
                                      DVD_TextCharSet* pbCharacterSet) override;
  STDMETHODIMP GetDVDTextStringAsNative(ULONG ulLangIndex, ULONG ulStringIndex, BYTE* pbBuffer, ULONG ulMaxBufferSize,
                                        ULONG* pulActualSize, DVD_TextStringType* pType) override;
  STDMETHODIMP GetDVDTextStringAsUnicode(ULONG ulLangIndex, ULONG ulStringIndex, WCHAR* pchwBuffer,
                                         ULONG ulMaxBufferSize, ULONG* pulActualSize,
                                         DVD_TextStringType* pType) override;
  STDMETHODIMP GetPlayerParentalLevel(ULONG* pulParentalLevel, BYTE pbCountryCode[2]) override;
  STDMETHODIMP GetNumberOfChapters(ULONG ulTitle, ULONG* pulNumOfChapters) override;
  STDMETHODIMP GetTitleParentalLevels(ULONG ulTitle, ULONG* pulParentalLevels) override;
  STDMETHODIMP GetDVDDirectory(LPWSTR pszwPath, ULONG ulMaxSize, ULONG* pulActualSize) override;
  STDMETHODIMP IsAudioStreamEnabled(ULONG ulStreamNum, BOOL* pbEnabled) override;
  STDMETHODIMP GetDiscID(LPCWSTR pszwPath, ULONGLONG* pullDiscID) override;
  STDMETHODIMP GetState(IDvdState** pStateData) override;
  STDMETHODIMP GetMenuLanguages(LCID* pLanguages, ULONG ulMaxLanguages, ULONG* pulActualLanguages) override;
  STDMETHODIMP GetButtonAtPosition(POINT point, ULONG* pulButtonIndex) override;
  STDMETHODIMP GetCmdFromEvent(LONG_PTR lParam1, IDvdCmd** pCmdObj) override;
  STDMETHODIMP GetDefaultMenuLanguage(LCID* pLanguage) override;
  STDMETHODIMP GetDefaultAudioLanguage(LCID* pLanguage, DVD_AUDIO_LANG_EXT* pAudioExtension) override;
  STDMETHODIMP GetDefaultSubpictureLanguage(LCID* pLanguage, DVD_SUBPICTURE_LANG_EXT* pSubpictureExtension) override;
  STDMETHODIMP GetDecoderCaps(DVD_DECODER_CAPS* pCaps) override;
  STDMETHODIMP GetButtonRect(ULONG ulButton, RECT* pRect) override;
  STDMETHODIMP IsSubpictureStreamEnabled(ULONG ulStreamNum, BOOL* pbEnabled) override;

 protected:
  HRESULT FilterStop() override;
  HRESULT StopPlayback() override;

 private:
  struct Event {
    LONG code;
    LONG_PTR p1;
    LONG_PTR p2;
  };
  using Events = std::vector<Event>;

  // Opens the folder (POSIX path) as a disc; false when it is none.
  bool OpenDiscLocked(const std::string& posixDir);
  void ReadManagerLocked(const std::string& posixPath);
  void CloseDiscLocked();
  bool EnsureDiscLocked();
  void StartWorker();
  void StopWorker();
  void WorkerLoop();
  // Handles one libdvdnav event under the navigation lock, gathering the
  // graph events and the payloads to send.
  void OnNavEventLocked(int event, const BYTE* block, int length, Events& events);
  void UpdateLocationLocked(Events& events);
  void SplitPackLocked(const BYTE* pack, int length);
  void SendEvents(const Events& events);
  // Ends a still, marks a jump: the pins are flushed and the timeline
  // starts again. A button's jump (`pressed`, with its pressed colours
  // known) first shows the pressed button for a moment: the worker flushes
  // and reads the new place once the moment is over. Called with the
  // navigation lock held.
  void JumpedLocked(bool pressed = false);
  // While a pressed button is shown: waits until its moment is over (or a
  // command or the end cuts it short), then flushes the pins.
  void EndPressLocked(std::unique_lock<std::mutex>& nav);
  void LeaveStillLocked();
  // The worker has read where the jumps made so far lead.
  void PlacedLocked();
  // What the subpicture decoder is told (AM_KSPROPSETID_DvdSubPic): the
  // highlight of the selected button (or none) and whether subpictures are
  // shown, worked out under the navigation lock; they are sent when they
  // differ from what was sent last.
  void UpdateSubpicturePropsLocked();
  // The button of the current menu is being pressed (0: none under the
  // point): its pressed colours, shown until the jump it makes is read.
  void PressButtonLocked(ULONG button);
  // Sends what changed to the decoder; called without the navigation lock.
  void SendSubpictureProps();
  HRESULT ButtonCommand(bool notify, const std::function<HRESULT()>& command);
  void WaitIfBlockedLocked(std::unique_lock<std::mutex>& nav, DWORD flags);
  HRESULT CheckPlayingLocked() const;
  HRESULT TitleDomainOnlyLocked() const;
  LONG CurrentAudioLocked() const;
  void CurrentSubpictureLocked(LONG* stream, bool* on) const;
  ULONGLONG TitleTimeLocked() const;
  ULONGLONG DiscIdOf(const std::string& posixDir) const;
  HRESULT PlayPlaceLocked(const DvdPlace& place);
  DVD_DOMAIN DomainOfNavLocked() const;
  // The parental levels (bit L - 1 for level L) at which the disc lets
  // `title` play: all eight for a title, or a disc, without parental
  // management. Whether the player's level lets it play.
  unsigned TitleLevelsLocked(ULONG title) const;
  bool TitleAllowedLocked(ULONG title) const;
  // Where the disc is no more is to be played (a title the player's
  // level does not let play, the end of an automatic stop's period): the
  // graph hears `code`, the disc is in the stop domain and the pins end
  // their streams.
  void StopHereLocked(Events& events, LONG code, LONG_PTR param);
  // Whether a play that stops by itself ends at this place (it stops
  // there when it does): outside its chapters or title, or at its end time.
  // `time90k`: where in the title the place begins.
  bool AutoStopsAtLocked(DVD_DOMAIN domain, ULONG title, ULONG chapter, ULONGLONG time90k, Events& events);

  CCritSec m_lock;
  std::unique_ptr<CDvdOutputPin> m_video, m_audio, m_subpicture;
  // The time of the last sound sent since the last flush (-1: none), and
  // whether the graph runs.
  std::atomic<REFERENCE_TIME> m_soundSent{-1};
  std::atomic<bool> m_running{false};

  mutable std::mutex m_nav;
  std::condition_variable m_wake;
  dvdlib::dvdnav_s* m_dvd = nullptr;
  // The disc's video manager information, as libdvdread reads it (null
  // when it cannot), for what libdvdnav does not tell.
  dvdlib::dvd_reader_s* m_reader = nullptr;
  void* m_vmg = nullptr;  // ifo_handle_t
  bool m_streamsEnd = false;  // stopped here: the pins end their streams
  // A play that stops by itself: after the last of its chapters, or at its
  // end time in the title.
  enum class AutoStop { None, Chapters, Period } m_autoStop = AutoStop::None;
  ULONG m_autoStopTitle = 0, m_autoStopFirst = 0, m_autoStopLast = 0;
  ULONGLONG m_autoStopEnd = 0;  // 90 kHz, in the title
  bool m_autoStopReached = false;  // the play has been inside its span
  BOOL m_notifyParental = FALSE;
  std::wstring m_dir;  // as set or found, Windows form
  std::string m_posixDir;
  std::thread m_worker;
  bool m_quit = false;
  unsigned m_commands = 0;  // counts commands, to end a still

  // Where the disc is.
  DVD_DOMAIN m_domain = DVD_DOMAIN_Stop;
  ULONG m_title = 0;
  ULONG m_chapter = 0;
  ULONG m_buttons = 0;
  ULONG m_button = 0;
  bool m_inStill = false;
  unsigned m_commandsAtStill = 0;
  bool m_discStopped = false;
  bool m_atDiscStart = false;  // opened or reset: the first play comes first
  bool m_navPaused = false;    // IDvdControl2::Pause
  int m_stillSeconds = 0;
  ULONGLONG m_cellStart = 0;  // 90 kHz, in the title
  ULONGLONG m_cellFirstPtm = 0;
  bool m_cellFirstSeen = false;
  ULONGLONG m_vobuPtm = 0;
  int m_lastSecondSent = -1;
  LONG m_audioChoice = -1;  // the user's sound stream, -1 the disc's
  LONG m_subpictureChoice = -1;
  int m_subpictureOnChoice = -1;  // -1 the disc's, else 0/1
  bool m_choicesPending = false;
  bool m_resumable = false;
  DvdPlace m_resumePlace;

  // The continuous timeline of the samples.
  LONGLONG m_ptsOffset = 0;  // added to a packet's 90 kHz time
  LONGLONG m_elapsed = 0;    // 90 kHz, end of the last nav unit on the timeline
  bool m_newCell = true;
  unsigned m_jumps = 0;  // counts jumps; a block read before one is dropped
  unsigned m_placedJumps = 0;  // the jumps whose place the worker has read

  // The subpicture decoder's palette, highlight and compositing: as they
  // are now, as last sent, and whether the palette is still to be sent.
  AM_PROPERTY_SPPAL m_palette{};
  bool m_paletteDirty = false;
  AM_PROPERTY_SPHLI m_hli{}, m_hliSent{};
  bool m_hliEverSent = false;
  // The pressed button's highlight, the decoder's highlight while the
  // press is shown (until m_pressEnd on the navigator's clock).
  AM_PROPERTY_SPHLI m_pressed{};
  ULONG m_pressedButton = 0;
  bool m_pressShown = false;
  std::chrono::steady_clock::time_point m_pressEnd{};
  // From a button's activation until the navigator knows where it went (the
  // next navigation packet, or the still again): libdvdnav tells the pressed
  // button once more meanwhile, which must not bring the menu's highlight
  // back over the pressed colours before a title that has none.
  bool m_pressAwaitsPlace = false;
  BOOL m_composit = FALSE, m_compositSent = FALSE;
  bool m_compositEverSent = false;
  std::mutex m_propsSend;  // one sender at a time, in order
  std::condition_variable m_placed;
  bool m_flushPending = false;
  bool m_discontinuity = true;

  // Payloads of the last block, split by pin.
  struct Payload {
    CDvdOutputPin* pin;
    std::vector<BYTE> bytes;
    REFERENCE_TIME start;  // -1 none
  };
  std::vector<Payload> m_payloads;

  // Options and player settings.
  BOOL m_resetOnStop = TRUE;
  BOOL m_hmsfEvents = FALSE;
  ULONG m_parentalLevel = 0xFFFFFFFF;
  BYTE m_country[2] = {0, 0};
  LCID m_menuLanguage = 0, m_audioLanguage = 0, m_subpictureLanguage = 0;
  DVD_AUDIO_LANG_EXT m_audioExt = DVD_AUD_EXT_NotSpecified;
  DVD_SUBPICTURE_LANG_EXT m_subpictureExt = DVD_SP_EXT_NotSpecified;
};

}  // namespace qmv::platform::dshow
