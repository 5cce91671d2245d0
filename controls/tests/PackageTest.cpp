// Image packages: the .bin package's exact bytes and messages, and the indexed
// (UIB) package's checks and shared entries.
#include "DibFixture.h"
#include "TestImages.h"

#include <gtest/gtest.h>

#include <cstring>

#include "image/ImageCore.h"
#include "image/PackageFormat.h"
#include "image/UibFile.h"
#include "image/XBMPFile.h"
#include "image/XBmp.h"

namespace {

// Packages store relative paths: the tests run inside a temporary folder.
class Package : public ::testing::Test
{
protected:
    // Every relative path in these tests, such as img\a.png, resolves against the current folder,
    // so it is moved into the temporary one first and the img folder made there. The package path
    // itself is built from dir_.
    void SetUp() override
    {
        wchar_t cwd[MAX_PATH];
        GetCurrentDirectoryW(MAX_PATH, cwd);
        old_ = cwd;
        SetCurrentDirectoryW(dir_.path().c_str());
        CreateDirectoryW(L"img", nullptr);
        pkg_ = dir_.file(L"layout.bin");
    }
    // Runs before dir_ is destroyed. Windows will not remove a folder that is a process's current
    // one, so the old folder has to be restored first.
    void TearDown() override { SetCurrentDirectoryW(old_.c_str()); }
    std::string Bytes(const std::wstring& p)
    {
        std::string s;
        testsupport::ReadFileBytes(p, &s);
        return s;
    }
    // A PNG padded to exactly n bytes (a trailing chunk-free tail after IEND is ignored by readers).
    std::string PngOfSize(size_t n, int seed = 0)
    {
        // Twelve bytes are 2 x 2 pixels of three bytes each. The seed shifts every byte, so files
        // made with different seeds hold different pictures: byte 11 is 220 with seed 0 and 229
        // with seed 9.
        std::vector<uint8_t> px(12);
        for (size_t i = 0; i < px.size(); ++i) px[i] = (uint8_t)(i * 20 + seed);
        std::string png = MakePng(2, 2, 2, 8, px);
        // resize also cuts, so n must be at least the encoded length if the picture is to be
        // readable.
        png.resize(n, '\0');
        return png;
    }
    testsupport::TempDir dir_;
    std::wstring old_;
    std::wstring pkg_;
};

TEST_F(Package, NewPackageIsSixBytes)
{
    XBMPFile f(pkg_.c_str());
    ASSERT_EQ(RESULT_OK, f.openForCreate());
    f.close();
    // Three little-endian 16-bit numbers: F4 01 is the capacity of 500, then the count and the
    // first entry's number, both 1. The length 6 is passed because the literal contains zero
    // bytes.
    EXPECT_EQ(std::string("\xF4\x01\x01\x00\x01\x00", 6), Bytes(pkg_));
    // The count is one more than the number of entries, so an empty package reports 1 and a full
    // one 501.
    EXPECT_EQ(1, f.get_image_count());
}

TEST_F(Package, AddingAThousandBytePng)
{
    testsupport::WriteFileBytes(L"img\\a.png", PngOfSize(1000));
    XBMPFile f(pkg_.c_str());
    ASSERT_TRUE(f.add_image(L"img\\a.png"));
    f.close();
    std::string b = Bytes(pkg_);
    // The header takes 6 bytes and each entry's head 516, which puts the first body at offset 522
    // and the end of the file at 1522.
    ASSERT_EQ(6u + 516u + 1000u, b.size());
    EXPECT_EQ(2, b[2]);
    EXPECT_EQ(2, f.get_image_count());
    // The entry: size, the path (extension in capitals), then the file's bytes.
    EXPECT_EQ(1000, (int)GetLE32(reinterpret_cast<const uint8_t*>(b.data()) + 6));
    // Entries are numbered from 1.
    EXPECT_STREQ(L"img\\a.PNG", f.get_image_path(1));
    EXPECT_EQ(PngOfSize(1000), b.substr(522));
    XBMP_INFO info;
    // The path is stored as img\a.PNG and asked for in another mix of cases: lookups ignore case.
    ASSERT_TRUE(f.get_image(L"IMG\\A.png", &info));
    EXPECT_EQ(2, info.width);
    XIMAGE_FREE(&info);
}

TEST_F(Package, AddRefusalsAndTheirTexts)
{
    testsupport::WriteFileBytes(L"img\\a.png", PngOfSize(100));
    testsupport::WriteFileBytes(L"b.png", PngOfSize(100));
    XBMPFile f(pkg_.c_str());
    ASSERT_TRUE(f.add_image(L"img\\a.png"));
    // b.png is a real PNG but lies outside any folder, and img\a.gif does not exist, yet both get
    // the type message: the path is judged before the file is opened. The last path differs from
    // the stored one only in case.
    struct { const wchar_t* path; const wchar_t* error; } cases[] = {
        {L"b.png", L"invalid file type."},
        {L"img\\a.gif", L"invalid file type."},
        {L"img\\A.PnG", L"the file name is existed."},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(f.add_image(c.path)) << c.path;
        EXPECT_STREQ(c.error, f.getLastError()) << c.path;
    }
    EXPECT_FALSE(f.add_image(L"img\\missing.png"));   // open failures leave the text
    // This is still the text of the last case in the table, so a case added after it changes what
    // is expected here.
    EXPECT_STREQ(L"the file name is existed.", f.getLastError());
}

TEST_F(Package, FullAfterFiveHundredEntries)
{
    // A full package written directly: 500 small entries.
    std::string b("\xF4\x01\xF5\x01\x01\x00", 6);
    // The count in the header, F5 01, is 501 for these 500 entries. The bodies are not pictures,
    // since only the heads are needed for counting and reading paths.
    for (int i = 1; i <= 500; ++i) {
        XbmpHead2 h;
        memset(&h, 0, sizeof(h));
        h.size = 4;
        std::wstring p = L"img\\e" + std::to_wstring(i) + L".PNG";
        // The memset above supplies the zero that ends the path.
        for (size_t k = 0; k < p.size(); ++k) h.path[k] = p[k];
        uint8_t raw[kXbmpHead2Len];
        XbmpEncodeHead2(h, raw);
        b.append(reinterpret_cast<char*>(raw), sizeof(raw));
        // Four bytes, as h.size says. The next head is expected right behind the body, so the two
        // must agree.
        b.append("abcd");
    }
    testsupport::WriteFileBytes(pkg_, b);
    testsupport::WriteFileBytes(L"img\\new.png", PngOfSize(50));
    XBMPFile f(pkg_.c_str());
    EXPECT_EQ(501, f.get_image_count());
    EXPECT_EQ(1, f.isFull());
    EXPECT_FALSE(f.add_image(L"img\\new.png"));
    EXPECT_STREQ(L"the file is full.", f.getLastError());
    EXPECT_STREQ(L"img\\e500.PNG", f.get_image_path(500));
}

TEST_F(Package, RemoveAndUpdateKeepOrder)
{
    // Sizes 200, 201 and 202 differ as well as the pixels, so no two of the files are alike.
    for (int i = 0; i < 3; ++i)
        testsupport::WriteFileBytes(L"img\\" + std::to_wstring(i) + L".png", PngOfSize(200 + i, i));
    testsupport::WriteFileBytes(L"img\\n.png", PngOfSize(300, 9));
    XBMPFile f(pkg_.c_str());
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(f.add_image((L"img\\" + std::to_wstring(i) + L".png").c_str()));
    // The replacement takes the old entry's place instead of going to the end. It is also longer,
    // 300 bytes for 201, so the entry behind it has to move.
    ASSERT_TRUE(f.update_image(L"img\\1.png", L"img\\n.png"));
    EXPECT_STREQ(L"img\\0.PNG", f.get_image_path(1));
    EXPECT_STREQ(L"img\\n.PNG", f.get_image_path(2));
    EXPECT_STREQ(L"img\\2.PNG", f.get_image_path(3));
    ASSERT_TRUE(f.remove_image(L"img\\0.png"));
    // Two entries are left, which count as 3, and the later ones have moved down by one number.
    EXPECT_EQ(3, f.get_image_count());
    EXPECT_STREQ(L"img\\n.PNG", f.get_image_path(1));
    EXPECT_FALSE(f.remove_image(L"img\\0.png"));
    // No backup copy may stay beside the package after a change.
    EXPECT_FALSE(Binaryfile::Exist((pkg_ + L".bak").c_str()));
    ASSERT_TRUE(f.remove_image(L"img\\n.png"));
    ASSERT_TRUE(f.remove_image(L"img\\2.png"));   // the only entry: the file goes
    EXPECT_FALSE(Binaryfile::Exist(pkg_.c_str()));
}

TEST_F(Package, IterationAndBmpEntries)
{
    std::string bmp = MakeBmpFile(2, 2, 24, std::vector<uint8_t>(16, 0x40));
    testsupport::WriteFileBytes(L"img\\b.bmp", bmp);
    testsupport::WriteFileBytes(L"img\\a.png", PngOfSize(120));
    XBMPFile f(pkg_.c_str());
    ASSERT_TRUE(f.add_image(L"img\\b.bmp"));
    ASSERT_TRUE(f.add_image(L"img\\a.png"));
    // A BMP is stored without its 14-byte file header, while a PNG is stored whole. Each of the
    // two entries adds a 516-byte head.
    EXPECT_EQ(6 + 2 * 516 + (long)(bmp.size() - 14) + 120, (long)Bytes(pkg_).size());
    ASSERT_EQ(RESULT_OK, f.openForRead());
    XBMP_INFO info;
    memset(&info, 0, sizeof(info));
    // Each successful read fills info with a new picture, which is freed before the next read
    // reuses the struct.
    ASSERT_EQ(RESULT_OK, f.readFirst(&info));
    // The format tells the entries apart: the BMP, added first, gives BGR and the PNG gives RGB.
    EXPECT_EQ(XBMP_FMT_BGR, info.format);
    XIMAGE_FREE(&info);
    ASSERT_EQ(RESULT_OK, f.readNext(&info));
    EXPECT_EQ(XBMP_FMT_RGB, info.format);
    XIMAGE_FREE(&info);
    EXPECT_EQ(RESULT_NO_MORE, f.readNext(&info));
    // readLast works after the walk has run off the end. From entry 2, one readPrev reaches entry
    // 1 and the next finds no more.
    ASSERT_EQ(RESULT_OK, f.readLast(&info));
    XIMAGE_FREE(&info);
    ASSERT_EQ(RESULT_OK, f.readPrev(&info));
    XIMAGE_FREE(&info);
    EXPECT_EQ(RESULT_NO_MORE, f.readPrev(&info));
    f.close();

    // An image that names the package finds its picture there first.
    XBMP img;
    img.setXbmpFile(pkg_.c_str());
    img.setBitmapFile(L"IMG\\B.BMP", 0, 0, 0);
    ASSERT_EQ(1, img.loadBitmap());
    EXPECT_EQ(2, img.width());
}

// Lookups by path use an index of the package's entries: it must follow every
// change made after it was built, through this class or by rewriting the file.
TEST_F(Package, LookupsByPathFollowChangesAfterTheFirstLookup)
{
    for (int i = 0; i < 3; ++i)
        testsupport::WriteFileBytes(L"img\\" + std::to_wstring(i) + L".png", PngOfSize(200, i));
    // Only tells whether the path is found: 1 if so, -1 if not. Each call uses a new XBMPFile, so
    // changes made through f must reach lookups made by other objects.
    auto pixel = [&](const wchar_t* path) {
        XBMPFile f(pkg_.c_str());
        XBMP_INFO info = {};
        if (!f.get_image(path, &info))
            return -1;
        XIMAGE_FREE(&info);
        return 1;
    };
    XBMPFile f(pkg_.c_str());
    ASSERT_TRUE(f.add_image(L"img\\0.png"));
    EXPECT_EQ(1, pixel(L"img\\0.png"));
    // This lookup misses on purpose before the entry is added: the earlier miss must not be
    // remembered once img\1.png is in the package.
    EXPECT_EQ(-1, pixel(L"img\\1.png"));
    ASSERT_TRUE(f.add_image(L"img\\1.png"));
    EXPECT_EQ(1, pixel(L"img\\1.png"));
    ASSERT_TRUE(f.update_image(L"img\\1.png", L"img\\2.png"));
    EXPECT_EQ(-1, pixel(L"img\\1.png"));
    EXPECT_EQ(1, pixel(L"img\\2.png"));
    ASSERT_TRUE(f.remove_image(L"img\\0.png"));
    EXPECT_EQ(-1, pixel(L"img\\0.png"));
    f.close();

    // Rewritten from outside with the same size: entry 1 now holds another path.
    std::string b = Bytes(pkg_);
    // Paths are stored as two-byte characters, low byte first, so "2." is four bytes with zeros
    // between. By now img\2.PNG is the only entry left.
    const size_t at = b.find(std::string("2\0.\0", 4));
    ASSERT_NE(std::string::npos, at);
    b[at] = '7';
    testsupport::WriteFileBytes(pkg_, b);
    HANDLE h = CreateFileW(pkg_.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    FILETIME t;
    GetFileTime(h, nullptr, nullptr, &t);
    ULARGE_INTEGER u = {{t.dwLowDateTime, t.dwHighDateTime}};
    // File times count units of 100 nanoseconds, so this adds ten seconds. The 64-bit sum carries
    // from the low half into the high half.
    u.QuadPart += 10ull * 10000000;   // surely another write time than the index's
    t = {u.LowPart, u.HighPart};
    SetFileTime(h, nullptr, nullptr, &t);
    CloseHandle(h);
    EXPECT_EQ(-1, pixel(L"img\\2.png"));
    EXPECT_EQ(1, pixel(L"img\\7.png"));
}

// A package kept open between lookups checks its index against the open file:
// a rewrite from outside (same size, another write time) is seen at once.
TEST_F(Package, AnOpenPackageFollowsARewriteFromOutside)
{
    testsupport::WriteFileBytes(L"img\\a.png", PngOfSize(200, 1));
    {
        // The writer is destroyed at the end of this block, before f opens the package.
        XBMPFile w(pkg_.c_str());
        ASSERT_TRUE(w.add_image(L"img\\a.png"));
    }
    XBMPFile f(pkg_.c_str());
    XBMP_INFO info = {};
    ASSERT_TRUE(f.get_image(L"img\\a.png", &info));
    XIMAGE_FREE(&info);
    // The lookup leaves the package open, which the rest of the test depends on: f is neither
    // closed nor reopened from here on.
    ASSERT_TRUE(f.isOpen());

    std::string b = Bytes(pkg_);
    const size_t at = b.find(std::string("a\0.\0", 4));
    ASSERT_NE(std::string::npos, at);
    b[at] = 'b';
    // f still holds the file, so this handle has to share reading and writing or the open would
    // fail with a sharing violation.
    HANDLE h = CreateFileW(pkg_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    DWORD wrote = 0;
    // Overwrites the file in place with the same number of bytes, so its size gives no hint of the
    // change.
    ASSERT_TRUE(WriteFile(h, b.data(), (DWORD)b.size(), &wrote, nullptr));
    FILETIME t;
    GetFileTime(h, nullptr, nullptr, &t);
    ULARGE_INTEGER u = {{t.dwLowDateTime, t.dwHighDateTime}};
    u.QuadPart += 10ull * 10000000;   // surely another write time than the index's
    t = {u.LowPart, u.HighPart};
    // Set after the write, which would otherwise put its own time on the file.
    SetFileTime(h, nullptr, nullptr, &t);
    CloseHandle(h);

    EXPECT_FALSE(f.get_image(L"img\\a.png", &info));
    ASSERT_TRUE(f.get_image(L"img\\b.png", &info));
    XIMAGE_FREE(&info);
}

TEST_F(Package, TamperedSizesAreRefused)
{
    testsupport::WriteFileBytes(L"img\\a.png", PngOfSize(100));
    testsupport::WriteFileBytes(L"img\\b.png", PngOfSize(100, 3));
    {
        XBMPFile f(pkg_.c_str());
        ASSERT_TRUE(f.add_image(L"img\\a.png"));
        ASSERT_TRUE(f.add_image(L"img\\b.png"));
    }
    const std::string good = Bytes(pkg_);
    // Offsets 0, 2 and 4 are the header's capacity, count and first entry number; 6 is the body
    // size of entry 1. F6 01 is 502, one above the count of a full package.
    struct { const char* what; size_t off; std::string bytes; } cases[] = {
        {"body size past the end", 6, std::string("\xFF\xFF\xFF\x7F", 4)},
        {"negative body size", 6, std::string("\x00\x00\x00\x80", 4)},
        {"count past capacity", 2, std::string("\xF6\x01", 2)},
        {"first entry not 1", 4, std::string("\x02\x00", 2)},
        {"capacity 0", 0, std::string("\x00\x00", 2)},
    };
    for (const auto& c : cases) {
        std::string b = good;
        b.replace(c.off, c.bytes.size(), c.bytes);
        testsupport::WriteFileBytes(pkg_, b);
        XBMPFile f(pkg_.c_str());
        XBMP_INFO info;
        // Entry 2 is asked for although the bad sizes belong to entry 1: its place follows from
        // the size of the entry before it.
        EXPECT_FALSE(f.get_image(2, &info)) << c.what;
        EXPECT_FALSE(f.get_image(L"img\\b.png", &info)) << c.what;
    }
    // The cut takes 10 bytes from the last body only. Entry 1 is whole and still loads, while
    // entry 2 has 90 of its 100 bytes.
    testsupport::WriteFileBytes(pkg_, good.substr(0, good.size() - 10));
    XBMPFile f(pkg_.c_str());
    XBMP_INFO info;
    EXPECT_TRUE(f.get_image(1, &info));
    XIMAGE_FREE(&info);
    EXPECT_FALSE(f.get_image(2, &info));
}

TEST_F(Package, LongPackagePathsAreNotCut)
{
    std::wstring deep = dir_.path();
    // Each turn adds 24 characters, and CreateDirectoryW makes one level at a time. A shorter
    // start ends at 200 to 223 characters, so with the 11 of \layout.bin the path stays below
    // MAX_PATH, which is 260.
    while (deep.size() < 200) {
        deep += L"\\folder_with_a_long_name";
        CreateDirectoryW(deep.c_str(), nullptr);
    }
    std::wstring longPkg = deep + L"\\layout.bin";
    ASSERT_GT(longPkg.size(), 127u);
    testsupport::WriteFileBytes(L"img\\a.png", PngOfSize(100));
    XBMPFile f(longPkg.c_str());
    ASSERT_TRUE(f.add_image(L"img\\a.png"));
    EXPECT_TRUE(Binaryfile::Exist(longPkg.c_str()));
    EXPECT_EQ(2, f.get_image_count());
}

TEST_F(Package, BmpWithAGapIsStoredWithItsRowsAfterTheTable)
{
    BmpParts gap;
    gap.w = gap.h = 2;
    // Two rows of 6 pixel bytes, each padded with 2 zeros to a multiple of four.
    gap.rows = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    gap.table.assign(3, 0x00ABCDEF);   // a table above 8 bits, then a gap
    gap.gap = 5;
    const std::string file = MakeBmpFromParts(gap);
    testsupport::WriteFileBytes(L"img\\g.bmp", file);
    XBMPFile f(pkg_.c_str());
    ASSERT_TRUE(f.add_image(L"img\\g.bmp"));
    f.close();
    // The body is the file without its header and without the gap.
    EXPECT_EQ(file.substr(14, 40 + 12) + file.substr(14 + 40 + 12 + 5), Bytes(pkg_).substr(522));
    XBMP_INFO info;
    ASSERT_TRUE(f.get_image(L"img\\g.bmp", &info));
    // Six bytes are compared, which leaves out the padding. The second row starts at byte 8 of the
    // source.
    EXPECT_EQ(0, memcmp(info.rows[0], &gap.rows[0], 6));
    EXPECT_EQ(0, memcmp(info.rows[1], &gap.rows[8], 6));
    XIMAGE_FREE(&info);
}

// ---- indexed packages ----

std::string UibWith(const std::vector<std::pair<UibEntry, std::string>>& entries)
{
    // Room for the header and the whole table comes first, so the first body starts right behind
    // the table and the others follow in the order given.
    std::string out(kUibHeaderSize + kUibEntrySize * entries.size(), '\0');
    UibEncodeHeader((int32_t)entries.size(), reinterpret_cast<uint8_t*>(&out[0]));
    for (size_t i = 0; i < entries.size(); ++i) {
        UibEntry e = entries[i].first;
        // Any offset and size in the caller's entry are replaced. The offset is taken before the
        // body is appended, when the end of the file is where the body will start.
        e.offset = (int32_t)out.size();
        e.size = (int32_t)entries[i].second.size();
        out += entries[i].second;
        // The address is taken after the append, since growing the string may move its bytes.
        UibEncodeEntry(e, reinterpret_cast<uint8_t*>(&out[kUibHeaderSize + kUibEntrySize * i]));
    }
    return out;
}

class Uib : public Package
{
protected:
    std::string Sample()
    {
        UibEntry png = {11, 0, kUibKindPng, 1, 1, 2, 2, 0};
        UibEntry bmp = {12, 0, kUibKindBmp, 0, 0, 2, 2, 0};
        // The BMP is stored as a whole file here, with its file header, unlike in a .bin package.
        return UibWith({{png, PngOfSize(90)}, {bmp, MakeBmpFile(2, 2, 24, std::vector<uint8_t>(16, 9))}});
    }
};

TEST_F(Uib, SharedEntriesAreFreedOnTheLastRelease)
{
    std::wstring p = dir_.file(L"a.uib");
    testsupport::WriteFileBytes(p, Sample());
    UIB_FILE u;
    ASSERT_EQ(1, u.Open(p.c_str()));
    EXPECT_EQ(2, u.GetCount());
    XBMP* a = u.loadImage(1);
    ASSERT_NE(nullptr, a);
    // The second load returns the same object and counts as another use, so entry 1 needs two
    // releases.
    EXPECT_EQ(a, u.loadImage(1));
    EXPECT_EQ(XBMP_SRC_UIB, a->GetSourceKind());
    EXPECT_EQ(XBMP_TRANS_KEY, a->GetTransparentMode());
    EXPECT_EQ((DWORD)0x00FF00, a->GetTransparentColor());
    EXPECT_EQ(1, a->IsExpantion());
    XBMP* b = u.loadImage(2);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(XBMP_FMT_BGR, b->info().format);
    // Counts entries in memory, not loads: three loads of two entries give 2.
    EXPECT_EQ(2, u.GetLoadedCount());
    EXPECT_EQ(1, u.freeImage(a));
    EXPECT_EQ(2, u.GetLoadedCount());
    EXPECT_EQ(1, u.freeImage(a));
    EXPECT_EQ(1, u.GetLoadedCount());
    // Entries are numbered from 1, so with two entries both 0 and 3 are out of range.
    EXPECT_EQ(nullptr, u.loadImage(0));
    EXPECT_EQ(nullptr, u.loadImage(3));
    XBMP other;
    // An image that did not come from this package is turned down with 0.
    EXPECT_EQ(0, u.freeImage(&other));
    u.Close();   // frees b
    EXPECT_EQ(0, u.IsOk());
}

TEST_F(Uib, BmpEntriesTakeThePixelOffsetOfTheirFileHeader)
{
    BmpParts gap;
    gap.w = gap.h = 2;
    gap.rows = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    gap.table.assign(3, 0x00ABCDEF);   // a table above 8 bits, then a gap
    gap.gap = 5;
    UibEntry bmp = {12, 0, kUibKindBmp, 0, 0, 2, 2, 0};
    std::wstring p = dir_.file(L"g.uib");
    testsupport::WriteFileBytes(p, UibWith({{bmp, MakeBmpFromParts(gap)}}));
    UIB_FILE u;
    ASSERT_EQ(1, u.Open(p.c_str()));
    XBMP* b = u.loadImage(1);
    ASSERT_NE(nullptr, b);
    // Rows read from right behind the table would be shifted by the 5 gap bytes, so these compares
    // hold only if the header's pixel offset is used.
    EXPECT_EQ(0, memcmp(b->info().rows[0], &gap.rows[0], 6));
    EXPECT_EQ(0, memcmp(b->info().rows[1], &gap.rows[8], 6));
    u.Close();
}

TEST_F(Uib, TamperedFilesAreRefused)
{
    const std::string good = Sample();
    // The UIB_FILE is gone when the lambda returns, so the same file name can be written again for
    // the next case.
    auto openBytes = [&](const std::string& b) {
        std::wstring p = dir_.file(L"t.uib");
        testsupport::WriteFileBytes(p, b);
        UIB_FILE u;
        return u.Open(p.c_str());
    };
    EXPECT_EQ(1, openBytes(good));
    std::string t = good;
    t[9] ^= 0x01;   // reserved, but counted in the check sum
    EXPECT_EQ(0, openBytes(t));
    EXPECT_EQ(0, openBytes(good.substr(0, 23)));
    // The header promises two entries, but only one and 3 bytes of the next are there.
    EXPECT_EQ(0, openBytes(good.substr(0, kUibHeaderSize + kUibEntrySize + 3)));   // short table
    std::string magic = good;
    magic[0] = '2';
    EXPECT_EQ(0, openBytes(magic));
    // Entries whose data lies outside the file load nothing.
    struct { const char* what; size_t off; uint32_t v; } bad[] = {
        {"size past end", 4, 0x7FFFFFFF}, {"negative offset", 16, 0x80000000u}, {"offset past end", 16, 100000},
        {"bmp smaller than its header", 4, 10}, {"unknown kind", 8, 7},
    };
    for (const auto& c : bad) {
        std::string b = good;
        const size_t at = kUibHeaderSize + kUibEntrySize + c.off;   // second entry
        // The kind is two bytes wide; a four-byte write would also change the field behind it.
        if (c.off == 8) { b[at] = (char)c.v; b[at + 1] = 0; }
        else PutLE32(reinterpret_cast<uint8_t*>(&b[at]), c.v);
        std::wstring p = dir_.file(L"e.uib");
        testsupport::WriteFileBytes(p, b);
        UIB_FILE u;
        // Opening succeeds because an entry's data is checked only when it is loaded. One bad
        // entry must not keep the other from loading.
        ASSERT_EQ(1, u.Open(p.c_str())) << c.what;
        EXPECT_EQ(nullptr, u.loadImage(2)) << c.what;
        EXPECT_NE(nullptr, u.loadImage(1)) << c.what;
    }
}

}  // namespace
