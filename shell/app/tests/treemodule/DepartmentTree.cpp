// A small plug-in module: the operator's departments and vehicles in a
// native tree view, read from the shell's department and vehicle tree. It
// counts the GPS packs the shell forwards to it and, for packs whose total
// distance carries the sender's millisecond clock (the simulator's --stamp),
// how long they took to arrive; both go to a named shared block that the
// live-fleet benchmark reads.
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "DepartmentTreeStats.h"
#include "ModuleInterface.h"
#include "XWnd.h"
#include "fleet/BuildTreeInterfaces.h"
#include "session/ILoginInfo.h"

namespace {

const wchar_t kHostClass[] = L"DepartmentTreeHost";
const UINT_PTR kPollTimer = 1;
const UINT kPollMs = 1000;
const int kMaxVehiclesShown = 500;   // per department; the rest is summed up in one line

HINSTANCE g_instance = nullptr;
HWND g_host = nullptr;    // our container in the main window's content area
HWND g_tree = nullptr;    // the tree view inside it
ICallBackLoginInfo* g_shell = nullptr;
ILoginInfo* g_shownSession = nullptr;   // the session whose tree is shown (compared only)
bool g_filled = false;
HANDLE g_statsMap = nullptr;
DepartmentTreeStats* g_stats = nullptr;

std::wstring Widen(const char* text, size_t max)
{
    std::string s(text, strnlen(text, max));
    if (s.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_ACP, 0, s.c_str(), (int)s.size(), nullptr, 0);
    std::wstring w(n, L'\0');
    MultiByteToWideChar(CP_ACP, 0, s.c_str(), (int)s.size(), &w[0], n);
    return w;
}

HTREEITEM AddItem(HTREEITEM parent, const std::wstring& text, LPARAM data, bool hasChildren)
{
    TVINSERTSTRUCTW ins = {};
    ins.hParent = parent;
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN;
    ins.item.pszText = const_cast<wchar_t*>(text.c_str());
    ins.item.lParam = data;
    ins.item.cChildren = hasChildren ? 1 : 0;
    return (HTREEITEM)SendMessageW(g_tree, TVM_INSERTITEMW, 0, (LPARAM)&ins);
}

// Vehicles are added when their department is first opened: a fleet of tens
// of thousands would otherwise be inserted item by item before anything shows.
void AddVehicles(HTREEITEM item, IDepartmentInfo* department)
{
    int handle = 0, shown = 0, more = 0;
    if (!department || department->BUS_StartGet(&handle) != 0) return;
    IBusInfo* bus = nullptr;
    while (department->BUS_GetNext(&bus, handle) == 0 && bus) {
        if (shown >= kMaxVehiclesShown) {
            ++more;
            continue;
        }
        const tagBusBasicInfo* info = nullptr;
        bus->GetBusBasicInfo_P(&info);
        unsigned char sim[32] = {0};
        bus->GetBusSIMID_C(sim, sizeof sim - 1);
        std::wstring text = info ? Widen(info->szBusNumber, sizeof info->szBusNumber) : std::wstring();
        text += L"  " + Widen((const char*)sim, sizeof sim);
        AddItem(item, text, 0, false);
        ++shown;
    }
    department->BUS_EndGet(handle);
    if (more) AddItem(item, L"... " + std::to_wstring(more) + L" more", 0, false);
}

void AddNode(HTREEITEM parent, IBuildDepInfo* node)
{
    tagDepartmentInfo* record = nullptr;
    node->GetDepartmentData(&record);
    int vehicles = 0, subDepartments = 0;
    node->GetBusCount(&vehicles, &subDepartments);
    std::wstring text = record ? Widen(record->szName, sizeof record->szName) : L"?";
    text += L"  (" + std::to_wstring(vehicles) + L" vehicles)";
    IDepartmentInfo* department = nullptr;
    node->GetDepartmentInfo(&department);
    HTREEITEM item = AddItem(parent, text, (LPARAM)department, true);
    int handle = 0;
    if (node->StartGetChildDep(&handle) != 0) return;
    IBuildDepInfo* child = nullptr;
    while (node->GetNextChildDep(&child, handle) == 0 && child) AddNode(item, child);
    node->EndGetChildDep(handle);
}

void ClearTree()
{
    SendMessageW(g_tree, TVM_DELETEITEM, 0, (LPARAM)TVI_ROOT);
    g_filled = false;
    g_shownSession = nullptr;
}

// On the user-interface thread (timer): shows the tree of the current session
// once it is built, and clears it when the session is gone.
void Refresh()
{
    static bool busy = false;   // expanding below notifies us, which may ask again
    if (!g_shell || !g_tree || busy) return;
    ILoginInfo* session = nullptr;
    g_shell->GetLoginObject(&session);
    if (session != g_shownSession && g_filled) ClearTree();
    if (!session || g_filled) return;
    IBuildTreeManage* tree = nullptr;
    session->GetBuildTreeManage(&tree);
    int built = 0;
    if (!tree || tree->IsTreeBuilt(&built) != 0 || !built) return;
    busy = true;
    g_shownSession = session;
    g_filled = true;
    int handle = 0;
    if (tree->StartGetDep(&handle) == 0) {
        IBuildDepInfo* node = nullptr;
        while (tree->GetNextDep(&node, handle) == 0 && node) AddNode(TVI_ROOT, node);
        tree->EndGetDep(handle);
    }
    // The top level open, so the departments show at once.
    for (HTREEITEM top = (HTREEITEM)SendMessageW(g_tree, TVM_GETNEXTITEM, TVGN_ROOT, 0); top;
         top = (HTREEITEM)SendMessageW(g_tree, TVM_GETNEXTITEM, TVGN_NEXT, (LPARAM)top))
        SendMessageW(g_tree, TVM_EXPAND, TVE_EXPAND, (LPARAM)top);
    InvalidateRect(g_tree, nullptr, TRUE);
    busy = false;
}

LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_SIZE:
        if (g_tree) MoveWindow(g_tree, 0, 0, LOWORD(lp), HIWORD(lp), TRUE);
        return 0;
    case WM_TIMER:
        if (wp == kPollTimer) Refresh();
        return 0;
    case WM_NOTIFY: {
        NMHDR* hdr = (NMHDR*)lp;
        if (hdr->hwndFrom == g_tree && hdr->code == TVN_ITEMEXPANDINGW) {
            NMTREEVIEWW* tv = (NMTREEVIEWW*)lp;
            // A department's own vehicles, once: after its sub-departments.
            IDepartmentInfo* department = (IDepartmentInfo*)tv->itemNew.lParam;
            ILoginInfo* session = nullptr;
            if (g_shell) g_shell->GetLoginObject(&session);
            if (session != g_shownSession) {
                // The departments went with their session: the tree is stale.
                Refresh();
                return TRUE;
            }
            if (department && tv->action == TVE_EXPAND) {
                TVITEMW item = {};
                item.mask = TVIF_PARAM | TVIF_HANDLE;
                item.hItem = tv->itemNew.hItem;
                item.lParam = 0;
                SendMessageW(g_tree, TVM_SETITEMW, 0, (LPARAM)&item);
                AddVehicles(tv->itemNew.hItem, department);
            }
        }
        return 0;
    }
    default:
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

void OpenStats()
{
    if (g_stats) return;
    wchar_t name[64];
    swprintf(name, 64, L"%ls%lu", kDepartmentTreeStatsName, GetCurrentProcessId());
    g_statsMap = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(DepartmentTreeStats), name);
    if (g_statsMap) g_stats = (DepartmentTreeStats*)MapViewOfFile(g_statsMap, FILE_MAP_WRITE, 0, 0, 0);
}

// Milliseconds of the wall clock, as the simulator stamps them (Unix epoch, low 32 bits).
unsigned int NowStampMs()
{
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    unsigned long long t = ((unsigned long long)ft.dwHighDateTime << 32) | ft.dwLowDateTime;
    return (unsigned int)((t - 116444736000000000ull) / 10000ull);
}

// On the module's GPS forwarding thread.
void CountGpsPack(IBusInfo* bus)
{
    if (!g_stats) return;
    InterlockedIncrement(&g_stats->delivered);
    tagIDL_ExtendGPSPack pack;
    if (!bus || bus->GetExtendData(&pack) != 0 || !pack.byHasTotalDistance) return;
    const int ms = (int)(NowStampMs() - pack.dwTotalDistance);
    // A real distance is no stamp: it lands far outside the window.
    if (ms < 0 || ms >= DEPARTMENT_TREE_LATENCY_BUCKETS) return;
    InterlockedIncrement(&g_stats->latencyMs[ms]);
    InterlockedIncrement(&g_stats->stamped);
}

}  // namespace

extern "C" {

__declspec(dllexport) void __cdecl NewModule(int, int) {}

__declspec(dllexport) int __cdecl CreateModule(XWnd* parent, RECT rect, int moduleId, ICallBackLoginInfo* shell)
{
    if (g_host) return 1;
    HWND main = parent ? parent->GetSafeHwnd() : nullptr;
    if (!main) return 0;
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_TREEVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = HostProc;
    wc.hInstance = g_instance;
    wc.hCursor = LoadCursorW(nullptr, (LPCWSTR)IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    wc.lpszClassName = kHostClass;
    RegisterClassW(&wc);
    // Visible from the start: the shell shows a module it has just created without asking it.
    g_host = CreateWindowExW(0, kHostClass, L"Departments", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, rect.left, rect.top,
                             rect.right - rect.left, rect.bottom - rect.top, main, nullptr, g_instance, nullptr);
    if (!g_host) return 0;
    g_tree = CreateWindowExW(0, WC_TREEVIEWW, L"",
                             WS_CHILD | WS_VISIBLE | WS_BORDER | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
                                 TVS_SHOWSELALWAYS,
                             0, 0, rect.right - rect.left, rect.bottom - rect.top, g_host, nullptr, g_instance, nullptr);
    SendMessageW(g_tree, WM_SETFONT, (WPARAM)GetStockObject(DEFAULT_GUI_FONT), TRUE);
    g_shell = shell;
    OpenStats();
    (void)moduleId;   // GPS packs come with the tab's registration
    SetTimer(g_host, kPollTimer, kPollMs, nullptr);
    Refresh();
    return 1;
}

__declspec(dllexport) void __cdecl ShowModule(int showCommand, int)
{
    if (!g_host) return;
    ShowWindow(g_host, showCommand ? SW_SHOW : SW_HIDE);
    if (showCommand) Refresh();
}

__declspec(dllexport) void __cdecl NotifyModule(int code, void* data)
{
    const unsigned int c = (unsigned int)code;
    if ((c & 0xFFFF0000u) == (WM_MODULE_GPS_DATA & 0xFFFF0000u) && (c & 0xFFFFu) <= 1) {
        CountGpsPack((IBusInfo*)data);
        return;
    }
    if (c == WM_MODULE_MOVE_CODE && data && g_host) {
        const RECT* r = (const RECT*)data;
        MoveWindow(g_host, r->left, r->top, r->right - r->left, r->bottom - r->top, TRUE);
    }
}

__declspec(dllexport) void __cdecl DestroyModule(int, int)
{
    if (g_host) {
        KillTimer(g_host, kPollTimer);
        DestroyWindow(g_host);
    }
    g_host = nullptr;
    g_tree = nullptr;
    g_shell = nullptr;
    g_filled = false;
    g_shownSession = nullptr;
}

__declspec(dllexport) void __cdecl DeleteModule(int)
{
    UnregisterClassW(kHostClass, g_instance);
}

}  // extern "C"

// The shell calls these through the contract's pointer types.
static_assert(std::is_same<decltype(&NewModule), PFN_MODULE_INIT>::value, "NewModule");
static_assert(std::is_same<decltype(&CreateModule), PFN_MODULE_CREATE>::value, "CreateModule");
static_assert(std::is_same<decltype(&ShowModule), PFN_MODULE_SHOW>::value, "ShowModule");
static_assert(std::is_same<decltype(&NotifyModule), PFN_MODULE_NOTIFY>::value, "NotifyModule");
static_assert(std::is_same<decltype(&DestroyModule), PFN_MODULE_DESTROY>::value, "DestroyModule");
static_assert(std::is_same<decltype(&DeleteModule), PFN_MODULE_DELETE>::value, "DeleteModule");

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_instance = instance;
        DisableThreadLibraryCalls(instance);
    } else if (reason == DLL_PROCESS_DETACH) {
        if (g_stats) UnmapViewOfFile(g_stats);
        if (g_statsMap) CloseHandle(g_statsMap);
        g_stats = nullptr;
        g_statsMap = nullptr;
    }
    return TRUE;
}
