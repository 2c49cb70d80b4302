/*
 * Drives the capture settings dialog: it lists the inputs and formats of the bound devices, keeps
 * the chosen formats and starts and stops recording through the host. The owner hands in device
 * interfaces with SetVideoDevice or SetAudioDevice, which drop the previous device and fill the
 * lists. List entries carry their meaning as item data: a pin number, a dialog kind or a pointer
 * to a format item. A format change runs ApplyFormats, RebuildPreview and ShowCurrentVideoSize in
 * that order, so the fields end up showing what the device delivers. Dialog values live in members
 * and in controls at once, and either side must be copied to the other before it is read.
 */
#include "capture/PlayerCaptureDialog.h"

#include <algorithm>
#include <ctime>
#include <cwchar>

#include "app/AppProfile.h"
#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "capture/CaptureOutput.h"
#include "capture/CaptureRecording.h"
#include "capture/CaptureSettings.h"
#include "common/ComModules.h"
#include "common/ComboBoxHelpers.h"
#include "common/GraphHelpers.h"
#include "platform/dshow/amvideo.h"
#include "platform/dshow/dvdmedia.h"
#include "platform/dshow/evcode.h"
#include "platform/mfc/afxdlgs.h"
#include "platform/modules/libloaderapi.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/user/winuser.h"
#include "theme/MessageBoxDialog.h"

namespace {

using ATL::CComPtr;

// {33D9A760-90C8-11D0-BD43-00A0C911CE86}, {33D9A761-...}: the compressor categories.
constexpr GUID kVideoCompressors = {0x33D9A760, 0x90C8, 0x11D0, {0xBD, 0x43, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
constexpr GUID kAudioCompressors = {0x33D9A761, 0x90C8, 0x11D0, {0xBD, 0x43, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
// {8CAE96B7-85B1-4605-B23C-17FF5262B296}: the outside Ogg multiplexer.
constexpr GUID kOggMux = {0x8CAE96B7, 0x85B1, 0x4605, {0xB2, 0x3C, 0x17, 0xFF, 0x52, 0x62, 0xB2, 0x96}};
constexpr UINT_PTR kRecordTimer = 1;
constexpr LONG kTunerPhysicalType = 1;  // PhysConn_Video_Tuner

// Falls back to the given text when the string resource cannot be loaded, so a caption or message
// still says something.
CString Text(UINT id, LPCWSTR fallback) {
  CString text;
  if (!text.LoadString(id)) text = fallback;
  return text;
}

// Types count from 1 and the table from 0, so type 3 reads kNames[2], "SVideo". A type outside 1
// to 14 is shown by number, for example "PhysicalType 15".
CString PhysicalTypeName(LONG type) {
  static const wchar_t* const kNames[] = {L"Tuner",         L"Composite",       L"SVideo",       L"RGB",  L"YRYBY",
                                          L"SerialDigital", L"ParallelDigital", L"SCSI",         L"AUX",  L"1394",
                                          L"USB",           L"VideoDecoder",    L"VideoEncoder", L"SCART"};
  if (type >= 1 && type <= 14) return kNames[type - 1];
  CString text;
  text.Format(L"PhysicalType %ld", type);
  return text;
}

// The "%.4f" frame rate the frame-rate field shows for a format.
CString RateText(const AM_MEDIA_TYPE& mt) {
  CString rate;
  rate.Format(L"%.4f", CaptureFrameRate(mt));
  return rate;
}

// The cast is unchecked: the caller must name the item type that this list's entries really point
// to. The result is null when the box has no window or nothing is selected, so callers test it
// before use.
template <class Item>
Item* SelectedItem(CComboBox& box) {
  const int sel = box.GetSafeHwnd() ? box.GetCurSel() : CB_ERR;
  if (sel < 0) return nullptr;
  return reinterpret_cast<Item*>(box.GetItemData(sel));
}

// Applies a stored format of the device before its formats are listed.
void RestoreDeviceFormat(const CString& displayName, IAMStreamConfig* config) {
  AM_MEDIA_TYPE* stored = nullptr;
  // The loaded format belongs to this function and is freed once SetFormat has had it. Without a
  // stored format the device keeps its present one.
  if (!config || !LoadDeviceFormat(displayName, &stored)) return;
  config->SetFormat(stored);
  DeleteMediaType(stored);
}

// Yields the running program's file name without folder and extension: "C:\Apps\Player.exe" gives
// "Player".
CString ProgramName() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  CString name(path);
  // ReverseFind gives -1 for a separator that does not occur, so the larger result is the last
  // separator of either kind, and -1 only when there is none.
  const int slash = std::max(name.ReverseFind(L'\\'), name.ReverseFind(L'/'));
  if (slash >= 0) name = name.Mid(slash + 1);
  const int dot = name.ReverseFind(L'.');
  // A dot in first place is not taken for an extension, as cutting there would leave an empty
  // name.
  if (dot > 0) name = name.Left(dot);
  return name;
}

}  // namespace

// Controls with the same reaction share a handler: the Set button and the audio format list both
// go to OnApply, and both buffer fields to OnBuffers.
BEGIN_MESSAGE_MAP(CPlayerCaptureDialog, CQMVThemeResizableDialog)
ON_WM_DESTROY()
ON_WM_TIMER()
ON_CBN_SELCHANGE(IDC_CAPTURE_VIDINPUT, &CPlayerCaptureDialog::OnVideoInput)
ON_CBN_SELCHANGE(IDC_CAPTURE_VIDTYPE, &CPlayerCaptureDialog::OnVideoType)
ON_CBN_SELCHANGE(IDC_CAPTURE_VIDSIZE, &CPlayerCaptureDialog::OnVideoSize)
ON_BN_CLICKED(IDC_CAPTURE_SET, &CPlayerCaptureDialog::OnApply)
ON_CBN_SELCHANGE(IDC_CAPTURE_AUDFORMAT, &CPlayerCaptureDialog::OnApply)
ON_CBN_SELCHANGE(IDC_CAPTURE_AUDINPUT, &CPlayerCaptureDialog::OnAudioInput)
ON_CBN_SELCHANGE(IDC_CAPTURE_AUDTYPE, &CPlayerCaptureDialog::OnAudioType)
ON_BN_CLICKED(IDC_CAPTURE_RECVIDEO, &CPlayerCaptureDialog::OnRecordSwitch)
ON_BN_CLICKED(IDC_CAPTURE_RECAUDIO, &CPlayerCaptureDialog::OnRecordSwitch)
ON_BN_CLICKED(IDC_CAPTURE_PREVVIDEO, &CPlayerCaptureDialog::OnPreviewSwitch)
ON_BN_CLICKED(IDC_CAPTURE_PREVAUDIO, &CPlayerCaptureDialog::OnPreviewSwitch)
ON_CBN_SELCHANGE(IDC_CAPTURE_VIDENC, &CPlayerCaptureDialog::OnVideoEncoder)
ON_CBN_SELCHANGE(IDC_CAPTURE_AUDENC, &CPlayerCaptureDialog::OnAudioEncoder)
ON_CBN_SELCHANGE(IDC_CAPTURE_VIDENCTYPE, &CPlayerCaptureDialog::OnVideoEncoderType)
ON_CBN_SELCHANGE(IDC_CAPTURE_AUDENCTYPE, &CPlayerCaptureDialog::OnAudioEncoderType)
ON_CBN_SELCHANGE(IDC_CAPTURE_VIDENCSIZE, &CPlayerCaptureDialog::OnVideoEncoderSize)
ON_CBN_SELCHANGE(IDC_CAPTURE_AUDENCFORMAT, &CPlayerCaptureDialog::OnAudioEncoderFormat)
ON_BN_CLICKED(IDC_CAPTURE_BROWSE, &CPlayerCaptureDialog::OnBrowse)
ON_CBN_SELCHANGE(IDC_CAPTURE_FILEFORMAT, &CPlayerCaptureDialog::OnFileFormat)
ON_BN_CLICKED(IDC_CAPTURE_RECORD, &CPlayerCaptureDialog::OnRecord)
ON_EN_CHANGE(IDC_CAPTURE_VIDBUFFERS, &CPlayerCaptureDialog::OnBuffers)
ON_EN_CHANGE(IDC_CAPTURE_AUDBUFFERS, &CPlayerCaptureDialog::OnBuffers)
END_MESSAGE_MAP()

CPlayerCaptureDialog::CPlayerCaptureDialog(ICaptureDialogHost* host, CWnd* panel)
    : CQMVThemeResizableDialog(IDD_CAPTURE_DIALOG, panel), m_host(host), m_panel(panel) {
  // Values that hold until LoadCaptureSettings replaces them. There is no window yet, so the two
  // release calls only clear the interfaces and format arrays and return before touching a
  // control.
  recordVideo = recordAudio = 1;
  videoPreview = audioPreview = 0;
  ReleaseVideoDevice();
  ReleaseAudioDevice();
}

// If a tuner is still bound, ReleaseVideoDevice stores its channel here before letting it go.
CPlayerCaptureDialog::~CPlayerCaptureDialog() {
  ReleaseVideoDevice();
  ReleaseAudioDevice();
}

void CPlayerCaptureDialog::DoDataExchange(CDataExchange* dx) {
  CQMVThemeResizableDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_CAPTURE_VIDINPUT, m_vidinput);
  DDX_Control(dx, IDC_CAPTURE_VIDTYPE, m_vidtype);
  DDX_Control(dx, IDC_CAPTURE_VIDSIZE, m_vidsize);
  DDX_Control(dx, IDC_CAPTURE_WIDTHSPIN, m_vidhor);
  DDX_Control(dx, IDC_CAPTURE_HEIGHTSPIN, m_vidver);
  DDX_Control(dx, IDC_CAPTURE_WIDTH, m_vidhoredit);
  DDX_Control(dx, IDC_CAPTURE_HEIGHT, m_vidveredit);
  DDX_Control(dx, IDC_CAPTURE_FPS, m_vidfpsedit);
  DDX_Control(dx, IDC_CAPTURE_SET, m_vidsetres);
  DDX_Control(dx, IDC_CAPTURE_AUDINPUT, m_audinput);
  DDX_Control(dx, IDC_CAPTURE_AUDTYPE, m_audtype);
  DDX_Control(dx, IDC_CAPTURE_AUDFORMAT, m_audformat);
  DDX_Control(dx, IDC_CAPTURE_VIDENC, m_vidcodec);
  DDX_Control(dx, IDC_CAPTURE_VIDENCTYPE, m_vidcodectype);
  DDX_Control(dx, IDC_CAPTURE_VIDENCSIZE, m_vidcodecsize);
  DDX_Control(dx, IDC_CAPTURE_AUDENC, m_audcodec);
  DDX_Control(dx, IDC_CAPTURE_AUDENCTYPE, m_audcodectype);
  DDX_Control(dx, IDC_CAPTURE_AUDENCFORMAT, m_audcodecformat);
  DDX_Control(dx, IDC_CAPTURE_VIDBUFFERS, m_vidbufferedit);
  DDX_Control(dx, IDC_CAPTURE_AUDBUFFERS, m_audbufferedit);
  DDX_Control(dx, IDC_CAPTURE_FILENAME, m_fileedit);
  DDX_Control(dx, IDC_CAPTURE_BROWSE, m_openfile);
  DDX_Control(dx, IDC_CAPTURE_FILEFORMAT, m_fileformat);
  DDX_Control(dx, IDC_CAPTURE_RECVIDEO, m_recvidcheck);
  DDX_Control(dx, IDC_CAPTURE_PREVVIDEO, m_prevvidcheck);
  DDX_Control(dx, IDC_CAPTURE_RECAUDIO, m_recaudcheck);
  DDX_Control(dx, IDC_CAPTURE_PREVAUDIO, m_prevaudcheck);
  DDX_Control(dx, IDC_CAPTURE_SEPAUDIO, m_sepaudiocheck);
  DDX_Control(dx, IDC_CAPTURE_RECORD, m_recordbtn);
  // From here on values move both ways. UpdateData(TRUE) overwrites these members with what the
  // controls hold, so a member changed in code must pass through MembersIntoControls before the
  // next read, or the change is lost.
  DDX_Check(dx, IDC_CAPTURE_RECVIDEO, recordVideo);
  DDX_Check(dx, IDC_CAPTURE_PREVVIDEO, videoPreview);
  DDX_Check(dx, IDC_CAPTURE_RECAUDIO, recordAudio);
  DDX_Check(dx, IDC_CAPTURE_PREVAUDIO, audioPreview);
  DDX_Check(dx, IDC_CAPTURE_SEPAUDIO, m_fSepAudio);
  DDX_Text(dx, IDC_CAPTURE_FILENAME, m_file);
  DDX_Text(dx, IDC_CAPTURE_VIDBUFFERS, m_nVidBuffers);
  DDX_Text(dx, IDC_CAPTURE_AUDBUFFERS, m_nAudBuffers);
  DDX_CBIndex(dx, IDC_CAPTURE_FILEFORMAT, m_nFileFormat);
}

BOOL CPlayerCaptureDialog::OnInitDialog() {
  CQMVThemeResizableDialog::OnInitDialog();
  ThemeChildControls(this);
  EnableDarkFrame(this);
  // The limits are wide enough not to restrict a real frame rate. The check for a usable rate is
  // in ApplyFormats, which takes only values above zero.
  m_vidfpsedit.m_minimum = -1e9f;
  m_vidfpsedit.m_maximum = 1e9f;
  return TRUE;
}

BOOL CPlayerCaptureDialog::PreTranslateMessage(MSG* msg) {
  // Enter in the frame-rate field applies the typed rate just as the Set button does. The message
  // still goes on to the base class afterwards.
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN && m_vidfpsedit.GetSafeHwnd() &&
      ::GetFocus() == m_vidfpsedit.GetSafeHwnd()) {
    ApplyFormats();
    RebuildPreview();
    ShowCurrentVideoSize();
  }
  return CQMVThemeResizableDialog::PreTranslateMessage(msg);
}

// ---------------------------------------------------------------- settings

void CPlayerCaptureDialog::LoadCaptureSettings() {
  // Loads once for each window: further calls return here until OnDestroy clears the flag.
  if (m_bSettingsLoaded) return;
  m_bSettingsLoaded = true;
  if (GetSafeHwnd()) {
    m_vidEncoders.Enumerate(m_vidcodec.GetSafeHwnd(), kVideoCompressors);
    m_vidEncoders.TakeEncoder(m_vidcodec.GetSafeHwnd(), kVideoCompressors, m_vcfa, m_vidcodectype.GetSafeHwnd(),
                              m_vidcodecsize.GetSafeHwnd(), videoEncoder, m_pVidEncMoniker, videoEncoderFormat);
    m_audEncoders.Enumerate(m_audcodec.GetSafeHwnd(), kAudioCompressors);
    m_audEncoders.TakeEncoder(m_audcodec.GetSafeHwnd(), kAudioCompressors, m_acfa, m_audcodectype.GetSafeHwnd(),
                              m_audcodecformat.GetSafeHwnd(), audioEncoder, m_pAudEncMoniker, audioEncoderFormat);
  }
  // Set before OnFileFormat runs at the end, because that method enables the record button for Ogg
  // Media only when this multiplexer is registered.
  m_fOggMuxAvailable = IsClsidRegistered(kOggMux);
  const CaptureSettings stored = LoadCaptureSettingsValues();
  m_nVidBuffers = stored.videoBuffers;
  m_nAudBuffers = stored.audioBuffers;
  recordVideo = stored.recordVideo;
  recordAudio = stored.recordAudio;
  videoPreview = stored.videoPreview;
  audioPreview = stored.audioPreview;
  m_nFileFormat = stored.fileFormat;
  m_fSepAudio = stored.separateAudio;
  m_file = SettleCaptureFileName(stored.fileName, ProgramName());
  // Without a window the settings still reach the members; only the lists and controls are left
  // out.
  if (!GetSafeHwnd()) return;
  m_fileformat.ResetContent();
  // The order of the names defines m_nFileFormat: 0 is AVI, 1 Ogg Media, 2 Matroska, 3 DirectShow
  // Media. The list must be filled before the members go into the controls, as an index cannot be
  // selected in an empty list and would be read back as no selection.
  for (const wchar_t* name : {L"AVI", L"Ogg Media", L"Matroska", L"DirectShow Media"}) m_fileformat.AddString(name);
  // Must precede OnFileFormat, which starts by reading the controls and would otherwise replace
  // the loaded values with the old contents.
  MembersIntoControls();
  OnFileFormat();
}

void CPlayerCaptureDialog::OnDestroy() {
  // Settings are written only if they were loaded, so a window that never loaded them does not
  // store its defaults. The child controls still exist during WM_DESTROY, so their last state can
  // be read. The buffer counts are not copied here, because OnBuffers stores them on each change.
  if (m_bSettingsLoaded) {
    UpdateData(TRUE);
    CaptureSettings values;
    values.recordVideo = recordVideo != 0;
    values.recordAudio = recordAudio != 0;
    values.videoPreview = videoPreview;
    values.audioPreview = audioPreview;
    values.fileFormat = m_nFileFormat;
    values.fileName = m_file;
    values.separateAudio = m_fSepAudio != 0;
    SaveCaptureSettingsValues(values);
  }
  // A window created later from the same object loads its settings and lists again.
  m_bSettingsLoaded = false;
  CQMVThemeResizableDialog::OnDestroy();
}

void CPlayerCaptureDialog::MembersIntoControls() {
  if (!GetSafeHwnd()) return;
  // Filling the edits reports their changes: those are not the user's.
  m_bMovingIntoControls = true;
  UpdateData(FALSE);
  m_bMovingIntoControls = false;
}

void CPlayerCaptureDialog::OnBuffers() {
  // Edits report changes while UpdateData(FALSE) is still filling them. Without the flag, writing
  // the video count would trigger a read at a moment when the audio field still holds its old
  // text, and that old number would replace m_nAudBuffers and be stored.
  if (!m_bSettingsLoaded || m_bMovingIntoControls) return;
  UpdateData(TRUE);
  SaveCaptureBufferCounts(m_nVidBuffers, m_nAudBuffers);
}

// ---------------------------------------------------------------- devices

void CPlayerCaptureDialog::SetVideoDevice(const CString& displayName, IAMStreamConfig* config, IAMCrossbar* crossbar,
                                          IAMTVTuner* tuner) {
  // Comes before the new name is taken: the release stores the old tuner's channel under
  // m_VidDisplayName, which must still be the old device's name.
  ReleaseVideoDevice();
  m_VidDisplayName = displayName;
  m_pAMVSC = config;
  m_pAMXB = crossbar;
  m_pAMTuner = tuner;
  // With all interfaces null the call amounts to a release, and the lists stay empty and disabled.
  if (config || crossbar || tuner) FillVideoInputs();
}

// The variant for Video for Windows drivers. Crossbar and tuner stay empty after the release, and
// that is how FillVideoInputs and OnVideoInput tell the two kinds of device apart.
void CPlayerCaptureDialog::SetVideoDevice(const CString& displayName, IAMStreamConfig* config,
                                          IAMVfwCaptureDialogs* vfw) {
  ReleaseVideoDevice();
  m_VidDisplayName = displayName;
  m_pAMVSC = config;
  m_pAMVfwCD = vfw;
  if (config || vfw) FillVideoInputs();
}

void CPlayerCaptureDialog::SetAudioDevice(const CString& displayName, IAMStreamConfig* config,
                                          const std::vector<CComPtr<IAMAudioInputMixer>>& inputs) {
  ReleaseAudioDevice();
  m_AudDisplayName = displayName;
  m_pAMASC = config;
  // The order of this vector matters: an entry's index is the item data of its list entry and the
  // pin index that SelectAudioInput expects.
  m_pAMAIM = inputs;
  if (config || !inputs.empty()) FillAudioInputs();
}

void CPlayerCaptureDialog::ReleaseVideoDevice() {
  // The channel has to be read while the tuner is still held. It is stored under the device name,
  // so a device without a name is skipped, and a channel that cannot be read is stored as 0.
  if (m_pAMTuner && !m_VidDisplayName.IsEmpty()) {
    long channel = 0;
    if (FAILED(m_pAMTuner->get_Channel(&channel, nullptr, nullptr))) channel = 0;
    SaveCaptureChannel(m_VidDisplayName, channel);
  }
  m_vfa.RemoveAll();
  m_pAMXB.Release();
  m_pAMTuner.Release();
  m_pAMVSC.Release();
  m_pAMVfwCD.Release();
  // The interfaces are already released at this point, so the method also works before the window
  // exists. Everything below only resets controls.
  if (!GetSafeHwnd()) return;
  for (CComboBox* box : {&m_vidinput, &m_vidtype, &m_vidsize}) {
    box->ResetContent();
    box->EnableWindow(FALSE);
  }
  for (CWnd* w :
       {static_cast<CWnd*>(&m_vidhor), static_cast<CWnd*>(&m_vidver), static_cast<CWnd*>(&m_vidhoredit),
        static_cast<CWnd*>(&m_vidveredit), static_cast<CWnd*>(&m_vidfpsedit), static_cast<CWnd*>(&m_vidsetres)})
    w->EnableWindow(FALSE);
  m_vidfps = 0;
  // UpdateRecordButton reads the controls back into the members, so the members have to be written
  // out first.
  MembersIntoControls();
  // Without the device there is nothing to record from it.
  UpdateRecordButton();
}

void CPlayerCaptureDialog::ReleaseAudioDevice() {
  m_afa.RemoveAll();
  m_pAMASC.Release();
  m_pAMAIM.clear();
  // As with video, the interfaces go first and the controls follow only if there is a window.
  if (!GetSafeHwnd()) return;
  for (CComboBox* box : {&m_audinput, &m_audtype, &m_audformat}) {
    box->ResetContent();
    box->EnableWindow(FALSE);
  }
  MembersIntoControls();
  UpdateRecordButton();
}

void CPlayerCaptureDialog::FillVideoInputs() {
  if (!GetSafeHwnd()) return;
  if (m_pAMXB) {
    long outputs = 0, inputs = 0;
    m_pAMXB->get_PinCounts(&outputs, &inputs);
    for (long i = 0; i < inputs; ++i) {
      long related = -1, type = 0;
      // Inputs of type 4096 and above are left out, so a list position is not a pin number. With
      // pins 0 and 2 listed and pin 1 skipped, the two entries carry 0 and 2 as item data, and
      // lookups compare that data.
      if (FAILED(m_pAMXB->get_CrossbarPinInfo(TRUE, i, &related, &type)) || type >= 4096) continue;
      const int item = m_vidinput.AddString(PhysicalTypeName(type));
      m_vidinput.SetItemData(item, static_cast<DWORD_PTR>(i));
    }
    if (m_vidinput.GetCount() > 0) m_vidinput.EnableWindow(TRUE);
    // Selects the input the crossbar is routed to now. An output fed by an input that is not
    // listed is passed over, and the first one with a listed input decides.
    for (long o = 0; o < outputs; ++o) {
      long from = -1;
      if (m_pAMXB->get_IsRoutedTo(o, &from) != S_OK) continue;
      int found = -1;
      for (int e = 0; e < m_vidinput.GetCount(); ++e)
        if (static_cast<long>(m_vidinput.GetItemData(e)) == from) found = e;
      if (found >= 0) {
        m_vidinput.SetCurSel(found);
        break;
      }
    }
    // Setting the selection in code sends no notification, so the handler is called directly. It
    // routes the related audio input along with the video input and does nothing if no entry was
    // selected.
    OnVideoInput();
  } else if (m_pAMVfwCD) {
    // The kinds are the values HasDialog and ShowDialog take. They become the item data, from
    // which OnVideoInput knows the dialog to open.
    const struct {
      int kind;
      const wchar_t* name;
    } kDialogs[] = {{1, L"Source"}, {2, L"Format"}, {4, L"Display"}};
    for (const auto& d : kDialogs)
      if (m_pAMVfwCD->HasDialog(d.kind) == S_OK) {
        const int item = m_vidinput.AddString(d.name);
        m_vidinput.SetItemData(item, static_cast<DWORD_PTR>(d.kind));
      }
    if (m_vidinput.GetCount() > 0) {
      m_vidinput.EnableWindow(TRUE);
      // Selecting in code does not notify, so no driver dialog opens merely because a device was
      // bound.
      m_vidinput.SetCurSel(0);
    }
  }
  if (m_pAMVSC) {
    RestoreDeviceFormat(m_VidDisplayName, m_pAMVSC);
    LoadStreamFormats(m_pAMVSC, m_vfa, m_vidtype.GetSafeHwnd(), m_vidsize.GetSafeHwnd(), videoFormat);
  }
  // Size and rate can be edited only when the device listed at least one video type.
  if (m_vidtype.GetCount() > 0)
    for (CWnd* w :
         {static_cast<CWnd*>(&m_vidfpsedit), static_cast<CWnd*>(&m_vidhor), static_cast<CWnd*>(&m_vidver),
          static_cast<CWnd*>(&m_vidhoredit), static_cast<CWnd*>(&m_vidveredit), static_cast<CWnd*>(&m_vidsetres)})
      w->EnableWindow(TRUE);
  m_recvidcheck.EnableWindow(TRUE);
  m_prevvidcheck.EnableWindow(TRUE);
  // The formats are applied and shown, but unlike in OnApply the preview graph is not rebuilt
  // here.
  ApplyFormats();
  ShowCurrentVideoSize();
  MembersIntoControls();
  UpdateRecordButton();
}

void CPlayerCaptureDialog::FillAudioInputs() {
  if (!GetSafeHwnd()) return;
  int enabled = -1;
  for (size_t i = 0; i < m_pAMAIM.size(); ++i) {
    CComQIPtr<IPin> pin = m_pAMAIM[i].p;
    const int item = m_audinput.AddString(QueryPinName(pin));
    m_audinput.SetItemData(item, static_cast<DWORD_PTR>(i));
    BOOL on = FALSE;
    // If several inputs report being enabled, the last one is selected. If none does, the list is
    // left without a selection.
    if (SUCCEEDED(m_pAMAIM[i]->get_Enable(&on)) && on) enabled = static_cast<int>(i);
  }
  if (m_audinput.GetCount() > 0) {
    if (enabled >= 0) m_audinput.SelectByItemData(static_cast<DWORD_PTR>(enabled));
    m_audinput.EnableWindow(TRUE);
  }
  if (m_pAMASC) {
    RestoreDeviceFormat(m_AudDisplayName, m_pAMASC);
    LoadStreamFormats(m_pAMASC, m_afa, m_audtype.GetSafeHwnd(), m_audformat.GetSafeHwnd(), audioFormat);
  }
  m_recaudcheck.EnableWindow(TRUE);
  m_prevaudcheck.EnableWindow(TRUE);
  ApplyFormats();
  ShowCurrentVideoSize();
  MembersIntoControls();
  UpdateRecordButton();
}

bool CPlayerCaptureDialog::IsTunerInputSelected() {
  // Tells whether the selected entry is a tuner by asking the crossbar for the type of its pin,
  // not by comparing the displayed name. Without a crossbar or a selection the answer is false.
  if (!m_pAMXB || !m_vidinput.GetSafeHwnd()) return false;
  const int sel = m_vidinput.GetCurSel();
  if (sel < 0) return false;
  long related = -1, type = 0;
  return SUCCEEDED(
             m_pAMXB->get_CrossbarPinInfo(TRUE, static_cast<long>(m_vidinput.GetItemData(sel)), &related, &type)) &&
         type == kTunerPhysicalType;
}

// Takes a crossbar pin number, not a list position, and acts as if the user had picked that entry,
// routing included. False means there is no crossbar or the pin is not listed.
bool CPlayerCaptureDialog::SelectVideoInput(int pinIndex) {
  if (!m_pAMXB || pinIndex < 0 || !m_vidinput.GetSafeHwnd()) return false;
  for (int e = 0; e < m_vidinput.GetCount(); ++e)
    if (static_cast<int>(m_vidinput.GetItemData(e)) == pinIndex) {
      m_vidinput.SetCurSel(e);
      OnVideoInput();
      return true;
    }
  return false;
}

// The audio counterpart: the index is a position in m_pAMAIM. A match enables that input and
// switches the others off through OnAudioInput.
bool CPlayerCaptureDialog::SelectAudioInput(int pinIndex) {
  if (pinIndex < 0 || !m_audinput.GetSafeHwnd()) return false;
  for (int e = 0; e < m_audinput.GetCount(); ++e)
    if (static_cast<int>(m_audinput.GetItemData(e)) == pinIndex) {
      m_audinput.SetCurSel(e);
      OnAudioInput();
      return true;
    }
  return false;
}

void CPlayerCaptureDialog::OnVideoInput() {
  const int sel = m_vidinput.GetCurSel();
  if (sel < 0) return;
  // What the number means depends on the device: a crossbar input pin in the first branch, a
  // driver dialog kind in the second.
  const long data = static_cast<long>(m_vidinput.GetItemData(sel));
  if (data < 0) return;
  if (m_pAMXB) {
    long related = -1, type = 0;
    if (FAILED(m_pAMXB->get_CrossbarPinInfo(TRUE, data, &related, &type))) return;
    long outputs = 0, inputs = 0;
    m_pAMXB->get_PinCounts(&outputs, &inputs);
    // The input and its related audio input go to the first outputs that take them.
    for (long input : {data, related}) {
      // A related pin of -1 means the input has no partner to route. Otherwise each is placed
      // separately: if output 0 takes only the video input, the search for the audio input goes on
      // to output 1.
      if (input < 0) continue;
      for (long o = 0; o < outputs; ++o)
        if (m_pAMXB->CanRoute(o, input) == S_OK) {
          m_pAMXB->Route(o, input);
          break;
        }
    }
  } else if (m_pAMVfwCD) {
    if (m_pAMVfwCD->HasDialog(data) != S_OK) return;
    HRESULT hr = m_pAMVfwCD->ShowDialog(data, GetSafeHwnd());
    if (hr == VFW_E_NOT_STOPPED) {
      // The driver's dialog needs the graph stopped: once more, stopped.
      m_host->SendPlayerCommand(890);
      hr = m_pAMVfwCD->ShowDialog(data, GetSafeHwnd());
      m_host->SendPlayerCommand(887);
    }
    // The driver's dialog can leave a format with which the pins no longer connect, so the formats
    // are applied again and the preview graph is rebuilt.
    if (hr == VFW_E_CANNOT_CONNECT) {
      ApplyFormats();
      RebuildPreview();
      ShowCurrentVideoSize();
    }
  }
}

void CPlayerCaptureDialog::OnAudioInput() {
  // Makes the selected input the only enabled one. With nothing selected, sel is -1, matches no
  // entry, and every listed input is switched off.
  const int sel = m_audinput.GetCurSel();
  for (int e = 0; e < m_audinput.GetCount(); ++e) {
    const size_t pin = static_cast<size_t>(m_audinput.GetItemData(e));
    if (pin < m_pAMAIM.size()) m_pAMAIM[pin]->put_Enable(e == sel ? TRUE : FALSE);
  }
}

// ---------------------------------------------------------------- formats

void CPlayerCaptureDialog::OnVideoType() {
  // A new type brings a new list of sizes, and the size it leaves selected is then handled as if
  // the user had chosen it.
  if (RefillSizeList(m_vfa, m_vidtype.GetSafeHwnd(), m_vidsize.GetSafeHwnd())) OnVideoSize();
}

void CPlayerCaptureDialog::OnAudioType() {
  if (RefillSizeList(m_afa, m_audtype.GetSafeHwnd(), m_audformat.GetSafeHwnd())) OnApply();
}

void CPlayerCaptureDialog::OnVideoSize() {
  auto* item = SelectedItem<CFormatItem<VIDEO_STREAM_CONFIG_CAPS>>(m_vidsize);
  if (item) {
    if (BITMAPINFOHEADER* header = CaptureVideoHeader(item->mt)) {
      // The spin control limits a position to its range, and the range may still be that of the
      // last format. With an old maximum of 720, a width of 1920 would be cut to 720.
      // ShowCurrentVideoSize narrows the range again afterwards.
      m_vidhor.SetRange32(0, 32767);
      m_vidver.SetRange32(0, 32767);
      m_vidhor.SetPos32(header->biWidth);
      // The height is negative for images stored top row first, so -480 is shown as 480.
      m_vidver.SetPos32(std::abs(header->biHeight));
      m_vidfpsedit.SetWindowText(RateText(item->mt));
    }
  }
  // Reads width, height and rate from the fields just filled, so it must follow them.
  ApplyFormats();
  RebuildPreview();
  ShowCurrentVideoSize();
}

void CPlayerCaptureDialog::OnApply() {
  // ShowCurrentVideoSize comes last because it asks the device for its format, which can differ
  // from the requested one after the graph is rebuilt.
  ApplyFormats();
  RebuildPreview();
  ShowCurrentVideoSize();
}

// Gathers the chosen formats into videoFormat and audioFormat and stores them for the device. It
// does not call SetFormat itself, so callers follow it with RebuildPreview where the graph has to
// change.
void CPlayerCaptureDialog::ApplyFormats() {
  if (GetSafeHwnd()) UpdateData(TRUE);
  if (m_vidfpsedit.GetSafeHwnd()) {
    CString text;
    m_vidfpsedit.GetWindowText(text);
    float rate = 0;
    // Empty text, text that is not a number, zero and negative values leave the last rate in
    // place: "29.97" is taken, "0" is not.
    if (!text.IsEmpty() && swscanf(text, L"%f", &rate) == 1 && rate > 0) m_vidfps = rate;
  }
  // Video: the chosen size, else what the device delivers now.
  CMediaType working;
  bool have = false;
  if (auto* item = SelectedItem<CFormatItem<VIDEO_STREAM_CONFIG_CAPS>>(m_vidsize)) {
    working = item->mt;
    have = true;
  } else if (m_pAMVSC) {
    AM_MEDIA_TYPE* present = nullptr;
    if (SUCCEEDED(m_pAMVSC->GetFormat(&present)) && present) {
      working = *present;
      // GetFormat allocates the type it returns. The assignment above has copied it, so the
      // original is freed here.
      DeleteMediaType(present);
      have = true;
    }
  }
  if (have) {
    const int width = m_vidhor.GetSafeHwnd() ? m_vidhor.GetPos32() : 0;
    const int height = m_vidver.GetSafeHwnd() ? m_vidver.GetPos32() : 0;
    // The chosen format is only a starting point: the rate and size from the fields go into the
    // working copy before it is stored, while the list entry stays as it was.
    ApplyVideoFormatChoice(working, m_vidfps, width, height);
    SaveDeviceFormat(m_VidDisplayName, &working);
    videoFormat = working;
  }
  // Audio likewise.
  CMediaType audio;
  have = false;
  // An audio format is taken whole, since there are no fields that alter it. If neither a
  // selection nor a device exists, audioFormat and the stored format stay untouched.
  if (auto* item = SelectedItem<CFormatItem<AUDIO_STREAM_CONFIG_CAPS>>(m_audformat)) {
    audio = item->mt;
    have = true;
  } else if (m_pAMASC) {
    AM_MEDIA_TYPE* present = nullptr;
    if (SUCCEEDED(m_pAMASC->GetFormat(&present)) && present) {
      audio = *present;
      DeleteMediaType(present);
      have = true;
    }
  }
  if (have) {
    SaveDeviceFormat(m_AudDisplayName, &audio);
    audioFormat = audio;
  }
}

void CPlayerCaptureDialog::ShowCurrentVideoSize() {
  auto* item = SelectedItem<CFormatItem<VIDEO_STREAM_CONFIG_CAPS>>(m_vidsize);
  // Both are needed: the selected entry supplies the limits and steps, and the device supplies the
  // actual size and rate.
  if (!item || !m_pAMVSC) return;
  AM_MEDIA_TYPE* present = nullptr;
  if (FAILED(m_pAMVSC->GetFormat(&present)) || !present) return;
  if (BITMAPINFOHEADER* header = CaptureVideoHeader(*present)) {
    const VIDEO_STREAM_CONFIG_CAPS& caps = item->caps;
    // The limits are set before the positions, because a position outside the old range would be
    // cut to it.
    m_vidhor.SetRange32(caps.MinOutputSize.cx, caps.MaxOutputSize.cx);
    m_vidver.SetRange32(caps.MinOutputSize.cy, caps.MaxOutputSize.cy);
    // The arrows move by the device's own step and speed up when held: with a granularity of 8 the
    // step is 8 at first, 16 after two seconds and 32 after four.
    UDACCEL horizontal[] = {{0, static_cast<UINT>(caps.OutputGranularityX)},
                            {2, static_cast<UINT>(caps.OutputGranularityX * 2)},
                            {4, static_cast<UINT>(caps.OutputGranularityX * 4)}};
    UDACCEL vertical[] = {{0, static_cast<UINT>(caps.OutputGranularityY)},
                          {2, static_cast<UINT>(caps.OutputGranularityY * 2)},
                          {4, static_cast<UINT>(caps.OutputGranularityY * 4)}};
    m_vidhor.SetAccel(3, horizontal);
    m_vidver.SetAccel(3, vertical);
    m_vidhor.SetPos32(header->biWidth);
    m_vidver.SetPos32(std::abs(header->biHeight));
    m_vidfpsedit.SetWindowText(RateText(*present));
  }
  // Reached whether or not the format had a video header, so the allocated type is freed either
  // way.
  DeleteMediaType(present);
}

// ---------------------------------------------------------------- preview and record switches

void CPlayerCaptureDialog::RebuildPreview() {
  // The two false arguments ask for a graph without recording; OnRecord passes true in the same
  // places.
  if (m_host) m_host->BuildCaptureRecordGraph(videoPreview, false, audioPreview, false);
}

void CPlayerCaptureDialog::EnableEncoderLists() {
  // A list with a single entry offers no choice, so it stays disabled.
  m_vidcodec.EnableWindow(m_vidcodec.GetCount() > 1);
  m_audcodec.EnableWindow(m_audcodec.GetCount() > 1);
}

void CPlayerCaptureDialog::UpdateRecordButton() {
  if (!GetSafeHwnd()) return;
  UpdateData(TRUE);
  // Recording needs a file name and at least one stream whose device is bound and whose check box
  // is set. With only a video device and only the audio box checked, the button is disabled.
  const bool can = !m_file.IsEmpty() && ((m_pAMVSC && recordVideo) || (m_pAMASC && recordAudio));
  m_recordbtn.EnableWindow(can ? TRUE : FALSE);
  EnableEncoderLists();
}

void CPlayerCaptureDialog::OnRecordSwitch() { UpdateRecordButton(); }

void CPlayerCaptureDialog::OnPreviewSwitch() {
  UpdateData(TRUE);
  OnApply();
}

// ---------------------------------------------------------------- encoders

void CPlayerCaptureDialog::OnVideoEncoder() {
  m_vidEncoders.ShowProperties(m_vidcodec.GetSafeHwnd(), GetSafeHwnd());
  m_vidEncoders.TakeEncoder(m_vidcodec.GetSafeHwnd(), kVideoCompressors, m_vcfa, m_vidcodectype.GetSafeHwnd(),
                            m_vidcodecsize.GetSafeHwnd(), videoEncoder, m_pVidEncMoniker, videoEncoderFormat);
}

void CPlayerCaptureDialog::OnAudioEncoder() {
  m_audEncoders.ShowProperties(m_audcodec.GetSafeHwnd(), GetSafeHwnd());
  m_audEncoders.TakeEncoder(m_audcodec.GetSafeHwnd(), kAudioCompressors, m_acfa, m_audcodectype.GetSafeHwnd(),
                            m_audcodecformat.GetSafeHwnd(), audioEncoder, m_pAudEncMoniker, audioEncoderFormat);
}

void CPlayerCaptureDialog::OnVideoEncoderType() {
  // Type, size and encoder form a chain: the refilled size list leads to OnVideoEncoderSize, which
  // takes the format and makes a new encoder.
  if (RefillSizeList(m_vcfa, m_vidcodectype.GetSafeHwnd(), m_vidcodecsize.GetSafeHwnd())) OnVideoEncoderSize();
}

void CPlayerCaptureDialog::OnAudioEncoderType() {
  if (RefillSizeList(m_acfa, m_audcodectype.GetSafeHwnd(), m_audcodecformat.GetSafeHwnd())) OnAudioEncoderFormat();
}

void CPlayerCaptureDialog::OnVideoEncoderSize() {
  auto* item = SelectedItem<CFormatItem<VIDEO_STREAM_CONFIG_CAPS>>(m_vidcodecsize);
  if (!item) return;
  videoEncoderFormat = item->mt;
  // A format choice gets an encoder of its own.
  videoEncoder.Release();
  // The pointer must be empty before its address is handed over, hence the release above. If
  // binding fails or there is no moniker, videoEncoder stays null.
  if (m_pVidEncMoniker)
    m_pVidEncMoniker->BindToObject(nullptr, nullptr, __uuidof(IBaseFilter), reinterpret_cast<void**>(&videoEncoder));
}

void CPlayerCaptureDialog::OnAudioEncoderFormat() {
  auto* item = SelectedItem<CFormatItem<AUDIO_STREAM_CONFIG_CAPS>>(m_audcodecformat);
  if (!item) return;
  audioEncoderFormat = item->mt;
  // As for video, the old filter is dropped and a new one is bound from the moniker, so
  // audioEncoder is null if that does not succeed.
  audioEncoder.Release();
  if (m_pAudEncMoniker)
    m_pAudEncMoniker->BindToObject(nullptr, nullptr, __uuidof(IBaseFilter), reinterpret_cast<void**>(&audioEncoder));
}

// ---------------------------------------------------------------- output file and recording

void CPlayerCaptureDialog::OnFileFormat() {
  UpdateData(TRUE);
  // The name's real extension is replaced; a name without one gets it.
  if (!m_file.IsEmpty()) m_file = ApplyCaptureFormat(m_file, m_nFileFormat);
  // Shows the new extension in the name field; otherwise the next read of the controls would bring
  // back the old name.
  MembersIntoControls();
  // Buffer counts apply only to AVI and Ogg Media. OnRecord uses the same test before it creates
  // buffer filters, so the two must change together.
  const bool buffered = m_nFileFormat == 0 || m_nFileFormat == 1;
  m_vidbufferedit.EnableWindow(buffered ? TRUE : FALSE);
  m_audbufferedit.EnableWindow(buffered ? TRUE : FALSE);
  m_recordbtn.EnableWindow(m_nFileFormat != 1 || m_fOggMuxAvailable ? TRUE : FALSE);
}

void CPlayerCaptureDialog::OnBrowse() {
  CFileDialog dialog(FALSE, nullptr, nullptr,
                     OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_EXPLORER | OFN_ENABLESIZING,
                     L"Media files (*.avi,*.ogm,*.mkv,*.dsm)|*.avi;*.ogm;*.mkv;*.dsm|", this);
  // The panel behaves as during a menu: auto-hide leaves it shown.
  if (m_panel) m_panel->SendMessage(WM_ENTERMENULOOP, FALSE);
  const INT_PTR answer = dialog.DoModal();
  if (m_panel) m_panel->SendMessage(WM_EXITMENULOOP, FALSE);
  if (answer == IDOK) {
    CString path = dialog.GetPathName();
    // A recognised extension changes the file format to match the name. Otherwise the format stays
    // and its extension is appended to the path.
    const int format = CaptureFormatOfPath(path);
    if (format >= 0)
      m_nFileFormat = format;
    else
      path += CaptureFormatExtension(m_nFileFormat);
    m_file = path;
    // Must precede UpdateRecordButton below, which reads the name and format back from the
    // controls.
    MembersIntoControls();
  }
  m_fileedit.SetFocus();
  UpdateRecordButton();
}

void CPlayerCaptureDialog::CreateMultiplexers() {
  mux.Release();
  audioMux.Release();
  UpdateData(TRUE);
  // A failure is not reported here: mux stays null, and OnRecord takes that as the sign to use a
  // plain File Writer.
  if (FAILED(CreateCaptureMultiplexer(m_nFileFormat, mux))) mux.Release();
  if (m_nFileFormat < 0 || m_nFileFormat > 3) return;
  // The audio multiplexer exists only when audio goes into a file of its own. OnRecord tests
  // audioMux before it opens the second file.
  if (m_fSepAudio) CreateCaptureWavWriter(audioMux);
}

void CPlayerCaptureDialog::OnRecord() {
  if (!m_host) return;
  UpdateData(TRUE);
  // One handler serves both directions: the host's recording state decides between starting and
  // stopping. The starting part opens the outputs before it locks any control, so an error return
  // leaves the dialog usable.
  if (!m_host->IsRecording()) {
    CreateMultiplexers();
    // The name is worked out from the pattern and the present time at each start. The audio file
    // name is derived from this result, so both belong to the same moment.
    const CString fileName = CaptureFileNameAt(m_file, std::time(nullptr));
    const CString caption = Text(41280, L"Capture Error");
    // With a multiplexer that cannot be made, a File Writer takes the streams.
    if (FAILED(mux ? OpenCaptureSink(mux, fileName, sink) : OpenCaptureSink(nullptr, fileName, sink))) {
      sink.Release();
      // The plain writer is tried only when there is no multiplexer. If a multiplexer exists but
      // its file cannot be opened, sink stays empty and the error is shown.
      if (!mux) {
        CComPtr<IBaseFilter> writer;
        CComQIPtr<IFileSinkFilter2> named;
        // The writer becomes the sink only after the name and the overwrite mode are both
        // accepted; any failed step leaves sink null for the check below.
        if (SUCCEEDED(writer.CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER)) && (named = writer.p) &&
            SUCCEEDED(named->SetFileName(fileName, nullptr)) && SUCCEEDED(named->SetMode(AM_FILE_OVERWRITE)))
          sink = writer;
      }
      if (!sink) {
        ThemedMessageBox(this, Text(41291, L"Error initializing the output file."), caption, MB_OK | MB_ICONERROR);
        return;
      }
    }
    audioSink.Release();
    const CString audioFile = CaptureAudioFileName(fileName);
    if (m_fSepAudio && recordAudio && audioMux && !audioFile.IsEmpty() &&
        FAILED(OpenCaptureSink(audioMux, audioFile, audioSink))) {
      ThemedMessageBox(this, Text(41292, L"Error initializing the audio output file."), caption, MB_OK | MB_ICONERROR);
      return;
    }
    const bool buffered = m_nFileFormat == 0 || m_nFileFormat == 1;
    videoBuffer.Release();
    // The second argument tells the buffers apart, 0 for video and 1 for audio. A count of 0 means
    // no buffer filter for that stream.
    if (recordVideo && m_nVidBuffers > 0 && buffered) CreateCaptureBufferFilter(m_nVidBuffers, 0, videoBuffer);
    audioBuffer.Release();
    if (recordAudio && m_nAudBuffers > 0 && buffered) CreateCaptureBufferFilter(m_nAudBuffers, 1, audioBuffer);
    // From here the settings cannot be changed by hand until the recording ends; only the button,
    // now "Stop", remains enabled.
    SetControlsLocked(true);
    if (m_host->HasCaptureGraph() && !m_host->IsRecording() && (mux || sink)) {
      ::SetPriorityClass(::GetCurrentProcess(), HIGH_PRIORITY_CLASS);
      // The graph must be complete before the play command is sent, and the host is marked as
      // recording last. The stopping part clears that mark before it builds the preview graph.
      m_host->BuildCaptureRecordGraph(videoPreview, true, audioPreview, true);
      // The filter graph manager's own answer to repaint events is switched off for the length of
      // the recording and restored when it stops.
      if (IMediaEventEx* events = m_host->CaptureGraphEvents()) events->CancelDefaultHandling(EC_REPAINT);
      m_host->SendPlayerCommand(887);
      m_host->SetRecording(true);
    }
    // Ticks ten times a second so that OnTimer can watch the free disk space.
    m_nRecordTimerID = SetTimer(kRecordTimer, 100, nullptr);
    return;
  }
  // The timer goes first, so no further tick is requested while the recording is being closed.
  KillTimer(m_nRecordTimerID);
  m_nRecordTimerID = 0;
  if (m_host->HasCaptureGraph() && m_host->IsRecording() && (mux || sink)) {
    m_host->ShowStatusText(Text(14181, L"Completing..."));
    m_host->SetRecording(false);
    m_host->BuildCaptureRecordGraph(videoPreview, false, audioPreview, false);
    if (IMediaEventEx* events = m_host->CaptureGraphEvents()) events->RestoreDefaultHandling(EC_REPAINT);
    const CAppSettings* settings = AfxGetAppSettings();
    ::SetPriorityClass(::GetCurrentProcess(),
                       settings ? static_cast<DWORD>(settings->Priority) : NORMAL_PRIORITY_CLASS);
    m_host->ClearDuration();
  }
  SetControlsLocked(false);
  // The buffers are let go only after the graph has been rebuilt for preview without recording.
  videoBuffer.Release();
  audioBuffer.Release();
}

void CPlayerCaptureDialog::OnTimer(UINT_PTR id) {
  if (id != kRecordTimer) {
    CQMVThemeResizableDialog::OnTimer(id);
    return;
  }
  if (m_host && m_host->IsRecording()) {
    // Since the host is recording at this point, OnRecord takes its stopping path, exactly as if
    // the user had pressed the button.
    if (CaptureDiskNearlyFull(m_file)) OnRecord();
  }
}

// Walks the whole tree of child windows and remembers each one's own enabled state by window
// handle. A field that was disabled before the recording is therefore still disabled after it,
// instead of everything being switched on.
void CPlayerCaptureDialog::LockChildren(CWnd* parent, bool locked) {
  for (CWnd* child = parent->GetWindow(GW_CHILD); child; child = child->GetWindow(GW_HWNDNEXT)) {
    const HWND handle = child->GetSafeHwnd();
    if (locked) {
      // The state must be saved before the window is disabled, or the map would hold FALSE
      // throughout. Disabling a parent does not alter the flag its children report, so saving them
      // afterwards is still correct.
      m_wndenabledmap[handle] = child->IsWindowEnabled();
      child->EnableWindow(FALSE);
    } else if (auto saved = m_wndenabledmap.find(handle); saved != m_wndenabledmap.end()) {
      child->EnableWindow(saved->second);
    }
    LockChildren(child, locked);
  }
}

void CPlayerCaptureDialog::SetControlsLocked(bool locked) {
  if (!GetSafeHwnd()) return;
  // Old entries are dropped before locking, because window handles can be reused, and again after
  // unlocking, once the states are restored.
  if (locked) m_wndenabledmap.clear();
  LockChildren(this, locked);
  if (!locked) m_wndenabledmap.clear();
  // LockChildren disabled this button with the rest, but it is needed to stop the recording. On
  // unlocking it gets back the state it had before.
  if (locked) m_recordbtn.EnableWindow(TRUE);
  m_recordbtn.SetWindowText(locked ? Text(57388, L"Stop") : Text(57387, L"Record"));
}
