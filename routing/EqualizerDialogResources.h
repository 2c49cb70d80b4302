// Identifiers of the equalizer dialog's template and controls.
#pragma once

#define IDD_QMVSENQ_EQUALIZER 6200
#define IDC_EQ_ENABLE 6210
#define IDC_EQ_MODE 6211
#define IDC_EQ_HEADROOM 6212
#define IDC_EQ_PRESET 6213
#define IDC_EQ_PRESET_NAME 6214
#define IDC_EQ_SAVE_NEW 6215
#define IDC_EQ_RENAME 6216
#define IDC_EQ_DELETE 6217
#define IDC_EQ_RESET_FLAT 6218
#define IDC_EQ_APPLY 6219
#define IDC_EQ_STATUS 6220
#define IDC_EQ_PREAMP 6250  // then the ten bands, 6251 to 6260
#define IDC_EQ_VALUE_FIRST 6270  // the value texts, 6270 to 6280
