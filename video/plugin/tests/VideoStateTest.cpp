// The shared video records: a vehicle entry's channel states and a new
// worker request.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "ScopedCS.h"
#include "module/VideoState.h"
namespace {

TEST(VideoState, ChannelStatesOfAVehicleEntry)
{
    // Each row pairs the channel numbers handed to InitChannels with the numbers the entry must
    // then hold, so a further case needs only another row.
    struct Row
    {
        const char* what;
        std::vector<int> named;
        std::vector<int> channels;
    } rows[] = {
        {"no named channels: 1 to 4", {}, {1, 2, 3, 4}},
        {"named channels in their order", {2, 7}, {2, 7}},
    };
    for (const Row& r : rows) {
        // The same checks run for both rows, so the trace adds the row's text to a failure to tell
        // which one broke.
        SCOPED_TRACE(r.what);
        VehicleEntry entry;
        entry.InitChannels(r.named);
        std::vector<int> channels;
        {
            // The inner block ends the lock once the channel numbers are copied out; the
            // comparison below works on the copy.
            CScopedCS<CRITICAL_SECTION> lock(entry.cs);
            for (const ChannelState& c : entry.channels) {
                channels.push_back(c.nChannel);
                // Idle, sub stream, sound and talk off, no tries yet.
                EXPECT_EQ(0, c.bStarting + c.bLive + c.bRecording + c.bStopping);
                EXPECT_EQ(1, c.nStreamType);
                EXPECT_EQ(1, c.nSoundOff);
                EXPECT_EQ(1, c.nTalkOff);
                EXPECT_EQ(0, c.nTryCount);
            }
        }
        // Comparing vectors checks count and order as well: for {2, 7}, both {7, 2} and {2, 7, 1}
        // would fail.
        EXPECT_EQ(r.channels, channels);
        EXPECT_EQ(0, entry.nLiveCount);
    }
    PaneRequest request;
    EXPECT_EQ(PANE_REQ_NONE, request.nKind);
    EXPECT_TRUE(request.strPlate.empty() && request.strDeviceCode.empty());
    for (int p : request.nParam)
        EXPECT_EQ(0, p);
}

// The waits the tests shorten start at the product's values.
TEST(VideoState, WaitsStartAtTheProductValues)
{
    // The globals are read when the array is built, so a test that shortens a wait earlier in the
    // same process must put it back, or this test fails.
    struct Wait
    {
        const char* what;
        int value, product;
    } waits[] = {
        {"playback position reads", g_nProgressMs, 1000},
        {"tree's look at the session", g_nTreeWaitMs, 1000},
        {"pause between a start's tries", g_nStreamRetryMs, 2000},
        {"rest after a stop", g_nAfterStopMs, 1000},
        {"loading animation's step", g_nLoadingFrameMs, 250},
    };
    for (const Wait& w : waits)
        EXPECT_EQ(w.product, w.value) << w.what;
}

}  // namespace
