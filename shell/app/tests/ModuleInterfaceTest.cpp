// The module contract's binary layout: a module built elsewhere calls the host
// interface by slot number, so the slots are checked through the raw table.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <cstring>

#include "ModuleInterface.h"

namespace {

// Each override notes its own slot number, counted from QueryInterface at 0, so a call made
// through the raw table shows which method it reached. The slot order comes from the interface's
// declaration, not from the order of the overrides here.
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
    // A COM object starts with the pointer to its method table, so reading the object's first
    // pointer yields the slots.
    void** table = *reinterpret_cast<void***>(static_cast<ICallBackLoginInfo*>(&host));
    // The object is passed explicitly as the first argument. With STDMETHODCALLTYPE on 32-bit x86
    // the called method removes its arguments from the stack, so the argument sizes must match the
    // real method; slot 4 takes one more and needs its own type below.
    typedef long(STDMETHODCALLTYPE * TwoArgs)(void*, void*, int);
    for (int slot : {3, 5, 6, 7}) {
        reinterpret_cast<TwoArgs>(table[slot])(&host, nullptr, 0);
        // If slots 5 and 6 changed places, the call through 5 would leave 6 here.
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
    // 34 is no multiple of 4: without packing the compiler would move the pointer to a later
    // offset and the record would grow past 51 bytes.
    EXPECT_EQ(34, reinterpret_cast<char*>(&r.pData) - reinterpret_cast<char*>(&r));
    EXPECT_EQ(0xA9900000u, WM_MODULE_QUERY_CLOSE);
}

// The shell, the bridge and the plug-in each compare the high word against
// these names; a module built elsewhere sends the numbers.
TEST(ModuleInterface, NotifyCodesKeepTheirValues)
{
    // The expected numbers are written out rather than built from the header's constants, so a
    // changed constant fails here. Kinds are high words, full codes carry them shifted: 0xA801
    // becomes 0xA8010000, and the position text adds 2 in the low word.
    const struct
    {
        const char* name;
        unsigned int value;
        unsigned int expected;
    } cases[] = {
        {"bus update kind", MODULE_KIND_BUS_UPDATE, 0xA801},
        {"move kind", MODULE_KIND_MOVE, 0xA802},
        {"native-only kind", MODULE_KIND_NATIVE_ONLY, 0xA804},
        {"reload URL kind", MODULE_KIND_RELOAD_URL, 0xA805},
        {"search field kind", MODULE_KIND_SEARCH_FIELD, 0xA846},
        {"reload tree kind", WM_MODULE_RELOAD_TREE, 0xA900},
        {"close query kind", MODULE_KIND_QUERY_CLOSE, 0xA990},
        {"GPS data", WM_MODULE_GPS_DATA, 0xA8010000u},
        {"position text", WM_MODULE_POSITION_TEXT, 0xA8010002u},
        {"move", WM_MODULE_MOVE_CODE, 0xA8020000u},
        {"search field", WM_MODULE_SEARCH_FIELD, 0xA8460000u},
        {"reload tree", WM_MODULE_RELOAD_TREE_CODE, 0xA9000000u},
        {"close query", WM_MODULE_QUERY_CLOSE, 0xA9900000u},
        {"mouse move", WM_MODULE_MOUSE_MOVE, 0x02000000u},
        {"request message", WM_MODULE_REQUEST, 0xA803},
        {"position request", (unsigned int)WM_MODULE_GET_POSITION, 0xA90F},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, c.value) << c.name;
}

TEST(ModuleInterface, SearchFieldBlockReadsTheIntsAtBytes39And43)
{
    unsigned char bytes[sizeof(ModuleSearchFieldBlock)] = {};
    // Four different bytes make a shifted field visible: read one byte late, at 40, the flag would
    // come out as 0x05112233, with the 5 of the next field in it.
    const int flag = 0x11223344, field = 5;
    // Copied bytewise because offsets 39 and 43 are not aligned for an int. The second int ends at
    // 43 + 4 = 47, the size expected of the whole block.
    memcpy(bytes + 39, &flag, 4);
    memcpy(bytes + 43, &field, 4);
    const ModuleSearchFieldBlock* block = reinterpret_cast<const ModuleSearchFieldBlock*>(bytes);
    EXPECT_EQ(47u, sizeof *block);
    EXPECT_EQ(flag, block->nFlag);
    EXPECT_EQ(field, block->nField);
}
