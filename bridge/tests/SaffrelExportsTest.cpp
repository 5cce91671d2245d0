// Saffrel's export table and the transport's ids and result files.
#include "SaffrelTestHost.h"
#include "SyncCallTransport.h"

#include "ExportTable.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace saffrel_test;

TEST(SaffrelExports, EighteenFunctionsByNameWithAlphabeticalOrdinals)
{
    // Sorted by byte value, not by dictionary: CEF_ReLoadUrl precedes CEF_RegisterCallBack because
    // 'L' is below 'g'. A name inserted in the middle shifts the ordinal of each one after it.
    const char* names[] = {
        "CEF_CreateModule",     "CEF_DeleteCookies",  "CEF_DestroyModule",      "CEF_EnvirShutDown",
        "CEF_ExecuteJSFunction", "CEF_ExecuteJSFunctionForRetValue",             "CEF_GetSubWnd",
        "CEF_GetWebSourceText", "CEF_InitEnvir",      "CEF_IsWebBrowserCreate", "CEF_MoveWindow",
        "CEF_OnNotifyProc",     "CEF_ReLoadUrl",      "CEF_RegisterCallBack",   "CEF_SendPostRequest",
        "CEF_SetOpenUrlMode",   "CEF_SetWebURL",      "CEF_ShowModule",
    };
    std::vector<testsupport::ExpectedExport> alphabetical;
    // The size before the push plus one gives the ordinal: 1 for the first name, 18 for the last.
    for (const char* n : names) alphabetical.push_back({n, uint32_t(alphabetical.size() + 1)});
    ASSERT_EQ(18u, alphabetical.size());
    testsupport::ExpectOnlyExports(L"Saffrel.dll", alphabetical);
    // every name the binder binds resolves in the loaded bridge
    for (const char* n : names) EXPECT_NE(nullptr, BridgeExport(n)) << n;
}

TEST(SaffrelExports, CallIdsAreRandomPositiveAndFitWParam)
{
    // no process can name the block of a call to come: every call draws its id
    std::set<int> seen;
    // 300 draws make 44,850 pairs over about 2.1 billion ids, so a chance repeat fails this test
    // roughly once in 48,000 runs.
    for (int i = 0; i < 300; ++i) {
        int id = 0;
        ASSERT_TRUE(NewSyncCallId(&id));
        EXPECT_GT(id, 0);
        EXPECT_TRUE(seen.insert(id).second) << id;
        EXPECT_EQ(std::to_string(id), SyncCallBlockName(id));
        EXPECT_EQ(std::wstring(L"ExData\\") + std::to_wstring(id),
                  ResultFilePath(id).substr(testsupport::ExeFolder().size()));
    }
}

TEST(SaffrelExports, ResultFileIsReadInChunksUpToZeroBytes)
{
    // WriteResultFile does not create the folder. The result is ignored because the folder may
    // already exist.
    CreateDirectoryW(ResultFolderPath().c_str(), nullptr);
    int id = 0;
    ASSERT_TRUE(NewSyncCallId(&id));
    std::string big(20000, 'x');
    // 20,000 bytes are read as 8192, 8192 and 3616. 8192 is no multiple of 26, so the second chunk
    // starts with 'c' and a lost or repeated chunk shows up.
    for (size_t i = 0; i < big.size(); ++i) big[i] = (char)('a' + i % 26);
    // Strings holding a zero byte need an explicit length, or the literal would end there. In the
    // last case 2 + 8190 bytes fill the first chunk exactly, so "tail" opens the second.
    struct { const char* what; std::string written; std::string read; } cases[] = {
        {"20,000 bytes in three chunks", big, big},
        {"empty", "", ""},
        {"a zero byte ends its chunk's text", std::string("ab\0cd", 5), "ab"},
        {"a zero byte in the first chunk keeps the second", std::string("a\0", 2) + std::string(8190, 'p') + "tail",
         "a" + std::string("tail")},
    };
    // One id serves all cases, so "empty" after 20,000 bytes also proves that a write empties the
    // old file.
    for (auto& c : cases) {
        ASSERT_TRUE(WriteResultFile(id, c.written)) << c.what;
        std::string got;
        EXPECT_TRUE(ReadResultFile(id, &got)) << c.what;
        EXPECT_EQ(c.read, got) << c.what;
    }
    DeleteFileW(ResultFilePath(id).c_str());
    // The preset text shows that a failed open still clears the caller's string.
    std::string got = "kept";
    EXPECT_FALSE(ReadResultFile(id, &got));
    EXPECT_EQ("", got);
}
