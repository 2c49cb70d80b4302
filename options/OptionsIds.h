// Dialog, control and string ids of the options dialog, shared by its
// resource script and its code.
#pragma once

// Pages (each template id is also the page's caption string).
#define IDD_PPAGEADVANCED 20014
#define IDD_PPAGEPLAYER 10024
#define IDD_PPAGEPLAYBACK 10023
#define IDD_PPAGEDPICALC 20018

// The sheet's caption.
#define IDS_OPTIONS_CAPTION 14136

// Advanced page.
#define IDC_ADV_LIST 11160
#define IDC_ADV_EDIT 11060
#define IDC_ADV_SPIN 11100
#define IDC_ADV_COMBO 11000
#define IDC_ADV_TRUE 11040
#define IDC_ADV_FALSE 11041
#define IDC_ADV_DEFAULT 11120
#define IDS_ADV_NAME 57405
#define IDS_ADV_VALUE 57406
#define IDS_ADV_GROUP_UI 58042
#define IDS_ADV_GROUP_PLAYBACK 58043
#define IDS_ADV_GROUP_HISTORY 58044
#define IDS_ADV_GROUP_SCREENSHOTS 58045
#define IDS_ADV_GROUP_MISC 58046
#define IDS_ADV_GROUP_SUBTITLES 14179
#define IDS_ADV_HISTORY_EXCLUDE_TIP 58054

// The measuring page.
#define IDC_DPICALC_GROUP 11260
#define IDC_DPICALC_BUTTON 11120
#define IDC_DPICALC_CHECK 11261
