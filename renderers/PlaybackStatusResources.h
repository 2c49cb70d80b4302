// Resource identifiers of the renderers' status page.
#pragma once

#define IDD_PLAYBACK_STATUS 1001
#define IDS_PLAYBACK_STATUS_TITLE 1002
#define IDC_STATUS_TEXT 1003
#define IDC_STATUS_REFRESH 1004
#define IDC_STATUS_HEADING 1005
#define IDC_STATUS_NOTE 1006
