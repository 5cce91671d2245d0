// The playback lists and the right panel's playback routing, against the
// Dahua platform stand-in for the played recordings.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "DHVideoDP.h"
#include "DeviceManager.h"
#include "replay/PlaybackLists.h"
#include "window/UI_LeftContainer.h"
#include "live/UI_RightUIContainer.h"
#include "replay/PlaybackPane.h"
#include "VendorFixture.h"

using namespace quillontest;

namespace {

// The first tests check how the current recording and its neighbours are found, in the platform's
// record list and in the map of local files. Both are shared by the whole process, so each test
// sets or clears them itself. The routing tests send commands, seeks and progress queries to a
// right panel whose two panes are stubs. The remote stub drives a real channel against the
// simulated platform, whose set values decide what the channel reads and whose call log shows what
// it sent.
const int64_t kDay = 1476000000 - 1476000000 % 86400;   // a UTC midnight

// The caller owns the record and must delete it. The duration is derived from the two times, in
// seconds.
tagRecordFileInfo* MakeRecord(const char* name, int64_t begin, int64_t end, int state)
{
    tagRecordFileInfo* r = new tagRecordFileInfo();
    strcpy_s(r->szFileName, name);
    r->tBegin = begin;
    r->tEnd = end;
    r->nDuration = end - begin;
    r->nPlayState = state;
    return r;
}

class RecordListFixture
{
public:
    explicit RecordListFixture(std::vector<int> states)
    {
        for (size_t i = 0; i < states.size(); ++i) {
            // Recording i begins i + 1 hours after midnight and lasts ten minutes, so the first
            // runs from 01:00 to 01:10.
            int64_t begin = kDay + 3600 * (int64_t)(i + 1);
            list.push_back(MakeRecord(std::to_string(i).c_str(), begin, begin + 600, states[i]));
        }
        // The shared list only points at this vector, so the fixture must stay alive while the
        // lookups are used.
        CurrentRecordList::Set(&list);
    }
    ~RecordListFixture()
    {
        // The shared pointer is cleared before the records are deleted, so no lookup can reach a
        // freed record.
        CurrentRecordList::Set(nullptr);
        for (tagRecordFileInfo* r : list)
            delete r;
    }
    std::vector<tagRecordFileInfo*> list;
};

// Index of r in the list, -1 for null.
int IndexOf(const RecordListFixture& f, const tagRecordFileInfo* r)
{
    for (size_t i = 0; i < f.list.size(); ++i) {
        if (f.list[i] == r)
            return (int)i;
    }
    // A record that isn't in the list gives -2, which matches no expected value and so can't pass
    // as "none".
    return r ? -2 : -1;
}

TEST(PlaybackLists, CurrentRecordAndItsNeighbours)
{
    // No list is set yet, and the lookups must cope with that by returning null.
    EXPECT_EQ(nullptr, CurrentRecordList::Current());
    EXPECT_EQ(nullptr, CurrentRecordList::Next());
    EXPECT_EQ(nullptr, CurrentRecordList::AtTimeOfDay(kDay + 3700));

    // States 1 and 2 both make a recording current, and the first such one in the list wins: {0,
    // 2, 1} gives index 1. Without a current recording there are no neighbours either.
    struct Row
    {
        const char* what;
        std::vector<int> states;
        int current, previous, next;
    } rows[] = {
        {"second plays", {0, 1, 0}, 1, 0, 2},
        {"first plays", {1, 0, 0}, 0, -1, 1},
        {"last is paused", {0, 0, 2}, 2, 1, -1},
        {"none plays", {0, 0, 0}, -1, -1, -1},
        {"the first played of two counts", {0, 2, 1}, 1, 0, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        RecordListFixture f(r.states);
        EXPECT_EQ(r.current, IndexOf(f, CurrentRecordList::Current()));
        EXPECT_EQ(r.previous, IndexOf(f, CurrentRecordList::Previous()));
        EXPECT_EQ(r.next, IndexOf(f, CurrentRecordList::Next()));
    }

    // Recordings at 01:00-01:10, 02:00-02:10 (times of day, UTC here).
    RecordListFixture f({0, 0});
    int first = SecondOfDay(f.list[0]->tBegin);
    struct At
    {
        int offset;   // from the first recording's begin
        int index;
    } at[] = {{0, 0}, {600, 0}, {601, -1}, {3000, -1}, {3600, 1}, {3700, 1}, {-1, -1}};
    // Both ends belong to a recording: offset 600 still finds the first, 601 finds none. Offset
    // 3700 is 100 seconds into the second, which begins at 3600. One second before the first begin
    // finds nothing.
    for (const At& a : at) {
        SCOPED_TRACE(a.offset);
        EXPECT_EQ(a.index, IndexOf(f, CurrentRecordList::AtTimeOfDay(kDay + first + a.offset)));
        // Any day's time gives the same recording.
        EXPECT_EQ(a.index, IndexOf(f, CurrentRecordList::AtTimeOfDay(first + a.offset + 86400 * 3)));
    }
}

TEST(PlaybackLists, LocalMediaMapLookupsAndErase)
{
    // The map may hold entries from earlier use, and the counts below need an empty start.
    ClearLocalMediaMap();
    LocalMediaMap& m = GetLocalMediaMap();
    // The names go in out of order, yet the neighbours below follow name order: a, b, c.
    for (const char* name : {"b.mp4", "a.mp4", "c.mp4"})
        m[name] = new LocalMediaEntry("C:\\video", name);
    EXPECT_EQ("C:\\video\\a.mp4", m["a.mp4"]->strPath);
    EXPECT_EQ("C:\\video\\", m["a.mp4"]->strFolder);
    EXPECT_EQ(1, m["a.mp4"]->nSpeedLevel);

    struct Row
    {
        const char* playing;
        const char *current, *previous, *next;
    } rows[] = {
        {nullptr, nullptr, nullptr, nullptr},
        {"a.mp4", "a.mp4", nullptr, "b.mp4"},
        {"b.mp4", "b.mp4", "a.mp4", "c.mp4"},
        {"c.mp4", "c.mp4", "b.mp4", nullptr},
    };
    // Turns a null entry into "-", so that "no file" and a name can be compared as text.
    auto name = [](LocalMediaEntry* e) { return e ? e->strName : std::string("-"); };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.playing ? r.playing : "none");
        // The flag is set anew on each entry, so at most one file plays per row. Testing r.playing
        // first keeps a null name out of the comparison.
        for (auto& kv : m)
            kv.second->bPlaying = r.playing && kv.first == r.playing;
        EXPECT_EQ(r.current ? r.current : "-", name(FindPlayingLocalFile()));
        EXPECT_EQ(r.previous ? r.previous : "-", name(FindPreviousLocalFile()));
        EXPECT_EQ(r.next ? r.next : "-", name(FindNextLocalFile()));
    }

    // Erasing an unknown name changes nothing. The last row left c playing, so once b is gone its
    // previous file is a.
    EraseLocalMediaEntry("zzz.mp4");
    EXPECT_EQ(3u, m.size());
    EraseLocalMediaEntry("b.mp4");
    EXPECT_EQ(2u, m.size());
    EXPECT_EQ("a.mp4", name(FindPreviousLocalFile()));   // c still plays
    ClearLocalMediaMap();
    EXPECT_TRUE(m.empty());
}

// Stands in for the remote playback pane: plays by file after stopping what
// plays, and stops the current record, as the pane does.
class PaneStub : public IPlaybackPane
{
public:
    bool DoCommand(int code, INT_PTR arg) override
    {
        // Recorded before anything is tried, so a command that fails is still counted.
        commands.push_back({code, arg});
        if (code == REPLAY_CMD_PLAY_FILE) {
            // The old recording must stop first, because StopCurrent finds it through the list's
            // play states and starting another one would change those.
            StopCurrent();
            tagRecordFileInfo* r = (tagRecordFileInfo*)arg;
            CBaseVideoChannel* ch = Channel(r);
            // False when the record's device or channel isn't found, or when the channel can't
            // start the playback.
            return ch && ch->PlayBackByFile(r->szFileName, (int)r->nFileSize);
        }
        if (code == REPLAY_CMD_STOP)
            StopCurrent();
        return true;
    }
    // Only looks up: a device or channel the manager doesn't hold gives null and isn't created.
    static CBaseVideoChannel* Channel(tagRecordFileInfo* r)
    {
        CBaseVideoDevice* dev = GetDeviceManager().FindDevice(r->szDeviceCode);
        return dev ? dev->FindChannel(r->nChannel) : nullptr;
    }
    void StopCurrent()
    {
        if (tagRecordFileInfo* cur = CurrentRecordList::Current())
            if (CBaseVideoChannel* ch = Channel(cur))
                ch->StopPlayBack();
    }
    std::vector<std::pair<int, INT_PTR>> commands;
};

class PlaybackRouting : public ::testing::Test
{
protected:
    PlaybackRouting() : sdk(L"DH"), right(&left) {}

    void SetUp() override
    {
        // The simulated platform must be in place before the device is created.
        ASSERT_TRUE(UseDahuaStandIn(sdk, dir));
        CDeviceManager& mgr = GetDeviceManager();
        CBaseVideoDevice* dev = mgr.GetOrCreateDevice("2001", "A123", nullptr);
        ASSERT_NE(nullptr, dev);
        ch = dev->GetOrCreateChannel(1);
        ch->m_hPlayWnd = window.hwnd();
        // Three recordings of ten minutes, beginning an hour apart. The query range below spans
        // them all.
        sdk.Value("records", "7,2,1476000000,1476000600,3;8,2,1476003600,1476004200,2;9,2,1476007200,1476007800,1");
        ASSERT_TRUE(ch->QueryRecordFiles(1475990000, 1476010000));
        ASSERT_EQ(3u, ch->m_vecRecords.size());
        // The list points at the channel's own vector, so a state the channel changes shows at
        // once in the lookups.
        CurrentRecordList::Set(&ch->m_vecRecords);
        right.SetPlaybackPanes(&remote, &local);
        // Drops the calls made during the set-up, so a test sees only its own.
        sdk.ClearCalls();
    }
    void TearDown() override
    {
        // The records belong to the channel, so the list lets go of them before the devices are
        // released.
        CurrentRecordList::Set(nullptr);
        GetDeviceManager().ReleaseAllDevices();
    }
    tagRecordFileInfo* Rec(int i) { return ch->m_vecRecords[i]; }

    VendorFolder sdk;
    testsupport::TempDir dir;
    TestWindow window;
    CUI_LeftUIContainer left;
    CUI_RightUIContainer right;
    PaneStub remote, local;
    CBaseVideoChannel* ch = nullptr;
};

TEST_F(PlaybackRouting, ProgressFollowsTheRecordAndMovesOnAtItsEnd)
{
    EXPECT_EQ(0, right.GetPlayProgress(3));   // nothing plays
    EXPECT_EQ(-1, right.GetPlaySpeed());
    right.RunPlaybackCommand(REPLAY_CMD_PLAY_FILE, (INT_PTR)Rec(0));
    ASSERT_EQ(Rec(0), CurrentRecordList::Current());
    EXPECT_EQ(1, right.GetPlaySpeed());

    sdk.Value("frame_time", "1476000150");
    // The position comes back as a second of the day: 150 seconds after the recording's begin.
    EXPECT_EQ(SecondOfDay(1476000000) + 150, right.GetPlayProgress(3));
    // The once-a-second query takes the device as it is: no new login.
    EXPECT_TRUE(sdk.Calls("DPSDK_Login").empty());

    // The end of the first recording starts the next one.
    sdk.Value("frame_time", "1476000600");
    // The call still returns the end of the finished recording, although by then it has started
    // the next one.
    EXPECT_EQ(SecondOfDay(1476000600), right.GetPlayProgress(3));
    EXPECT_EQ(RECORD_PLAY_NONE, Rec(0)->nPlayState);
    EXPECT_EQ(Rec(1), CurrentRecordList::Current());

    // The end of the last one that plays starts nothing.
    right.RunPlaybackCommand(REPLAY_CMD_PLAY_FILE, (INT_PTR)Rec(2));
    // Recording 1 was playing, so the stub stops it before starting this one.
    ASSERT_EQ(Rec(2), CurrentRecordList::Current());
    sdk.Value("frame_time", "1476007800");
    EXPECT_EQ(SecondOfDay(1476007800), right.GetPlayProgress(3));
    EXPECT_EQ(nullptr, CurrentRecordList::Current());
    EXPECT_EQ(0, right.GetPlayProgress(3));

    // A record whose device the manager does not hold.
    Rec(0)->nPlayState = RECORD_PLAY_PLAYING;
    // 2999 is a device the manager doesn't hold. Progress and speed then give -1, which keeps this
    // case apart from the 0 for "nothing plays".
    strcpy_s(Rec(0)->szDeviceCode, "2999");
    EXPECT_EQ(-1, right.GetPlayProgress(3));
    EXPECT_EQ(-1, right.GetPlaySpeed());
    EXPECT_EQ(0, right.GetPlayProgress(7));
}

TEST_F(PlaybackRouting, SeekPlaysTheRecordAtTheTimeOfDay)
{
    right.RunPlaybackCommand(REPLAY_CMD_PLAY_FILE, (INT_PTR)Rec(0));
    // Between two recordings: playback stops and nothing starts.
    EXPECT_FALSE(right.SeekPlay(3, SecondOfDay(1476002000)));
    EXPECT_EQ(nullptr, CurrentRecordList::Current());

    sdk.ClearCalls();
    EXPECT_TRUE(right.SeekPlay(3, SecondOfDay(1476003600) + 300));
    EXPECT_EQ(Rec(1), CurrentRecordList::Current());
    // A fatal check, because the next line reads the first call.
    ASSERT_EQ(1u, sdk.Calls("DPSDK_StartPlaybackByTime").size());
    const std::string call = sdk.Calls("DPSDK_StartPlaybackByTime")[0];
    // The platform is asked for the rest of the recording: from 1476003600 + 300 = 1476003900 to
    // its end at 1476004200.
    EXPECT_NE(std::string::npos, call.find(" 1 2 1476003900 1476004200")) << call;

    // A recording that ends where it begins plays from its start.
    Rec(2)->tEnd = Rec(2)->tBegin;
    Rec(2)->nDuration = 0;
    EXPECT_TRUE(right.SeekPlay(3, SecondOfDay(1476007200)));
    EXPECT_EQ(Rec(2), CurrentRecordList::Current());
    // A first argument of 9 is refused; the seeks above use 3.
    EXPECT_FALSE(right.SeekPlay(9, 0));
}

TEST_F(PlaybackRouting, CommandsGoToTheirPaneOrTheLeftPanel)
{
    struct Row
    {
        int code;
        bool remote, local;
    } rows[] = {
        {REPLAY_CMD_STOP, true, false},        {REPLAY_CMD_SPEED, true, false},
        {REPLAY_CMD_PAUSE, true, false},       {REPLAY_CMD_RESUME, true, false},
        {REPLAY_CMD_PREV_FILE, true, false},   {REPLAY_CMD_NEXT_FILE, true, false},
        {REPLAY_CMD_SNAPSHOT, true, false},    {30, false, false},
        {31, false, false},                    {32, false, false},
        {LOCAL_CMD_PLAY, false, true},         {LOCAL_CMD_STOP, false, true},
        {LOCAL_CMD_SPEED, false, true},        {LOCAL_CMD_SNAPSHOT, false, true},
        {REPLAY_CMD_PREV_DAY, false, false},   {REPLAY_CMD_NEXT_DAY, false, false},
    };
    // The table leaves out REPLAY_CMD_PLAY_FILE, because the stub would take the argument 5 for a
    // record pointer. Rows with two false values must reach neither pane.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        remote.commands.clear();
        local.commands.clear();
        right.RunPlaybackCommand(r.code, 5);
        EXPECT_EQ(r.remote ? 1u : 0u, remote.commands.size());
        EXPECT_EQ(r.local ? 1u : 0u, local.commands.size());
        if (r.local)
            EXPECT_EQ(std::make_pair(r.code, (INT_PTR)5), local.commands[0]);
    }
    // The local media list's panel messages play and stop through the same route.
    local.commands.clear();
    // The message's last argument becomes the command's argument, so 7 and 8 arrive unchanged.
    right.OnPanelMsg(PANEL_MSG_PLAY_LOCAL_FILE, 0, 7);
    right.OnPanelMsg(PANEL_MSG_STOP_LOCAL_FILE, 0, 8);
    const std::vector<std::pair<int, INT_PTR>> localFile = {{LOCAL_CMD_PLAY, 7}, {LOCAL_CMD_STOP, 8}};
    EXPECT_EQ(localFile, local.commands);
    EXPECT_TRUE(remote.commands.empty());
    // The table has already moved the date one day back and one forward, so the date is read only
    // now.
    int64_t day = left.GetQueryDate();
    right.RunPlaybackCommand(REPLAY_CMD_PREV_DAY, 0);
    EXPECT_EQ(day - 86400, left.GetQueryDate());
    right.RunPlaybackCommand(REPLAY_CMD_NEXT_DAY, 0);
    right.RunPlaybackCommand(REPLAY_CMD_NEXT_DAY, 0);
    // One step back and two forward end one day, 86400 seconds, after the start.
    EXPECT_EQ(day + 86400, left.GetQueryDate());
}

}  // namespace
