// The contract between the shell and its plug-in modules: the six exported
// module functions, the host interface a DLL module receives at creation, the
// request record of message 0xA803 (posted through ModuleRequestPost.h) and
// the notify codes. Shared by the shell and every module; slot order, record
// layouts and code values are binary contracts, so they are pinned below.
#pragma once
#include <windows.h>
#include <oleauto.h>
#include <unknwn.h>

#include <cstddef>

class XWnd;
class CSystemSettingData;
struct ILoginInfo;

// ---- Registration flags (RegisterModule / UnregisterModule) ----
const int MODULE_REG_GPS = 0x1;           // GPS packs, delivered on the module's forwarding thread
const int MODULE_REG_COMMAND = 0x2;       // command results (a command thread; nothing produces them)
const int MODULE_REG_POSITION = 0x40;     // address texts, delivered on the address lookup thread

// ---- Notify kinds (the high word of a notify code) ----
const unsigned short MODULE_KIND_BUS_UPDATE = 0xA801;       // GPS pack or address text; data: the vehicle
const unsigned short MODULE_KIND_MOVE = 0xA802;             // data: RECT* content area, main window client
const unsigned short MODULE_KIND_NATIVE_ONLY = 0xA804;      // never passed on to a web module
const unsigned short MODULE_KIND_RELOAD_URL = 0xA805;       // a web module reloads its stored URL
const unsigned short MODULE_KIND_SEARCH_FIELD = 0xA846;     // data: ModuleSearchFieldBlock*
const unsigned short WM_MODULE_RELOAD_TREE = 0xA900;        // high word; the only kind sent before creation
const unsigned short MODULE_KIND_QUERY_CLOSE = 0xA990;      // high word of the close query; also its request code

// ---- Notify codes ----
const unsigned int WM_MODULE_GPS_DATA = (unsigned int)MODULE_KIND_BUS_UPDATE << 16;         // + moved flag (0/1); data: CBaseBusInfo*
const unsigned int WM_MODULE_POSITION_TEXT = WM_MODULE_GPS_DATA | 2u;                       // data: CBaseBusInfo* whose address changed
const unsigned int WM_MODULE_MOVE_CODE = (unsigned int)MODULE_KIND_MOVE << 16;              // data: RECT* content area, main window client
const unsigned int WM_MODULE_SEARCH_FIELD = (unsigned int)MODULE_KIND_SEARCH_FIELD << 16;
const unsigned int WM_MODULE_RELOAD_TREE_CODE = (unsigned int)WM_MODULE_RELOAD_TREE << 16;
const unsigned int WM_MODULE_MOUSE_MOVE = 0x02000000u;      // + key flags; data: x | y << 16
const unsigned int WM_MODULE_QUERY_CLOSE = (unsigned int)MODULE_KIND_QUERY_CLOSE << 16;   // data: int* the module sets to 1 to ask first

static_assert(MODULE_KIND_BUS_UPDATE == 0xA801 && MODULE_KIND_MOVE == 0xA802 && MODULE_KIND_NATIVE_ONLY == 0xA804 &&
                  MODULE_KIND_RELOAD_URL == 0xA805 && MODULE_KIND_SEARCH_FIELD == 0xA846 &&
                  WM_MODULE_RELOAD_TREE == 0xA900 && MODULE_KIND_QUERY_CLOSE == 0xA990,
              "notify kind values");
static_assert(WM_MODULE_GPS_DATA == 0xA8010000u && WM_MODULE_POSITION_TEXT == 0xA8010002u &&
                  WM_MODULE_MOVE_CODE == 0xA8020000u && WM_MODULE_SEARCH_FIELD == 0xA8460000u &&
                  WM_MODULE_RELOAD_TREE_CODE == 0xA9000000u && WM_MODULE_QUERY_CLOSE == 0xA9900000u,
              "notify code values");

// ---- Window message a module sends (or posts) to the main window ----
// Only through PostModuleRequest or SendModuleRequest (ModuleRequestPost.h):
// they enter the block in the process's table of posted requests first. Any
// process can post this message with any number as lParam, so the main window
// reads and frees a block only when it takes it from that table with the code
// it was posted with; a forged or stale address is never read or freed. A
// block posted with PostMessage or sent with SendMessage directly is not in
// the table: it is refused (logged as a request no module of this process
// posted) and stays the sender's.
const UINT WM_MODULE_REQUEST = 0xA803;            // wParam: notify code; lParam: ModuleRequest*
const int WM_MODULE_GET_POSITION = 0xA90F;        // request code: queue the data (a vehicle) for address lookup

// Module ids of the configured modules.
const unsigned long long MODULE_RID_HOME = 100000001ull;
const unsigned long long MODULE_RID_VIDEO = 100000002ull;
// The video module's id as the text the layout, the plug-in list and the
// request record carry.
constexpr char MODULE_ID_VIDEO[] = "100000002";

namespace module_interface_detail {
constexpr unsigned long long DecimalValue(const char* text, unsigned long long value = 0)
{
    return *text ? DecimalValue(text + 1, value * 10 + (unsigned long long)(*text - '0')) : value;
}
}   // namespace module_interface_detail
static_assert(module_interface_detail::DecimalValue(MODULE_ID_VIDEO) == MODULE_RID_VIDEO,
              "the video module id text and number agree");

#pragma pack(push, 1)
// Allocated zero-filled by the sender from the run-time heap it shares with
// the shell (calloc) and posted through PostModuleRequest/SendModuleRequest;
// the main window frees it (and the data when owned) once it has taken it.
struct ModuleRequest
{
    char szModuleId[30];    // narrow id text of the addressed module, zero-terminated; empty addresses none
    int nCode;              // WM_MODULE_GET_POSITION or any other value (not interpreted)
    void* pData;
    unsigned char bOwned;   // 1: the main window frees pData after handling
    unsigned char reserved[12];
};
static_assert(sizeof(ModuleRequest) == 51, "ModuleRequest is 51 bytes");
static_assert(offsetof(ModuleRequest, nCode) == 30 && offsetof(ModuleRequest, pData) == 34 &&
                  offsetof(ModuleRequest, bOwned) == 38 && offsetof(ModuleRequest, reserved) == 39,
              "ModuleRequest layout");

// Data of the search-field notification (WM_MODULE_SEARCH_FIELD): the
// module reads the two ints after the sender's 39-byte head.
struct ModuleSearchFieldBlock
{
    unsigned char head[39];   // not read
    int nFlag;                // 0: nField applies; any other value: ignore the block
    int nField;               // the search field to use
};
#pragma pack(pop)
static_assert(sizeof(ModuleSearchFieldBlock) == 47 && offsetof(ModuleSearchFieldBlock, nFlag) == 39 &&
                  offsetof(ModuleSearchFieldBlock, nField) == 43,
              "ModuleSearchFieldBlock layout");

// Data of SendDataToServer.
struct SendDataRecord
{
    int nCommand;
    int unused;
    unsigned char* pData;
    int nLength;
};
static_assert(sizeof(void*) != 4 || (offsetof(SendDataRecord, pData) == 8 &&
                                     offsetof(SendDataRecord, nLength) == 12),
              "SendDataRecord layout");

// {F38AF31D-44CC-4783-B2AD-8196397F54AF}
inline const IID IID_ICallBackLoginInfo = {0xF38AF31D, 0x44CC, 0x4783,
                                           {0xB2, 0xAD, 0x81, 0x96, 0x39, 0x7F, 0x54, 0xAF}};

// The host services a DLL module receives in its create function. The object
// lives as long as the main window; Release never frees it. Slot order is a
// contract: 0-2 IUnknown, 3 GetLoginObject, 4 CheckLoginState,
// 5 RegisterModule, 6 UnregisterModule, 7 GetSystemSettingData,
// 8 SendDataToServer, then the destructor.
struct ICallBackLoginInfo : public IUnknown
{
    // out := the session, or null while there is none (before login, after logout); 0.
    virtual long STDMETHODCALLTYPE GetLoginObject(ILoginInfo** ppLogin) = 0;                     // 3
    // state null: 1. a or b 0: state := -2. Session not logged in: state := -1. Returns 1.
    virtual long STDMETHODCALLTYPE CheckLoginState(int a, int* state, int b) = 0;                 // 4
    // id: the module's id text as a BSTR (the caller keeps ownership); flags MODULE_REG_*.
    virtual long STDMETHODCALLTYPE RegisterModule(BSTR* id, int flags) = 0;                        // 5
    virtual long STDMETHODCALLTYPE UnregisterModule(BSTR* id, int flags) = 0;                      // 6
    // which 0: the main window's CSystemSettingData. out null: 1.
    virtual long STDMETHODCALLTYPE GetSystemSettingData(void** out, int which) = 0;               // 7
    virtual long STDMETHODCALLTYPE SendDataToServer(BSTR* id, int* result, const SendDataRecord* data) = 0; // 8
    virtual ~ICallBackLoginInfo() {}
};

// The six functions a DLL module exports (plain C names, cdecl). The shell
// always passes the arguments shown; a module may declare fewer (cdecl: the
// caller cleans the stack), e.g. ProcInit as void NewModule().
typedef void(__cdecl* PFN_MODULE_INIT)(int, int);                                               // (0, 0)
typedef int(__cdecl* PFN_MODULE_CREATE)(XWnd* parent, RECT rect, int moduleId, ICallBackLoginInfo* host);
typedef void(__cdecl* PFN_MODULE_SHOW)(int showCommand, int rid);
typedef void(__cdecl* PFN_MODULE_NOTIFY)(int code, void* data);
typedef void(__cdecl* PFN_MODULE_DESTROY)(int, int);                                            // (0, 0)
typedef void(__cdecl* PFN_MODULE_DELETE)(int);                                                  // (0)

// Default export names when the configuration names a module but no functions.
#define MODULE_DEFAULT_PROC_INIT "NewModule"
#define MODULE_DEFAULT_PROC_CREATE "CreateModule"
#define MODULE_DEFAULT_PROC_SHOW "ShowModule"
#define MODULE_DEFAULT_PROC_NOTIFY "NotifyModule"
#define MODULE_DEFAULT_PROC_DESTROY "DestroyModule"
#define MODULE_DEFAULT_PROC_DELETE "DeleteModule"
