/*
 * Lists the system's analogue and digital capture devices and stores the chosen ones in the
 * settings. OnInitDialog fills the lists, picks the default kind of device and writes the result
 * back at once; OnApply writes it again after the user's changes. Each device list has an array of
 * display names beside it, matched by index: the list shows friendly names, while the settings
 * hold display names. At idle the update handlers read the radio buttons and enable the analogue
 * or the digital group, provided it has devices.
 */
#include "options/PPageCapture.h"

#include "app/VendrakeApp.h"
#include "common/ComboBoxHelpers.h"
#include "options/OptionsIds.h"
#include "platform/com/atlbase.h"
#include "platform/com/oleauto.h"
#include "platform/dshow/mapper/monikers.h"
#include "platform/dshow/strmif.h"
#include "platform/dshow/uuids.h"

namespace {

// {71985F48-1CA1-11D3-9CC8-00C04F7971E0}, {FD0A5AF4-B41D-11D2-9C95-00C04F7971E0}
constexpr GUID kBdaNetworkTunerCategory = {
    0x71985F48, 0x1CA1, 0x11D3, {0x9C, 0xC8, 0x00, 0xC0, 0x4F, 0x79, 0x71, 0xE0}};
constexpr GUID kBdaReceiverCategory = {0xFD0A5AF4, 0xB41D, 0x11D2, {0x9C, 0x95, 0x00, 0xC0, 0x4F, 0x79, 0x71, 0xE0}};

// Adds the devices of a category to the list, their display names to the
// array at the same index, and selects the one named `wanted` (the last that
// matches; the first entry when none does). A device whose moniker gives no
// display name is listed with an empty one, so that entries and names stay
// aligned.
void AddDevices(REFCLSID category, CComboBox& list, std::vector<CString>& names, const CString& wanted) {
  ATL::CComPtr<ICreateDevEnum> devices;
  ATL::CComPtr<IEnumMoniker> monikers;
  // For a category without devices CreateClassEnumerator returns S_FALSE, which is a success code,
  // and gives no enumerator; hence the comparison with S_OK. Returning here leaves the list and
  // its selection untouched.
  if (FAILED(devices.CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER)) ||
      devices->CreateClassEnumerator(category, &monikers, 0) != S_OK || !monikers)
    return;
  int chosen = -1;
  // The moniker is released in the loop's step, so each continue passes through it too. CComPtr
  // expects to be empty when its address is handed to Next, and a pointer still held would leak.
  for (ATL::CComPtr<IMoniker> moniker; monikers->Next(1, &moniker, nullptr) == S_OK; moniker.Release()) {
    ATL::CComPtr<IPropertyBag> bag;
    // Binding to storage opens the device's properties without creating its filter. A device
    // without a property bag or a friendly name is left out of the list altogether.
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, __uuidof(IPropertyBag), reinterpret_cast<void**>(&bag))))
      continue;
    VARIANT friendly;
    VariantInit(&friendly);
    if (FAILED(bag->Read(L"FriendlyName", &friendly, nullptr)) || friendly.vt != VT_BSTR) {
      // Clearing is needed here as well, since the read may have succeeded with a value that is
      // not a string.
      VariantClear(&friendly);
      continue;
    }
    CString displayName;
    LPOLESTR text = nullptr;
    if (SUCCEEDED(moniker->GetDisplayName(nullptr, nullptr, &text)) && text) {
      displayName = text;
      // The moniker allocates the display name with the COM task allocator, and the caller has to
      // free it.
      CoTaskMemFree(text);
    }
    const int entry = list.AddString(friendly.bstrVal);
    // The friendly name is released only after AddString has read it.
    VariantClear(&friendly);
    if (entry < 0) continue;
    // The array grows to fit the new entry: entry 3 makes it 4 long. This relies on AddString
    // appending, so the list must not sort; an insertion in the middle would shift later entries
    // away from their names.
    names.resize(static_cast<std::size_t>(entry) + 1);
    names[static_cast<std::size_t>(entry)] = displayName;
    // An empty display name never matches, so an empty setting does not pick a nameless device; it
    // falls back to entry 0.
    if (!displayName.IsEmpty() && displayName == wanted) chosen = entry;
  }
  // The count includes entries present before the call, such as the fixed first one in the audio
  // list.
  if (list.GetCount() > 0) list.SetCurSel(chosen >= 0 ? chosen : 0);
}

// Takes the index selected in the rebuild list. Any other value, such as -1 for no selection,
// gives 0, which the caller shows as an empty text.
UINT RebuildInfo(int choice) {
  switch (choice) {
    case 0:
      return IDS_CAP_REBUILD_NEVER_INFO;
    case 1:
      return IDS_CAP_REBUILD_TYPES_INFO;
    case 2:
      return IDS_CAP_REBUILD_ALWAYS_INFO;
    default:
      return 0;
  }
}

}  // namespace

// In the map below, labels share the handler of their list, so both are greyed together. The
// network provider list has no entry, because OnInitDialog disables it and nothing enables it
// again. The tooltip handler is mapped under id 0, the id with which CPPageBase::OnNotify sends
// text requests.
IMPLEMENT_DYNAMIC(CPPageCapture, CQMVThemePPageBase)

BEGIN_MESSAGE_MAP(CPPageCapture, CQMVThemePPageBase)
ON_UPDATE_COMMAND_UI(IDC_CAP_VIDEO, &CPPageCapture::OnUpdateAnalog)
ON_UPDATE_COMMAND_UI(IDC_CAP_AUDIO, &CPPageCapture::OnUpdateAnalog)
ON_UPDATE_COMMAND_UI(IDC_CAP_COUNTRY, &CPPageCapture::OnUpdateAnalog)
ON_UPDATE_COMMAND_UI(IDC_CAP_VIDEO_LABEL, &CPPageCapture::OnUpdateAnalog)
ON_UPDATE_COMMAND_UI(IDC_CAP_AUDIO_LABEL, &CPPageCapture::OnUpdateAnalog)
ON_UPDATE_COMMAND_UI(IDC_CAP_COUNTRY_LABEL, &CPPageCapture::OnUpdateAnalog)
ON_UPDATE_COMMAND_UI(IDC_CAP_TUNER, &CPPageCapture::OnUpdateDigital)
ON_UPDATE_COMMAND_UI(IDC_CAP_PROVIDER_LABEL, &CPPageCapture::OnUpdateDigital)
ON_UPDATE_COMMAND_UI(IDC_CAP_TUNER_LABEL, &CPPageCapture::OnUpdateDigital)
ON_UPDATE_COMMAND_UI(IDC_CAP_REBUILD, &CPPageCapture::OnUpdateDigital)
ON_UPDATE_COMMAND_UI(IDC_CAP_REBUILD_INFO, &CPPageCapture::OnUpdateDigital)
ON_UPDATE_COMMAND_UI(IDC_CAP_SWITCHING_LABEL, &CPPageCapture::OnUpdateDigital)
ON_UPDATE_COMMAND_UI(IDC_CAP_REBUILD_LABEL, &CPPageCapture::OnUpdateDigital)
ON_UPDATE_COMMAND_UI(IDC_CAP_RECEIVER, &CPPageCapture::OnUpdateDigitalReceiver)
ON_UPDATE_COMMAND_UI(IDC_CAP_RECEIVER_LABEL, &CPPageCapture::OnUpdateDigitalReceiver)
ON_UPDATE_COMMAND_UI(IDC_CAP_STOP, &CPPageCapture::OnUpdateDigitalStopFilterGraph)
ON_UPDATE_COMMAND_UI(IDC_CAP_STOP_LABEL, &CPPageCapture::OnUpdateDigitalStopFilterGraph)
ON_CBN_SELCHANGE(IDC_CAP_REBUILD, &CPPageCapture::OnSelChangeRebuildFilterGraph)
ON_CBN_SELCHANGE(IDC_CAP_STOP, &CPPageCapture::OnSelChangeStopFilterGraph)
ON_NOTIFY_EX(TTN_NEEDTEXTW, 0, &CPPageCapture::OnToolTipNotify)
END_MESSAGE_MAP()

const CPPageCapture::Country CPPageCapture::kCountries[203] = {
    {1, 0x1, L"USA"},
    {2, 0x1, L"Canada"},
    {7, 0x2000, L"Russia"},
    {20, 0x1000, L"Egypt"},
    {27, 0x100, L"South Africa"},
    {30, 0x1000, L"Greece"},
    {31, 0x10, L"Netherlands"},
    {32, 0x10, L"Belgium"},
    {33, 0x40000, L"France"},
    {34, 0x10, L"Spain"},
    {36, 0x2000, L"Hungary"},
    {39, 0x10, L"Italy"},
    {40, 0x20, L"Romania"},
    {41, 0x10, L"Switzerland"},
    {43, 0x10, L"Austria"},
    {44, 0x100, L"United Kingdom"},
    {45, 0x10, L"Denmark"},
    {46, 0x10, L"Sweden"},
    {47, 0x10, L"Norway"},
    {48, 0x10, L"Poland"},
    {49, 0x10, L"Germany"},
    {51, 0x1, L"Peru"},
    {52, 0x1, L"Mexico"},
    {53, 0x1, L"Cuba"},
    {54, 0x400, L"Argentina"},
    {55, 0x200, L"Brazil"},
    {56, 0x1, L"Chile"},
    {57, 0x1, L"Colombia"},
    {58, 0x1, L"Bolivarian Republic of Venezuela"},
    {60, 0x10, L"Malaysia"},
    {61, 0x10, L"Australia"},
    {62, 0x10, L"Indonesia"},
    {63, 0x1, L"Philippines"},
    {64, 0x10, L"New Zealand"},
    {65, 0x10, L"Singapore"},
    {66, 0x10, L"Thailand"},
    {81, 0x2, L"Japan"},
    {82, 0x1, L"Korea (South)"},
    {84, 0x1, L"Vietnam"},
    {86, 0x20, L"China"},
    {90, 0x10, L"Turkey"},
    {91, 0x10, L"India"},
    {92, 0x10, L"Pakistan"},
    {93, 0x10, L"Afghanistan"},
    {94, 0x10, L"Sri Lanka"},
    {95, 0x1, L"Myanmar"},
    {98, 0x1000, L"Iran"},
    {212, 0x1000, L"Morocco"},
    {213, 0x10, L"Algeria"},
    {216, 0x1000, L"Tunisia"},
    {218, 0x1000, L"Libya"},
    {220, 0x10000, L"Gambia"},
    {221, 0x10000, L"Senegal Republic"},
    {222, 0x1000, L"Mauritania"},
    {223, 0x10000, L"Mali"},
    {224, 0x10000, L"Guinea"},
    {225, 0x10000, L"Cote D'Ivoire"},
    {226, 0x10000, L"Burkina Faso"},
    {227, 0x10000, L"Niger"},
    {228, 0x10000, L"Togo"},
    {229, 0x10000, L"Benin"},
    {230, 0x1000, L"Mauritius"},
    {231, 0x10, L"Liberia"},
    {232, 0x10, L"Sierra Leone"},
    {233, 0x10, L"Ghana"},
    {234, 0x10, L"Nigeria"},
    {235, 0x10, L"Chad"},
    {236, 0x10, L"Central African Republic"},
    {237, 0x10, L"Cameroon"},
    {238, 0x1, L"Cape Verde Islands"},
    {239, 0x10, L"Sao Tome and Principe"},
    {240, 0x1000, L"Equatorial Guinea"},
    {241, 0x10000, L"Gabon"},
    {242, 0x2000, L"Congo"},
    {243, 0x10000, L"Congo(DRC)"},
    {244, 0x100, L"Angola"},
    {245, 0x1, L"Guinea-Bissau"},
    {246, 0x1, L"Diego Garcia"},
    {247, 0x1, L"Ascension Island"},
    {248, 0x10, L"Seychelle Islands"},
    {249, 0x10, L"Sudan"},
    {250, 0x10, L"Rwanda"},
    {251, 0x10, L"Ethiopia"},
    {252, 0x10, L"Somalia"},
    {253, 0x10000, L"Djibouti"},
    {254, 0x10, L"Kenya"},
    {255, 0x10, L"Tanzania"},
    {256, 0x10, L"Uganda"},
    {257, 0x10000, L"Burundi"},
    {258, 0x10, L"Mozambique"},
    {260, 0x10, L"Zambia"},
    {261, 0x10000, L"Madagascar"},
    {262, 0x10000, L"Reunion Island"},
    {263, 0x10, L"Zimbabwe"},
    {264, 0x100, L"Namibia"},
    {265, 0x1, L"Malawi"},
    {266, 0x100, L"Lesotho"},
    {267, 0x10000, L"Botswana"},
    {268, 0x10, L"Swaziland"},
    {269, 0x10000, L"Mayotte Island"},
    {290, 0x1, L"St. Helena"},
    {291, 0x1, L"Eritrea"},
    {297, 0x1, L"Aruba"},
    {298, 0x10, L"Faroe Islands"},
    {299, 0x1, L"Greenland"},
    {350, 0x10, L"Gibraltar"},
    {351, 0x10, L"Portugal"},
    {352, 0x10, L"Luxembourg"},
    {353, 0x100, L"Ireland"},
    {354, 0x10, L"Iceland"},
    {355, 0x10, L"Albania"},
    {356, 0x10, L"Malta"},
    {357, 0x10, L"Cyprus"},
    {358, 0x10, L"Finland"},
    {359, 0x2000, L"Bulgaria"},
    {370, 0x10, L"Lithuania"},
    {371, 0x2000, L"Latvia"},
    {372, 0x10, L"Estonia"},
    {373, 0x2000, L"Moldova"},
    {374, 0x2000, L"Armenia"},
    {375, 0x2000, L"Belarus"},
    {376, 0x1, L"Andorra"},
    {377, 0x4000, L"Monaco"},
    {378, 0x10, L"San Marino"},
    {380, 0x2000, L"Ukraine"},
    {381, 0x10, L"Serbia"},
    {385, 0x10, L"Croatia"},
    {386, 0x10, L"Slovenia"},
    {387, 0x10, L"Bosnia and Herzegovina"},
    {389, 0x10, L"F.Y.R.O.M. (Former Yugoslav Republic of Macedonia)"},
    {420, 0x20, L"Czech Republic"},
    {421, 0x10, L"Slovak Republic"},
    {500, 0x100, L"Falkland Islands (Islas Malvinas)"},
    {501, 0x1, L"Belize"},
    {502, 0x1, L"Guatemala"},
    {503, 0x1, L"El Salvador"},
    {504, 0x1, L"Honduras"},
    {505, 0x1, L"Nicaragua"},
    {506, 0x1, L"Costa Rica"},
    {507, 0x1, L"Panama"},
    {508, 0x10000, L"St. Pierre and Miquelon"},
    {509, 0x1, L"Haiti"},
    {590, 0x10000, L"Guadeloupe"},
    {591, 0x400, L"Bolivia"},
    {592, 0x10000, L"Guyana"},
    {593, 0x1, L"Ecuador"},
    {594, 0x10000, L"French Guiana"},
    {595, 0x400, L"Paraguay"},
    {596, 0x10000, L"Martinique"},
    {597, 0x1, L"Suriname"},
    {598, 0x400, L"Uruguay"},
    {599, 0x1, L"Netherlands Antilles"},
    {670, 0x1, L"Saipan Island"},
    {671, 0x1, L"Guam"},
    {673, 0x10, L"Brunei"},
    {674, 0x1, L"Nauru"},
    {675, 0x10, L"Papua New Guinea"},
    {676, 0x1, L"Tonga"},
    {677, 0x1, L"Solomon Islands"},
    {678, 0x1, L"Vanuatu"},
    {679, 0x1, L"Fiji Islands"},
    {680, 0x1, L"Palau"},
    {681, 0x10000, L"Wallis and Futuna Islands"},
    {682, 0x10, L"Cook Islands"},
    {683, 0x1, L"Niue"},
    {684, 0x1, L"Territory of American Samoa"},
    {685, 0x10, L"Samoa"},
    {686, 0x10, L"Kiribati Republic"},
    {687, 0x10000, L"New Caledonia"},
    {688, 0x1, L"Tuvalu"},
    {689, 0x10000, L"French Polynesia"},
    {690, 0x1, L"Tokelau"},
    {691, 0x1, L"Micronesia"},
    {692, 0x1, L"Marshall Islands"},
    {850, 0x2000, L"Korea (North)"},
    {852, 0x100, L"Hong Kong SAR"},
    {853, 0x100, L"Macao SAR"},
    {855, 0x10, L"Cambodia"},
    {856, 0x10, L"Laos"},
    {871, 0x1, L"INMARSAT (Atlantic-East)"},
    {872, 0x1, L"INMARSAT (Pacific)"},
    {873, 0x1, L"INMARSAT (Indian)"},
    {874, 0x1, L"INMARSAT (Atlantic-West)"},
    {880, 0x10, L"Bangladesh"},
    {886, 0x1, L"Taiwan"},
    {960, 0x10, L"Maldives"},
    {961, 0x1000, L"Lebanon"},
    {962, 0x10, L"Jordan"},
    {963, 0x1000, L"Syria"},
    {964, 0x1000, L"Iraq"},
    {965, 0x10, L"Kuwait"},
    {966, 0x1000, L"Saudi Arabia"},
    {967, 0x10, L"Yemen"},
    {968, 0x10, L"Oman"},
    {971, 0x10, L"United Arab Emirates"},
    {972, 0x10, L"Israel"},
    {973, 0x10, L"Bahrain"},
    {974, 0x10, L"Qatar"},
    {975, 0x1, L"Bhutan"},
    {976, 0x2000, L"Mongolia"},
    {977, 0x10, L"Nepal"},
    {994, 0x2000, L"Azerbaijan"},
    {995, 0x2000, L"Georgia"},
};

// Only a single standard matches, since the comparison is for equality: 0x1 gives "NTSC M" and
// 0x40000 gives "SECAM L", but a combination of bits gives an empty string. Each value used in
// kCountries has a name here.
CString CPPageCapture::StandardName(long standard) {
  struct Name {
    long value;
    const wchar_t* name;
  };
  static constexpr Name kNames[] = {
      {0x1, L"NTSC M"},       {0x2, L"NTSC M J"},    {0x4, L"NTSC 433"},     {0x10, L"PAL B"},
      {0x20, L"PAL D"},       {0x40, L"PAL G"},      {0x80, L"PAL H"},       {0x100, L"PAL I"},
      {0x200, L"PAL M"},      {0x400, L"PAL N"},     {0x800, L"PAL 60"},     {0x1000, L"SECAM B"},
      {0x2000, L"SECAM D"},   {0x4000, L"SECAM G"},  {0x8000, L"SECAM H"},   {0x10000, L"SECAM K"},
      {0x20000, L"SECAM K1"}, {0x40000, L"SECAM L"}, {0x80000, L"SECAM L1"}, {0x100000, L"PAL N COMBO"}};
  for (const Name& n : kNames)
    if (n.value == standard) return n.name;
  return CString();
}

// The one number serves both as the dialog template's id and as the id of the caption string.
CPPageCapture::CPPageCapture() : CQMVThemePPageBase(IDD_PPAGECAPTURE, IDD_PPAGECAPTURE) {}

void CPPageCapture::DoDataExchange(CDataExchange* dx) {
  CQMVThemePPageBase::DoDataExchange(dx);
  DDX_Control(dx, IDC_CAP_VIDEO, m_cbAnalogVideo);
  DDX_Control(dx, IDC_CAP_AUDIO, m_cbAnalogAudio);
  DDX_Control(dx, IDC_CAP_COUNTRY, m_cbAnalogCountry);
  DDX_Control(dx, IDC_CAP_PROVIDER, m_cbDigitalNetworkProvider);
  DDX_Control(dx, IDC_CAP_TUNER, m_cbDigitalTuner);
  DDX_Control(dx, IDC_CAP_RECEIVER, m_cbDigitalReceiver);
  // The index counts from the first button of the group: 0 is analogue, 1 is digital.
  // IDC_CAP_ANALOG therefore has to be the button that starts the group.
  DDX_Radio(dx, IDC_CAP_ANALOG, m_iDefaultDevice);
  DDX_Control(dx, IDC_CAP_REBUILD, m_cbRebuildFilterGraph);
  DDX_Control(dx, IDC_CAP_STOP, m_cbStopFilterGraph);
}

BOOL CPPageCapture::OnInitDialog() {
  // The base attaches the member controls to their windows; the lists cannot be filled before
  // this.
  CQMVThemePPageBase::OnInitDialog();
  const CAppSettings* s = AfxGetAppSettings();
  // The class cursor: every list of this kind in the process points with
  // the hand from now on.
  ::SetClassLongPtrW(m_cbAnalogVideo.GetSafeHwnd(), GCLP_HCURSOR,
                     reinterpret_cast<LONG_PTR>(::LoadCursorW(nullptr, IDC_HAND)));
  FindAnalogDevices();
  FindDigitalDevices();
  // The device counts decide the rest, so both searches have to be finished by now.
  const bool analog = m_cbAnalogVideo.GetCount() > 0;
  const bool digital = m_cbDigitalTuner.GetCount() > 0;
  // The stored choice counts when both kinds of device are present. With one kind only, that kind
  // is chosen whatever was stored, and the other radio button is disabled. With neither, both
  // buttons are disabled and the stored value is kept.
  m_iDefaultDevice = s ? s->DefaultCapture : 0;
  if (analog && !digital) {
    m_iDefaultDevice = 0;
    GetDlgItem(IDC_CAP_DIGITAL)->EnableWindow(FALSE);
  } else if (!analog && digital) {
    m_iDefaultDevice = 1;
    GetDlgItem(IDC_CAP_ANALOG)->EnableWindow(FALSE);
  } else if (!analog && !digital) {
    GetDlgItem(IDC_CAP_ANALOG)->EnableWindow(FALSE);
    GetDlgItem(IDC_CAP_DIGITAL)->EnableWindow(FALSE);
  }
  // There is just this one entry, shown for information; the list is disabled and its selection is
  // not saved.
  m_cbDigitalNetworkProvider.AddString(L"Microsoft Network Provider");
  m_cbDigitalNetworkProvider.SetCurSel(0);
  m_cbDigitalNetworkProvider.EnableWindow(FALSE);
  // The order of the strings fixes the stored values: 0 never, 1 by type, 2 always. RebuildInfo
  // and the comparison with 2 in OnUpdateDigitalStopFilterGraph depend on the same order.
  for (UINT id : {IDS_CAP_REBUILD_NEVER, IDS_CAP_REBUILD_TYPES, IDS_CAP_REBUILD_ALWAYS})
    m_cbRebuildFilterGraph.AddString(LoadPageString(id));
  m_cbRebuildFilterGraph.SetCurSel(s ? s->RebuildFilterGraph : 2);
  FitComboDropDownWidth(m_cbRebuildFilterGraph.m_hWnd);
  for (UINT id : {IDS_CAP_STOP_NEVER, IDS_CAP_STOP_TYPES, IDS_CAP_STOP_ALWAYS})
    m_cbStopFilterGraph.AddString(LoadPageString(id));
  // The index is the stored value here too, with 2 as the choice when there are no settings.
  m_cbStopFilterGraph.SetCurSel(s ? s->StopFilterGraph : 2);
  FitComboDropDownWidth(m_cbStopFilterGraph.m_hWnd);
  // SetCurSel sends no selection notification, so the explanatory text has to be filled by a
  // direct call.
  OnSelChangeRebuildFilterGraph();
  // Apply is available as soon as the page has been opened, before any edit.
  SetModified();
  // Carries m_iDefaultDevice to the radio buttons. It has to happen before the first round of
  // update handlers, because AnalogChosen reads the buttons back into the member and would
  // otherwise replace the choice made above.
  UpdateData(FALSE);
  // The settings name the devices the lists show from now on.
  SaveFoundDevices();
  AlignControls();
  CreateDialogToolTips(this);
  return TRUE;
}

// Supplies the full text of a combo box whose selection is too long for its box. For any other
// control, or when the text fits, it returns FALSE, and CPPageBase::OnNotify passes the request
// on.
BOOL CPPageCapture::OnToolTipNotify(UINT, NMHDR* header, LRESULT* result) {
  CComboBox* combo = nullptr;
  const UINT_PTR id = ToolTipControlId(header);
  switch (id) {
    case IDC_CAP_VIDEO:
      combo = &m_cbAnalogVideo;
      break;
    case IDC_CAP_AUDIO:
      combo = &m_cbAnalogAudio;
      break;
    case IDC_CAP_RECEIVER:
      combo = &m_cbDigitalReceiver;
      break;
    case IDC_CAP_TUNER:
      combo = &m_cbDigitalTuner;
      break;
    case IDC_CAP_REBUILD:
      combo = &m_cbRebuildFilterGraph;
      break;
    case IDC_CAP_STOP:
      combo = &m_cbStopFilterGraph;
      break;
    case IDC_CAP_COUNTRY:
      combo = &m_cbAnalogCountry;
      break;
    default:
      return FALSE;
  }
  if (!FillComboToolTip(*combo, reinterpret_cast<TOOLTIPTEXTW*>(header))) return FALSE;
  *result = 0;
  CenterToolTipBelowControl(static_cast<UINT>(id));
  return TRUE;
}

void CPPageCapture::AlignControls() {
  AlignPageControls(this,
                    {{IDC_CAP_VIDEO_LABEL, IDC_CAP_VIDEO},
                     {IDC_CAP_AUDIO_LABEL, IDC_CAP_AUDIO},
                     {IDC_CAP_COUNTRY_LABEL, IDC_CAP_COUNTRY}},
                    false);
}

void CPPageCapture::FindAnalogDevices() {
  const CAppSettings* s = AfxGetAppSettings();
  AddDevices(CLSID_VideoInputDeviceCategory, m_cbAnalogVideo, m_vidnames, s ? s->VidDispName : CString());
  // Without a video device the audio and country lists stay empty. SaveFoundDevices then finds no
  // selection in them and keeps the stored audio device and country.
  if (m_cbAnalogVideo.GetCount() == 0) return;
  // This entry goes in first, paired with an empty name, so choosing it stores an empty
  // AudDispName. The devices found next start at index 1: two of them make entries 1 and 2 and an
  // array of three names.
  m_cbAnalogAudio.AddString(L"<Video Capture Device>");
  m_audnames.assign(1, CString());
  AddDevices(CLSID_AudioInputDeviceCategory, m_cbAnalogAudio, m_audnames, s ? s->AudDispName : CString());
  // AddDevices returns without selecting anything when there are no audio devices, so the
  // selection is settled here in each case. The search starts at 1 to pass over the fixed entry,
  // which is also the fallback.
  int chosen = -1;
  if (s && !s->AudDispName.IsEmpty())
    for (std::size_t i = 1; i < m_audnames.size(); ++i)
      if (m_audnames[i] == s->AudDispName) chosen = static_cast<int>(i);
  m_cbAnalogAudio.SetCurSel(chosen >= 0 ? chosen : 0);
  // The first entry, USA, is selected when the stored code is not in the table or there are no
  // settings.
  int country = 0;
  for (int i = 0; i < static_cast<int>(std::size(kCountries)); ++i) {
    const Country& c = kCountries[i];
    CString text;
    // The row for France, for example, reads "33 - France - SECAM L".
    text.Format(L"%ld - %s - %s", c.code, c.name, static_cast<LPCWSTR>(StandardName(c.standard)));
    const int entry = m_cbAnalogCountry.AddString(text);
    // The entry carries a pointer to its row, from which SaveFoundDevices takes the code. The
    // table is static, so the pointer stays valid for as long as the list exists.
    m_cbAnalogCountry.SetItemData(entry, reinterpret_cast<DWORD_PTR>(&c));
    if (s && c.code == s->Country) country = entry;
  }
  m_cbAnalogCountry.SetCurSel(country);
}

void CPPageCapture::FindDigitalDevices() {
  const CAppSettings* s = AfxGetAppSettings();
  AddDevices(kBdaNetworkTunerCategory, m_cbDigitalTuner, m_tunernames, s ? s->BDATuner : CString());
  // Receivers are looked for only when there is a tuner. Otherwise their list stays empty and the
  // stored receiver is kept.
  if (m_cbDigitalTuner.GetCount() == 0) return;
  AddDevices(kBdaReceiverCategory, m_cbDigitalReceiver, m_receivernames, s ? s->BDAReceiver : CString());
}

// Takes the device kind from m_iDefaultDevice and not from the radio buttons, so the member has to
// be current: OnInitDialog has just set it, and OnApply reads it in with UpdateData. The lists are
// read directly.
void CPPageCapture::SaveFoundDevices() {
  CAppSettings* s = AfxGetAppSettings();
  if (!s) return;
  s->DefaultCapture = m_iDefaultDevice;
  auto take = [](CComboBox& list, const std::vector<CString>& names, CString& setting) {
    const int entry = list.GetCurSel();
    // No selection, or an index beyond the names, leaves the setting unchanged. An empty list
    // therefore does not erase a device that is merely unplugged at the moment.
    if (entry >= 0 && static_cast<std::size_t>(entry) < names.size()) setting = names[static_cast<std::size_t>(entry)];
  };
  take(m_cbAnalogVideo, m_vidnames, s->VidDispName);
  take(m_cbAnalogAudio, m_audnames, s->AudDispName);
  take(m_cbDigitalTuner, m_tunernames, s->BDATuner);
  take(m_cbDigitalReceiver, m_receivernames, s->BDAReceiver);
  const int country = m_cbAnalogCountry.GetCurSel();
  // The list is empty when no analogue video device was found; the check avoids following the item
  // data of an entry that does not exist.
  if (country >= 0) s->Country = reinterpret_cast<const Country*>(m_cbAnalogCountry.GetItemData(country))->code;
  s->RebuildFilterGraph = m_cbRebuildFilterGraph.GetCurSel();
  s->StopFilterGraph = m_cbStopFilterGraph.GetCurSel();
}

BOOL CPPageCapture::OnApply() {
  // The order matters: the radio buttons are read into the member, SaveFoundDevices copies it to
  // the settings, and the base then asks for the settings to be saved.
  UpdateData(TRUE);
  SaveFoundDevices();
  return CQMVThemePPageBase::OnApply();
}

// Reads the page afresh on each call, so the update handlers follow a click on a radio button at
// the next idle. As a side effect m_iDefaultDevice is brought up to date.
bool CPPageCapture::AnalogChosen() {
  UpdateData(TRUE);
  return m_iDefaultDevice == 0;
}

// The count is tested besides the radio buttons because the stored kind stays selected even when
// no devices were found; the group must be greyed then too.
void CPPageCapture::OnUpdateAnalog(CCmdUI* ui) { ui->Enable(AnalogChosen() && m_cbAnalogVideo.GetCount() > 0); }

void CPPageCapture::OnUpdateDigital(CCmdUI* ui) { ui->Enable(!AnalogChosen() && m_cbDigitalTuner.GetCount() > 0); }

// Depends on the receiver list itself, so with a tuner but no separate receiver this list is
// greyed while the tuner's stays enabled.
void CPPageCapture::OnUpdateDigitalReceiver(CCmdUI* ui) {
  ui->Enable(!AnalogChosen() && m_cbDigitalReceiver.GetCount() > 0);
}

// Choosing entry 2, always rebuild, greys the stop list; with 0 or 1 it can be used. The selection
// is read at each idle, so a change in the rebuild list shows here without further calls.
void CPPageCapture::OnUpdateDigitalStopFilterGraph(CCmdUI* ui) {
  ui->Enable(!AnalogChosen() && m_cbDigitalTuner.GetCount() > 0 && m_cbRebuildFilterGraph.GetCurSel() != 2);
}

void CPPageCapture::OnSelChangeRebuildFilterGraph() {
  const UINT info = RebuildInfo(m_cbRebuildFilterGraph.GetCurSel());
  SetDlgItemText(IDC_CAP_REBUILD_INFO, info ? LoadPageString(info) : CString());
  // The page handles this notification itself, so it does not reach the base's DefWindowProc, and
  // Apply has to be enabled here.
  SetModified();
}
