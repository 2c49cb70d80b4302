/*
 * Edits a default disc folder, a caption switch and three preferred languages that share one list
 * box. The radio buttons for the kind of language decide which of three LCID members the list
 * shows and changes, so those members, not the list, hold the choices until OnApply copies them to
 * the settings. The other controls travel through UpdateData, and a handler that changes one
 * member must first read the rest back, or it would overwrite what the user has just entered.
 */
#include "options/PPageDVD.h"

#include "app/VendrakeApp.h"
#include "options/OptionsHost.h"
#include "options/OptionsIds.h"
#include "platform/mfc/afxdlgs.h"

// The range entry in the map below sends every button identifier from IDC_DVD_MENU to
// IDC_DVD_SUBTITLES to one handler, so the kind buttons need consecutive identifiers with no
// unrelated button between them.
IMPLEMENT_DYNAMIC(CPPageDVD, CQMVThemePPageBase)

BEGIN_MESSAGE_MAP(CPPageDVD, CQMVThemePPageBase)
ON_BN_CLICKED(IDC_DVD_BROWSE, &CPPageDVD::OnBrowse)
ON_CONTROL_RANGE(BN_CLICKED, IDC_DVD_MENU, IDC_DVD_SUBTITLES, &CPPageDVD::OnLanguageKindRange)
ON_LBN_SELCHANGE(IDC_DVD_LANGUAGES, &CPPageDVD::OnLanguageChosen)
ON_UPDATE_COMMAND_UI(IDC_DVD_PATH, &CPPageDVD::OnUpdatePath)
ON_UPDATE_COMMAND_UI(IDC_DVD_BROWSE, &CPPageDVD::OnUpdatePath)
END_MESSAGE_MAP()

const CPPageDVD::Language CPPageDVD::kLanguages[140] = {
    {0, L"Default"},
    {1078, L"Afrikaans"},
    {1052, L"Albanian"},
    {1025, L"Arabic (Saudi Arabia)"},
    {2049, L"Arabic (Iraq)"},
    {3073, L"Arabic (Egypt)"},
    {4097, L"Arabic (Libya)"},
    {5121, L"Arabic (Algeria)"},
    {6145, L"Arabic (Morocco)"},
    {7169, L"Arabic (Tunisia)"},
    {8193, L"Arabic (Oman)"},
    {9217, L"Arabic (Yemen)"},
    {10241, L"Arabic (Syria)"},
    {11265, L"Arabic (Jordan)"},
    {12289, L"Arabic (Lebanon)"},
    {13313, L"Arabic (Kuwait)"},
    {14337, L"Arabic (U.A.E.)"},
    {15361, L"Arabic (Bahrain)"},
    {16385, L"Arabic (Qatar)"},
    {1067, L"Armenian"},
    {1068, L"Azeri (Latin)"},
    {2092, L"Azeri (Cyrillic)"},
    {1069, L"Basque"},
    {1059, L"Belarusian"},
    {1026, L"Bulgarian"},
    {1109, L"Burmese"},
    {1027, L"Catalan"},
    {1028, L"Chinese (Taiwan)"},
    {2052, L"Chinese (PRC)"},
    {3076, L"Chinese (Hong Kong SAR, PRC)"},
    {4100, L"Chinese (Singapore)"},
    {5124, L"Chinese (Macau SAR)"},
    {1050, L"Croatian"},
    {1029, L"Czech"},
    {1030, L"Danish"},
    {1125, L"Divehi"},
    {1043, L"Dutch (Netherlands)"},
    {2067, L"Dutch (Belgium)"},
    {1033, L"English (United States)"},
    {2057, L"English (United Kingdom)"},
    {3081, L"English (Australian)"},
    {4105, L"English (Canadian)"},
    {5129, L"English (New Zealand)"},
    {6153, L"English (Ireland)"},
    {7177, L"English (South Africa)"},
    {8201, L"English (Jamaica)"},
    {9225, L"English (Caribbean)"},
    {10249, L"English (Belize)"},
    {11273, L"English (Trinidad)"},
    {12297, L"English (Zimbabwe)"},
    {13321, L"English (Philippines)"},
    {1061, L"Estonian"},
    {1080, L"Faeroese"},
    {1065, L"Farsi"},
    {1035, L"Finnish"},
    {1036, L"French (Standard)"},
    {2060, L"French (Belgian)"},
    {3084, L"French (Canadian)"},
    {4108, L"French (Switzerland)"},
    {5132, L"French (Luxembourg)"},
    {6156, L"French (Monaco)"},
    {1110, L"Galician"},
    {1079, L"Georgian"},
    {1031, L"German (Standard)"},
    {2055, L"German (Switzerland)"},
    {3079, L"German (Austria)"},
    {4103, L"German (Luxembourg)"},
    {5127, L"German (Liechtenstein)"},
    {1032, L"Greek"},
    {1095, L"Gujarati"},
    {1037, L"Hebrew"},
    {1081, L"Hindi"},
    {1038, L"Hungarian"},
    {1039, L"Icelandic"},
    {1057, L"Indonesian"},
    {1040, L"Italian (Standard)"},
    {2064, L"Italian (Switzerland)"},
    {1041, L"Japanese"},
    {1099, L"Kannada"},
    {1111, L"Konkani"},
    {1042, L"Korean"},
    {2066, L"Korean (Johab)"},
    {1088, L"Kyrgyz"},
    {1062, L"Latvian"},
    {1063, L"Lithuanian"},
    {2087, L"Lithuanian (Classic)"},
    {1071, L"FYRO Macedonian"},
    {1086, L"Malay (Malaysian)"},
    {2110, L"Malay (Brunei Darussalam)"},
    {1102, L"Marathi"},
    {1104, L"Mongolian"},
    {1044, L"Norwegian (Bokmal)"},
    {2068, L"Norwegian (Nynorsk)"},
    {1045, L"Polish"},
    {1046, L"Portuguese (Brazil)"},
    {2070, L"Portuguese (Portugal)"},
    {1094, L"Punjabi"},
    {1048, L"Romanian"},
    {1049, L"Russian"},
    {1103, L"Sanskrit"},
    {3098, L"Serbian (Cyrillic)"},
    {2074, L"Serbian (Latin)"},
    {1051, L"Slovak"},
    {1060, L"Slovenian"},
    {1034, L"Spanish (Spain, Traditional Sort)"},
    {2058, L"Spanish (Mexican)"},
    {3082, L"Spanish (Spain, International Sort)"},
    {4106, L"Spanish (Guatemala)"},
    {5130, L"Spanish (Costa Rica)"},
    {6154, L"Spanish (Panama)"},
    {7178, L"Spanish (Dominican Republic)"},
    {8202, L"Spanish (Venezuela)"},
    {9226, L"Spanish (Colombia)"},
    {10250, L"Spanish (Peru)"},
    {11274, L"Spanish (Argentina)"},
    {12298, L"Spanish (Ecuador)"},
    {13322, L"Spanish (Chile)"},
    {14346, L"Spanish (Uruguay)"},
    {15370, L"Spanish (Paraguay)"},
    {16394, L"Spanish (Bolivia)"},
    {17418, L"Spanish (El Salvador)"},
    {18442, L"Spanish (Honduras)"},
    {19466, L"Spanish (Nicaragua)"},
    {20490, L"Spanish (Puerto Rico)"},
    {1072, L"Sutu"},
    {1089, L"Swahili (Kenya)"},
    {1053, L"Swedish"},
    {2077, L"Swedish (Finland)"},
    {1114, L"Syriac"},
    {1097, L"Tamil"},
    {1092, L"Tatar (Tatarstan)"},
    {1098, L"Telugu"},
    {1054, L"Thai"},
    {1055, L"Turkish"},
    {1058, L"Ukrainian"},
    {1056, L"Urdu (Pakistan)"},
    {2080, L"Urdu (India)"},
    {1091, L"Uzbek (Latin)"},
    {2115, L"Uzbek (Cyrillic)"},
    {1066, L"Vietnamese"},
};

CPPageDVD::CPPageDVD() : CQMVThemePPageBase(IDD_PPAGEDVD, IDD_PPAGEDVD) {}

// DDX_Radio turns each radio group into a zero-based index, counted from the named first button:
// m_iDVDLocation is 1 when the folder option is chosen. The three LCID members are not exchanged
// here, because one list box serves them all.
void CPPageDVD::DoDataExchange(CDataExchange* dx) {
  CQMVThemePPageBase::DoDataExchange(dx);
  DDX_Radio(dx, IDC_DVD_PROMPT, m_iDVDLocation);
  DDX_Radio(dx, IDC_DVD_MENU, m_iDVDLangType);
  DDX_Control(dx, IDC_DVD_LANGUAGES, m_lcids);
  DDX_Text(dx, IDC_DVD_PATH, m_dvdpath);
  DDX_Check(dx, IDC_DVD_CAPTIONS, m_bClosedCaptions);
}

BOOL CPPageDVD::OnInitDialog() {
  CQMVThemePPageBase::OnInitDialog();
  if (const CAppSettings* s = AfxGetAppSettings()) {
    m_iDVDLocation = s->UseDVDPath ? 1 : 0;
    m_dvdpath = s->DVDPath;
    m_idMenuLang = static_cast<LCID>(s->MenuLang);
    m_idAudioLang = static_cast<LCID>(s->AudioLang);
    m_idSubtitlesLang = static_cast<LCID>(s->SubtitlesLang);
    m_bClosedCaptions = s->ClosedCaptions;
  }
  // The page opens on the menu language. This must reach the buttons through UpdateData(FALSE)
  // before ShowKindLanguage runs, since that method reads the controls back and would otherwise
  // replace the members just loaded with the controls' old contents.
  m_iDVDLangType = 0;
  UpdateData(FALSE);
  // The LCID travels as item data, so a row's position in the list does not have to match its
  // index in kLanguages, even if the list box sorts its entries.
  for (const Language& language : kLanguages) m_lcids.SetItemData(m_lcids.AddString(language.name), language.lcid);
  ShowKindLanguage();
  return TRUE;
}

// Returns a reference so that reading and storing a language share one mapping: 1 is audio, 2 is
// subtitles, and any other index, including -1 for no button, is the menu.
LCID& CPPageDVD::KindLanguage() {
  return m_iDVDLangType == 1 ? m_idAudioLang : m_iDVDLangType == 2 ? m_idSubtitlesLang : m_idMenuLang;
}

// Reads the radio buttons first, because a click changes the button but not m_iDVDLangType. It
// then selects the row whose item data equals that kind's LCID. Selecting a row from code sends no
// LBN_SELCHANGE, so switching kinds neither stores a language nor marks the page as changed.
void CPPageDVD::ShowKindLanguage() {
  UpdateData(TRUE);
  const LCID wanted = KindLanguage();
  for (int item = 0; item < m_lcids.GetCount(); ++item) {
    if (m_lcids.GetItemData(item) != wanted) continue;
    m_lcids.SetCurSel(item);
    // Brings the chosen language to the top of the visible rows, since with 140 entries it may
    // well be scrolled out of view.
    m_lcids.SetTopIndex(item);
    break;
  }
}

// Can use m_iDVDLangType without UpdateData, because each click on a kind button has already
// refreshed it through ShowKindLanguage. With the audio button chosen, picking Japanese stores
// 1041 in m_idAudioLang and leaves the other two alone.
void CPPageDVD::OnLanguageChosen() {
  const int item = m_lcids.GetCurSel();
  if (item < 0) return;
  KindLanguage() = static_cast<LCID>(m_lcids.GetItemData(item));
  SetModified();
}

// On cancel, folder keeps its earlier value and the result is false, which OnBrowse takes as a
// reason to change nothing.
bool CPPageDVD::PickFolder(CString& folder) {
  CFolderPickerDialog dialog(nullptr, 0, this);
  dialog.SetTitle(LoadPageString(IDS_DVD_SELECT_PATH));
  if (dialog.DoModal() != IDOK) return false;
  folder = dialog.GetFolderPath();
  return true;
}

void CPPageDVD::OnBrowse() {
  CString folder;
  if (!PickFolder(folder) || folder.IsEmpty()) return;
  // Collects unsaved edits before the path is replaced. Without this, the UpdateData(FALSE) below
  // would put older member values back into the radio buttons and the caption box.
  UpdateData(TRUE);
  m_dvdpath = folder;
  UpdateData(FALSE);
  SetModified();
}

// UpdateData covers the folder, the location and the captions; the language members are already
// current, as OnLanguageChosen stores each pick at once.
BOOL CPPageDVD::OnApply() {
  UpdateData(TRUE);
  if (CAppSettings* s = AfxGetAppSettings()) {
    s->DVDPath = m_dvdpath;
    s->UseDVDPath = m_iDVDLocation == 1;
    s->MenuLang = static_cast<int>(m_idMenuLang);
    s->AudioLang = static_cast<int>(m_idAudioLang);
    s->SubtitlesLang = static_cast<int>(m_idSubtitlesLang);
    s->ClosedCaptions = m_bClosedCaptions != FALSE;
    // The hook is optional. When set, it passes the new caption state on at once, in addition to
    // the stored setting.
    if (auto& captions = GetOptionsFrameHooks().setClosedCaptions) captions(s->ClosedCaptions);
  }
  return CQMVThemePPageBase::OnApply();
}

// Reads the controls on each update because no click handler keeps m_iDVDLocation current. The
// path field and the browse button share this handler and are enabled only while the folder option
// is chosen.
void CPPageDVD::OnUpdatePath(CCmdUI* ui) {
  UpdateData(TRUE);
  ui->Enable(m_iDVDLocation == 1);
}
