// The drawn list's paging run and click pause: one for the whole library,
// shared by the paging timer and the list's input (window thread only).
#pragma once
#include <windows.h>

class CHMIListCtrl;
class CHMIScrollBarCtrl;

namespace listpaging {

struct PagingRun
{
    int running = 0;
    CHMIListCtrl* list = nullptr;
    CHMIScrollBarCtrl* bar = nullptr;
    HWND hwnd = nullptr;
    int forward = 0;
    int remaining = 0;
};
extern PagingRun g_run;
extern int g_clicksAllowed;

}  // namespace listpaging
