// The module contract's binary layout: a module built elsewhere calls the host
// interface by slot number, so the slots are checked through the raw table.
#include <winsock2.h>

#include <gtest/gtest.h>

#include "ModuleInterface.h"

namespace {

struct RecordingHost : ICallBackLoginInfo
{
    int last = -1;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { last = 0; return 0; }
    ULONG STDMETHODCALLTYPE AddRef() override { last = 1; return 1; }
    ULONG STDMETHODCALLTYPE Release() override { last = 2; return 1; }
    long STDMETHODCALLTYPE GetLoginObject(ILoginInfo**) override { last = 3; return 0; }
    long STDMETHODCALLTYPE CheckLoginState(int, int*, int) override { last = 4; return 0; }
    long STDMETHODCALLTYPE RegisterModule(BSTR*, int) override { last = 5; return 0; }
    long STDMETHODCALLTYPE UnregisterModule(BSTR*, int) override { last = 6; return 0; }
    long STDMETHODCALLTYPE GetSystemSettingData(void**, int) override { last = 7; return 0; }
    long STDMETHODCALLTYPE SendDataToServer(BSTR*, int*, const SendDataRecord*) override { last = 8; return 0; }
};

}  // namespace

TEST(ModuleInterface, HostOperationsSitInTheirSlots)
{
    RecordingHost host;
    void** table = *reinterpret_cast<void***>(static_cast<ICallBackLoginInfo*>(&host));
    typedef long(STDMETHODCALLTYPE * TwoArgs)(void*, void*, int);
    for (int slot : {3, 5, 6, 7}) {
        reinterpret_cast<TwoArgs>(table[slot])(&host, nullptr, 0);
        EXPECT_EQ(slot, host.last) << "slot " << slot;
    }
    typedef long(STDMETHODCALLTYPE * ThreeArgs)(void*, int, int*, int);
    reinterpret_cast<ThreeArgs>(table[4])(&host, 0, nullptr, 0);
    EXPECT_EQ(4, host.last);
}

TEST(ModuleInterface, RequestRecordIsPacked)
{
    ModuleRequest r = {};
    EXPECT_EQ(51u, sizeof r);
    EXPECT_EQ(34, reinterpret_cast<char*>(&r.pData) - reinterpret_cast<char*>(&r));
    EXPECT_EQ(0xA9900000u, WM_MODULE_QUERY_CLOSE);
}
