// The shared block's list format and growth, and refusal of malformed blocks.
#include "shared/SharedBlock.h"
#include "shared/PageBridge.h"

#include <aclapi.h>

#include <gtest/gtest.h>

namespace {

// Checks the block from both ends: one SharedBlock writes, then a second one opened by name, or a
// raw view of the mapping, reads back what arrived. The raw view fixes the byte layout
// independently of the class's own reader, which could otherwise share a mistake with the writer.
// Names end in a fresh GUID so that runs cannot meet each other's mappings. The writing block has
// to stay alive while others read, since a named mapping disappears with its last handle and view.
std::string ReadBlockBytes(const std::string& name, size_t n)
{
    HANDLE h = OpenFileMappingA(FILE_MAP_READ, FALSE, SharedBlock::SystemName(name.c_str()).c_str());
    if (!h) return std::string();
    // A length of 0 maps the whole section, so n must not exceed its size. A failed open or map
    // gives an empty string, which no caller expects.
    const char* v = (const char*)MapViewOfFile(h, FILE_MAP_READ, 0, 0, 0);
    std::string out = v ? std::string(v, n) : std::string();
    if (v) UnmapViewOfFile(v);
    CloseHandle(h);
    return out;
}

}  // namespace

TEST(SharedBlock, PageCallListHasTheExactBytes)
{
    std::string name = "LumoraTest-" + MakeGuidText();
    SharedBlock block;
    ASSERT_EQ(1, block.Create(name.c_str(), kSharedBlockDefaultSize));
    ASSERT_EQ(1, block.WriteList({"{}"}, "ExcuteFunction"));
    // All numbers are 4-byte little-endian. The first, 0x1C = 28, counts the bytes after itself: 4
    // for the count, 4 + 14 for the name and 4 + 2 for "{}". The count is 2 because the function
    // name is stored as the first string.
    const char expected[] = "\x1C\0\0\0\x02\0\0\0\x0E\0\0\0ExcuteFunction\x02\0\0\0{}";
    // The explicit length of 32 is needed because the text holds zero bytes.
    EXPECT_EQ(std::string(expected, 32), ReadBlockBytes(name, 32));

    SharedBlock reader;
    ASSERT_EQ(1, reader.Open(name.c_str()));
    std::string fn;
    std::vector<std::string> items;
    ASSERT_EQ(1, reader.ReadList(&fn, &items));
    EXPECT_EQ("ExcuteFunction", fn);
    EXPECT_EQ(std::vector<std::string>{"{}"}, items);
}

TEST(SharedBlock, LargeWriteGrowsTheBlockAndArrivesWhole)
{
    // 5121 is one byte more than 5 * 1024, and the result is 7 * 1024.
    EXPECT_EQ(7168, SharedBlockGrownSize(5121));
    std::string name = "LumoraTest-" + MakeGuidText();
    SharedBlock block;
    ASSERT_EQ(1, block.Create(name.c_str(), kSharedBlockDefaultSize));
    std::string big(6000, 'x');
    // Distinct first and last bytes make a shifted or cut copy show up in the final comparison.
    big[0] = 'a';
    big[5999] = 'z';
    ASSERT_EQ(1, block.WriteList({big}, "f"));
    // The sum is total length, count, name length, the name "f", item length and item: 6017 bytes.
    EXPECT_EQ(SharedBlockGrownSize(4 + 4 + 4 + 1 + 4 + 6000), block.Size());
    SharedBlock reader;
    // The reader opens by the original name after the growth, so a grown block must still be found
    // under it.
    ASSERT_EQ(1, reader.Open(name.c_str()));
    std::string fn;
    std::vector<std::string> items;
    ASSERT_EQ(1, reader.ReadList(&fn, &items));
    ASSERT_EQ(1u, items.size());
    EXPECT_EQ(big, items[0]);
}

TEST(SharedBlock, RefusesBadArgumentsAndMalformedLists)
{
    SharedBlock block;
    EXPECT_EQ(0, block.Create(nullptr, 100));
    EXPECT_EQ(0, block.Create("x", 0));
    EXPECT_EQ(0, block.WriteRaw("abc", 3)) << "no mapping";
    EXPECT_EQ(0, block.Open(("LumoraTest-missing-" + MakeGuidText()).c_str()));
    EXPECT_NE(0u, block.LastError());

    // Payloads start at the count, without the leading total length. In "count beyond the bytes"
    // 16 strings are announced with 4 bytes left, while each needs at least its own 4-byte length.
    struct { const char* what; std::string payload; } cases[] = {
        {"too short", std::string("\x01\0\0", 3)},
        {"no items", std::string("\0\0\0\0", 4)},
        {"negative count", std::string("\xFF\xFF\xFF\xFF", 4)},
        {"count beyond the bytes", std::string("\x10\0\0\0\x00\0\0\0", 8)},
        {"item longer than the rest", std::string("\x01\0\0\0\x09\0\0\0abc", 11)},
        {"negative item length", std::string("\x01\0\0\0\xFF\xFF\xFF\xFF", 8)},
        {"second item cut", std::string("\x02\0\0\0\x01\0\0\0a\x05\0\0\0ab", 15)},
    };
    for (auto& c : cases) {
        std::string fn = "untouched";
        std::vector<std::string> items;
        EXPECT_FALSE(ParseSharedBlockList(c.payload.data(), c.payload.size(), &fn, &items)) << c.what;
        // Outputs may be set only once the whole list has parsed: "second item cut" has a valid
        // first string "a", which still must not reach fn.
        EXPECT_EQ("untouched", fn) << c.what;
        EXPECT_TRUE(items.empty()) << c.what;
    }
}

TEST(SharedBlock, ANameTakenByAnotherIsRefusedAndANewBlockIsTheUsersAlone)
{
    // another process made a mapping of the name first (this process stands
    // in for it: the object is the same to the system): never written into
    std::string taken = "LumoraTest-" + MakeGuidText();
    HANDLE other = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSharedBlockDefaultSize,
                                      SharedBlock::SystemName(taken.c_str()).c_str());
    ASSERT_TRUE(other);
    SharedBlock block;
    EXPECT_EQ(0, block.Create(taken.c_str(), kSharedBlockDefaultSize));
    // Windows returns a valid handle even when the name exists and reports that only through the
    // last error, so Create has to check the error as well as the handle.
    EXPECT_EQ((DWORD)ERROR_ALREADY_EXISTS, block.LastError());
    EXPECT_FALSE(block.HasMapping());
    EXPECT_EQ(0, block.WriteList({"{\"password\":\"x\"}"}, "ExcuteFunction"));
    // A new mapping backed by the page file starts as zeros, so eight zero bytes show that neither
    // length nor count was written. This must run before the handle is closed, or the name would
    // be gone.
    EXPECT_EQ(std::string(8, '\0'), ReadBlockBytes(taken, 8));
    CloseHandle(other);

    // a block of its own: its DACL lets this user in and nobody else
    std::string fresh = "LumoraTest-" + MakeGuidText();
    ASSERT_EQ(1, block.Create(fresh.c_str(), kSharedBlockDefaultSize));
    HANDLE opened = OpenFileMappingA(READ_CONTROL, FALSE, SharedBlock::SystemName(fresh.c_str()).c_str());
    ASSERT_TRUE(opened);
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_EQ((DWORD)ERROR_SUCCESS,
              GetSecurityInfo(opened, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &sd));
    // A null DACL would grant everyone access, so it has to be ruled out before the entries are
    // counted.
    ASSERT_NE(nullptr, dacl);
    ASSERT_EQ(1, dacl->AceCount);
    ACCESS_ALLOWED_ACE* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, 0, (void**)&ace));
    EXPECT_EQ(ACCESS_ALLOWED_ACE_TYPE, ace->Header.AceType);
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    char user[256];
    DWORD got = 0;
    // The buffer holds the TOKEN_USER and the SID it points to, so it must outlive the comparison
    // below.
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, user, sizeof user, &got));
    CloseHandle(token);
    EXPECT_TRUE(EqualSid(((TOKEN_USER*)user)->User.Sid, (PSID)&ace->SidStart));
    // dacl and ace point into this descriptor, so it is freed once, after their last use.
    LocalFree(sd);
    CloseHandle(opened);
}
