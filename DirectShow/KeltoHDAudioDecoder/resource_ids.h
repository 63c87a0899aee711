// Identifiers of the module's resources, shared by the resource scripts and the code.
#pragma once

#define IDS_PAGE_TITLE 1
#define IDD_GENERAL_PAGE 102
#define IDB_PAGE_LOGO 109
#define IDC_VERSION_TEXT 1004
#define IDC_PRODUCT_TEXT 1006
#define IDC_OUTPUT_MODE 1038
#define IDC_NO_ID (-1)
