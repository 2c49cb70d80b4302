// Ids of the "Select command" dialog, shared by its resource script and code.
#pragma once

#define IDD_ADDCOMMAND 20020
#define IDC_ADDCOMMAND_FILTER 11060
#define IDC_ADDCOMMAND_LIST 11160
#define IDS_ADDCOMMAND_COMMAND 41711
