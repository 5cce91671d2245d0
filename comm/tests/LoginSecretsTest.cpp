// The login packet carries the operator's password. Once it is on the wire no
// copy of the packet is left in the run-time heap, neither in a block still in
// use nor in one given back (a later allocation would hand it out again, and a
// crash dump shows it). The session's own user record, which a reconnect
// needs, is no packet: the scans look for the password as the packet holds it,
// after its length byte.
#include <winsock2.h>
#include <windows.h>

#include <malloc.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "SessionSeams.h"
#include "SessionTestSupport.h"
#include "TestSupport.h"
#include "login/LinkWire.h"
#include "transport/FrameCodec.h"

namespace {

const char kUser[] = "operator-7";   // long enough that the packet outgrows its first blocks
const char kPassword[] = "Pw-5530-heapscan";
const unsigned char kInPacket[] = "\x10" "Pw-5530-heapscan";
const size_t kInPacketLength = sizeof kInPacket - 1;

// How often the packet's form of the password occurs in the heap the modules
// share (their malloc and new), in blocks in use and free ones alike.
size_t HeapCopies()
{
    size_t found = 0;
    HANDLE heap = (HANDLE)_get_heap_handle();
    if (!heap || !HeapLock(heap)) return (size_t)-1;
    PROCESS_HEAP_ENTRY e = {};
    while (HeapWalk(heap, &e)) {
        if (e.wFlags & (PROCESS_HEAP_REGION | PROCESS_HEAP_UNCOMMITTED_RANGE)) continue;
        const unsigned char* p = static_cast<const unsigned char*>(e.lpData);
        for (size_t i = 0; p && i + kInPacketLength <= e.cbData; ++i)
            if (p[i] == kInPacket[0] && memcmp(p + i, kInPacket, kInPacketLength) == 0) ++found;
    }
    HeapUnlock(heap);
    return found;
}

}  // namespace

// What the session does with the packet, step by step: built, framed into the
// send pack, sent, zeroed by its caller.
TEST(LoginSecrets, BuildingAndFramingTheLoginPacketLeaveNoOtherCopy)
{
    ASSERT_EQ(0u, HeapCopies());
    const unsigned char echo[linkwire::VERSION_ANSWER_ECHO_BYTES] = {1, 2, 3};
    std::vector<unsigned char> request;
    linkwire::BuildLoginRequest(request, "0123456789ABCDEF0123456789ABCDEF0123", kUser, kPassword, echo);
    EXPECT_EQ(1u, HeapCopies()) << "the packet, and no block it outgrew";
    {
        CClientPack pack;
        ASSERT_GT(pack.BuildFrame(linkwire::CMD_LOGIN, 0, request.data(), (int)request.size()), 0);
        EXPECT_EQ(2u, HeapCopies()) << "the packet and its frame";
    }
    EXPECT_EQ(1u, HeapCopies()) << "the frame's block was given back with the password in it";
    SecureZeroMemory(request.data(), request.size());
    EXPECT_EQ(0u, HeapCopies());
}

TEST(LoginSecrets, NoCopyOfTheLoginPacketOutlivesTheLogin)
{
    std::wstring dir = testsupport::ExeFolder() + L"Config";
    CreateDirectoryW(dir.c_str(), NULL);
    ASSERT_TRUE(testsupport::ReplaceFileBytes(dir + L"\\Corbisk.ini", "[Server]\r\nClientToken=1234567890123456\r\n"));
    testsupport::FastSessionLink link;
    testsupport::SimulatorPeer sim;
    ASSERT_TRUE(sim.Start("gps_sim_login.py", std::string("--user ") + kUser + " --password " + kPassword +
                                                  " --departments 0 --vehicles 0"))
        << sim.Log();
    ASSERT_EQ(0u, HeapCopies()) << "a copy before the login";
    for (int login = 1; login <= 3; ++login) {
        CRecordingSession s;
        s.AddServerList("Sim", "127.0.0.1", sim.port());
        s.SetUserInfo(kUser, kPassword, 0);
        const unsigned char options[5] = {0, 1, 0, 0, 0};
        s.SetLoginGPSServerParam(options);
        s.SetAutoConnectFlag(1);
        s.StartConnectServer(nullptr, 0, false);
        ASSERT_TRUE(s.WaitFor("CB_ValidateResult", 1, 15000)) << sim.Log();
        ASSERT_EQ(1, s.Last("CB_ValidateResult").a) << sim.Log();
        EXPECT_EQ(0u, HeapCopies()) << "login " << login;
    }
}
