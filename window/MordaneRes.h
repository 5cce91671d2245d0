// Resource ids of the window framework's own resources.
#pragma once
#define IDD_MESSAGEBOXEX 104
#define IDC_MSGBOX_BUTTON3 1001
#define IDC_MSGBOX_ICON 1002
#define IDC_MSGBOX_TEXT 1003
#define IDC_MSGBOX_CHECK 1004
