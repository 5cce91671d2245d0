// The overlay status cache and the video user settings (file, database and
// their precedence, checks of stored values).
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "DBManage.h"
#include "DeviceManager.h"
#include "module/OverlayStatusCache.h"
#include "ScopedCS.h"
#include "TestSupport.h"
#include "module/UserSettings.h"
#include "module/VideoState.h"
namespace {

// These tests build overlay records and user settings by hand, pass them through the cache, the
// XML reader, the database and ApplyUserSettings, and read the outcome back. The cache tests use a
// cache of their own. The settings tests act on state shared by the whole process: the poll
// interval, the overlay field mask and the two media folders. Their fixture therefore saves those
// values before a test and puts them back afterwards. ApplyUserSettings takes the database map
// first and the file map second, and that order decides which one wins.
OverlayStatusData Data(const char* code, int speedX10, const char* dep = "")
{
    OverlayStatusData d;
    d.strDeviceCode = code;
    d.strDriver = "Li";
    d.strDepartment = dep;
    d.nSpeedX10 = speedX10;
    d.strTemperature = "21C";
    return d;
}

TEST(OverlayStatusCacheTest, SpeedDepartmentMaskAndLookup)
{
    OverlayStatusCache cache;
    // Speeds are in tenths of a km/h, and those below 7.0 km/h are shown as standing still: 69
    // gives 0.0, while 70 gives 7.0. A negative speed is shown as 0.0 too.
    struct { int x10; const char* text; } speeds[] = {
        {0, "0.0Km/h"}, {69, "0.0Km/h"}, {70, "7.0Km/h"}, {1234, "123.4Km/h"}, {-5, "0.0Km/h"}};
    for (auto& s : speeds)
        EXPECT_EQ(s.text, OverlayStatusCache::SpeedText(s.x10)) << s.x10;

    // Update returns the cache's own record, so the checks through a further down see what later
    // updates wrote.
    OverlayStatus* a = cache.Update(Data("1001", 69, "Fleet A"));
    EXPECT_EQ("0.0Km/h", a->strSpeed);
    EXPECT_EQ(0, a->bDriver);   // nothing drawn before the settings apply
    // An empty department keeps the last one; the same record comes back.
    EXPECT_EQ(a, cache.Update(Data("1001", 70)));
    EXPECT_EQ("Fleet A", a->strDepartment);
    EXPECT_EQ("7.0Km/h", a->strSpeed);
    EXPECT_EQ(a, cache.Find(std::string("1001")));
    // The lookup needs the whole code: 10011 only begins with the stored 1001 and must not match.
    EXPECT_EQ(nullptr, cache.Find("10011"));
    EXPECT_EQ(nullptr, cache.Find(""));

    // 0x108 has two bits set, which turn on the driver and the temperature. Record a existed
    // before the mask was set and b is added after it, so the loop proves that a mask reaches old
    // and new records alike.
    cache.SetFieldMask(0x108);
    OverlayStatus* b = cache.Update(Data("2002", 100));
    for (OverlayStatus* r : {a, b}) {
        EXPECT_EQ(1, r->bDriver);
        EXPECT_EQ(1, r->bTemperature);
        EXPECT_EQ(0, r->bAddress + r->bDepartment + r->bSpeed + r->bPlate + r->bTime1 + r->bTime2 + r->bChannel);
    }
    cache.SetFieldMask(0);
    EXPECT_EQ(0, b->bDriver + b->bTemperature);
}

TEST(OverlayStatusCacheTest, UpdatesFromSeveralThreadsWhileReading)
{
    OverlayStatusCache cache;
    cache.SetFieldMask(0x1FF);
    // The writers share codes on purpose: base 0 writes 0 to 49 and base 25 writes 25 to 74, so
    // both update 25 to 49. Together they cover the 75 codes the reader asks for.
    auto writer = [&cache](int base) {
        for (int i = 0; i < 2000; ++i)
            cache.Update(Data(std::to_string(base + i % 50).c_str(), i));
    };
    std::thread t1(writer, 0), t2(writer, 25), t3([&cache] {
        for (int i = 0; i < 2000; ++i) {
            // A null result is normal here, because the reader can ask for a code before a writer
            // has added it.
            if (OverlayStatus* r = cache.Find(std::to_string(i % 75))) {
                // A writer may be changing the strings of this same record, so they are copied
                // under the record's lock. The lock is released before the check, which needs only
                // the copy.
                CScopedCS<CRITICAL_SECTION> lock(r->pLock);
                std::string copy = r->strSpeed + r->strDriver;
                lock.Release();
                EXPECT_FALSE(copy.empty());
            }
            // Odd rounds set all nine low bits and even rounds only 0x8, so mask changes run
            // against updates and lookups.
            cache.SetFieldMask(i & 1 ? 0x1FF : 0x8);
        }
    });
    t1.join();
    t2.join();
    t3.join();
    for (int i = 0; i < 75; ++i)
        EXPECT_NE(nullptr, cache.Find(std::to_string(i))) << i;
}

class UserSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // These values outlive the test, so what it changes would otherwise leak into the tests
        // that follow.
        m_poll = g_nPollSeconds;
        m_mask = GetOverlayStatusCache().GetFieldMask();
        m_photo = GetDeviceManager().GetPhotoPath();
        m_video = GetDeviceManager().GetVideoPath();
    }
    void TearDown() override
    {
        g_nPollSeconds = m_poll;
        GetOverlayStatusCache().SetFieldMask(m_mask);
        // Only a folder that was set before the test is put back.
        if (!m_photo.empty())
            GetDeviceManager().SetPhotoPath(m_photo);
        if (!m_video.empty())
            GetDeviceManager().SetVideoPath(m_video);
    }
    // The body goes into the file as it is, so special XML characters must already be escaped.
    // Each call uses the same file name.
    std::wstring WriteXml(const std::string& body)
    {
        const std::wstring path = dir.file(L"UserSet.xml");
        testsupport::WriteFileBytes(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<UserSet>" + body + "</UserSet>");
        return path;
    }
    testsupport::TempDir dir;
    int m_poll = 30, m_mask = 0;
    std::wstring m_photo, m_video;
};

TEST_F(UserSettingsTest, FileItemsFirstOfAnIdCountsAndLongTexts)
{
    // The stored text holds 100 characters with its NUL. This one is cut to 99, while the
    // 123-character folder below is dropped.
    const std::string longText(150, 'x');
    const std::string longFolder = "C:\\" + std::string(120, 'f');
    CUserSetMap map;
    map.Insert(77, MakeUserSet(77, 1, L"stale"), nullptr);   // emptied first
    // The first item of an id counts, so 1 keeps 15 and not 3. Elements other than Item are
    // skipped, a number that can't be read becomes 0, and szValue may be missing.
    ReadUserSetFile(WriteXml("<Item Id=\"1\" nValue=\"15\" szValue=\"\"/>"
                             "<Item Id=\"1\" nValue=\"3\"/>"
                             "<Other Id=\"9\" nValue=\"9\"/>"
                             "<Item Id=\"2\" nValue=\"abc\"/>"
                             "<Item Id=\"50\" nValue=\"1\" szValue=\"" + longText + "\"/>"
                             "<Item Id=\"101\" nValue=\"-1\" szValue=\"" + longFolder + "\"/>"
                             "<Item Id=\"102\" nValue=\"-1\" szValue=\"D:\\video\"/>"),
                    map);
    EXPECT_EQ(4, map.Size());   // 1, 2, 50, 102
    EXPECT_EQ(nullptr, map.Find(77));
    EXPECT_EQ(nullptr, map.Find(9));
    EXPECT_EQ(15, map.Find(1)->nValue);
    EXPECT_EQ(0, map.Find(2)->nValue);
    EXPECT_EQ(std::wstring(99, L'x'), map.Find(50)->szValue);
    // A folder that does not fit is refused, never cut into another folder.
    EXPECT_EQ(nullptr, map.Find(101));
    EXPECT_STREQ(L"D:\\video", map.Find(102)->szValue);

    // The map still holds four entries in the first round, so size 0 shows that a file that can't
    // be parsed empties the map as well.
    for (const char* broken : {"<Item Id=\"1\" nValue=\"2\"", ""}) {
        testsupport::WriteFileBytes(dir.file(L"broken.xml"), broken);
        ReadUserSetFile(dir.file(L"broken.xml"), map);
        EXPECT_EQ(0, map.Size()) << broken;
    }
    ReadUserSetFile(dir.file(L"missing.xml"), map);
    EXPECT_EQ(0, map.Size());
}

TEST_F(UserSettingsTest, DatabaseWinsAndStoredValuesAreChecked)
{
    const std::wstring photo = dir.file(L"photo"), video = dir.file(L"video");
    CUserSetMap db, file;
    // Id 1 is in both maps with different values, so it shows which map wins. Ids 2 and 102 are
    // only in the file map and 101 only in the database map, so those show that each map fills the
    // gaps of the other.
    db.Insert(1, MakeUserSet(1, 0x108, L""), nullptr);
    file.Insert(1, MakeUserSet(1, 0x1, L""), nullptr);
    file.Insert(2, MakeUserSet(2, 45, L""), nullptr);
    db.Insert(101, MakeUserSet(101, -1, photo), nullptr);
    file.Insert(102, MakeUserSet(102, -1, video), nullptr);
    ApplyUserSettings(db, file);
    EXPECT_EQ(0x108, GetOverlayStatusCache().GetFieldMask());
    EXPECT_EQ(45, g_nPollSeconds);
    EXPECT_EQ(photo, GetDeviceManager().GetPhotoPath());
    EXPECT_EQ(video, GetDeviceManager().GetVideoPath());

    // Refused values leave the running settings alone.
    struct { int poll; const wchar_t* folder; } bad[] = {
        {5, L"relative\\dir"}, {29, L"C:\\a\\..\\..\\Windows"}, {-30, L"C:\\x|y"},
        {86401, L""}, {0x7FFFFFFF, L"\\\\"}, {0, L"C:\\in\nside"}};
    // Each row pairs a bad interval with a bad folder, and neither may replace the 45 seconds and
    // the photo folder applied above.
    for (auto& b : bad) {
        CUserSetMap d2, f2;
        d2.Insert(2, MakeUserSet(2, b.poll, L""), nullptr);
        d2.Insert(101, MakeUserSet(101, -1, b.folder), nullptr);
        ApplyUserSettings(d2, f2);
        EXPECT_EQ(45, g_nPollSeconds) << b.poll;
        EXPECT_EQ(photo, GetDeviceManager().GetPhotoPath()) << b.poll;
    }
    // Both ends of the range are allowed; 29 and 86401 were refused above.
    for (int ok : {30, 86400}) {
        EXPECT_TRUE(IsValidPollSeconds(ok));
    }
    EXPECT_TRUE(IsUsableFolderSetting(L"\\\\server\\share\\snap"));
    // The prefix has three characters, so 97 more make 100 and leave no room for the NUL, while 96
    // make 99 and just fit.
    EXPECT_FALSE(IsUsableFolderSetting(L"C:\\" + std::wstring(97, L'a')));
    EXPECT_TRUE(IsUsableFolderSetting(L"C:\\" + std::wstring(96, L'a')));

    // A database record without its terminating NUL is refused, not read past.
    CUserSetMap d3, f3;
    // The loop overwrites all 100 characters, the NUL included: first the three of the drive
    // prefix, then z to the end. The start is a valid drive path, so the missing NUL is the reason
    // for the refusal.
    tagUserSet full = MakeUserSet(102, -1, L"");
    for (size_t i = 0; i < 100; ++i)
        full.szValue[i] = i < 3 ? L"C:\\"[i] : L'z';
    d3.Insert(102, full, nullptr);
    ApplyUserSettings(d3, f3);
    EXPECT_EQ(video, GetDeviceManager().GetVideoPath());
}

TEST_F(UserSettingsTest, SavedSettingsComeBackFromTheDatabase)
{
    // Separate maps make sure that the values checked below came out of the database.
    CUserSetMap saved, loaded;
    saved.Insert(2, MakeUserSet(2, 60, L""), nullptr);
    saved.Insert(101, MakeUserSet(101, -1, dir.file(L"p")), nullptr);
    CDBQuillon::m_pInstance->SaveUserSet(saved);
    CDBQuillon::m_pInstance->LoadUserSet(loaded);
    ASSERT_NE(nullptr, loaded.Find(2));
    EXPECT_EQ(60, loaded.Find(2)->nValue);
    EXPECT_EQ(dir.file(L"p"), loaded.Find(101)->szValue);
}

}  // namespace
