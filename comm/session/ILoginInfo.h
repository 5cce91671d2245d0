// The login session as other deliverables see it: a COM-style interface whose
// slot order is a contract (subclasses and callers in other modules rely on it).
#pragma once
#include <windows.h>
#include <oleauto.h>
#include <unknwn.h>

// Lets code outside the session's module look up vehicles, departments, menu rights and user data,
// and send terminal commands, through a table of virtual slots instead of exported symbols.
// Results come back through pointer parameters, and the return value is left for the status.
// CBaseLoginInfo implements the operations and adds its own virtuals behind them. The types here
// are only declared, since the interface handles them by pointer alone.
struct IUserInfo;
struct IDepartmentInfo;
struct IBusInfo;
struct IMenuRight;
struct IBuildTreeManage;
struct tagUserBasicinfo;

// {6A8C9325-5550-4BD5-8ACC-3EC0B2014000}
inline const IID IID_ILoginInfo = {0x6A8C9325, 0x5550, 0x4BD5,
                                   {0x8A, 0xCC, 0x3E, 0xC0, 0xB2, 0x01, 0x40, 0x00}};

// Every operation returns 0 for success and 1 for a missing out-argument where
// that applies. Object pointers handed out are borrowed (no reference added).
struct ILoginInfo : public IUnknown
{
    // IUnknown fills slots 0 to 2, so this one is slot 3: byte offset 12 in a 32-bit table, 24 in
    // a 64-bit one. A virtual added above it, even a destructor, would shift the rest for callers
    // already built.
    virtual long STDMETHODCALLTYPE GetUserInfoClass(IUserInfo** ppUser) = 0;                          // 3
    virtual long STDMETHODCALLTYPE FindDepartmentClass(unsigned __int64 id, IDepartmentInfo** pp) = 0; // 4
    virtual long STDMETHODCALLTYPE FindBusInfoClass(unsigned __int64 id, IBusInfo** pp) = 0;          // 5
    virtual long STDMETHODCALLTYPE FindBusInfoClass2(BSTR simText, IBusInfo** pp) = 0;                // 6
    virtual long STDMETHODCALLTYPE GetBuildTreeManage(IBuildTreeManage** pp) = 0;                     // 7
    // Terminal command: 8 bytes of terminal id per terminal.
    virtual long STDMETHODCALLTYPE SendGPSCommand(unsigned char* terminalIds, int count,
                                                  unsigned char* data, int length, int* result) = 0; // 8
    virtual long STDMETHODCALLTYPE GetLoginIPInfo(BSTR* name, BSTR* host, int* port) = 0;            // 9
    virtual long STDMETHODCALLTYPE CheckLoginPower(int menuId, BSTR option, int* result) = 0;        // 10
    virtual long STDMETHODCALLTYPE FindMenuItem(int menuId, IMenuRight** pp) = 0;                     // 11
    // Same facts as slot 9, but written to caller-owned char buffers, so the sizes travel with
    // them.
    virtual long STDMETHODCALLTYPE GetLoginIPInfo_C(char* name, int nameSize, char* host, int hostSize,
                                                    int* port) = 0;                                   // 12
    virtual long STDMETHODCALLTYPE GetDepBusCount(int* departments, int* vehicles) = 0;              // 13
    virtual long STDMETHODCALLTYPE GetAllBusInRect(int* minLon, int* minLat, int* maxLon,
                                                   int* maxLat) = 0;                                  // 14
    virtual long STDMETHODCALLTYPE GetAllBusInRect_JP(int* minLon, int* minLat, int* maxLon,
                                                      int* maxLat) = 0;                               // 15
    virtual long STDMETHODCALLTYPE CheckManagePower(int position, int* result) = 0;                  // 16
    // Starts a walk: the handle written here goes into every CPY_GetNext and finally into
    // CPY_EndGet, which ends it.
    virtual long STDMETHODCALLTYPE CPY_StartGet(int* handle) = 0;                                     // 17
    virtual long STDMETHODCALLTYPE CPY_GetNext(IDepartmentInfo** pp, unsigned __int64* id,
                                               int handle) = 0;                                       // 18
    virtual long STDMETHODCALLTYPE CPY_EndGet(int handle) = 0;                                        // 19
    virtual long STDMETHODCALLTYPE GetUserBasicInfo(tagUserBasicinfo** pp) = 0;                       // 20
    // Slot 8's parameters plus packId, as a slot of its own because a longer list there would
    // break callers already built. A virtual added after this one would take slot 22, where
    // CBaseLoginInfo's private virtuals begin, and push them all down.
    virtual long STDMETHODCALLTYPE SendGPSCommand_PackID(unsigned char* terminalIds, int count,
                                                         unsigned char* data, int length, int* result,
                                                         int* packId) = 0;                            // 21
};
