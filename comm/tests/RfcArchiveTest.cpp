// Byte-exact cases of the remote-call archive and its value types.
#include <gtest/gtest.h>

#include "rfc/RFCArchive.h"
#include "rfc/RFCDateTime.h"
#include "rfc/RFCSerializable.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Vectors compare by length and content, so a single EXPECT_EQ on this type checks a complete
// encoding, and a stray extra byte fails it as surely as a wrong one.
typedef std::vector<unsigned char> Bytes;

// Copies just the bytes up to the write position. The block is usually larger than what was
// written, and its unused tail must stay out of the comparison.
Bytes Written(const CRFCArchive& ar)
{
    return Bytes(ar.GetBuffer(), ar.GetBuffer() + ar.GetWritePos());
}

// Wraps bytes for reading without handing over ownership.
struct ReadArchive
{
    // Members are initialised in declaration order, so bytes must stay declared before ar: the
    // archive then points into storage that has already received the moved data. An empty vector
    // is passed as a null pointer with length 0. Do not copy this struct, since the copied archive
    // would still point into the first object's bytes.
    explicit ReadArchive(Bytes b) : bytes(std::move(b)), ar(bytes.empty() ? nullptr : bytes.data(), unsigned(bytes.size()), false) {}
    Bytes bytes;
    CRFCArchive ar;
};

// Turns an rfc_exception into its code so that it can be compared in one expression. 0 means
// nothing was thrown. Exceptions of another type are not caught here and fail the calling test.
unsigned ThrownCode(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const rfc_exception& e) {
        return e.GetCode();
    }
    return 0;
}

}  // namespace

TEST(RfcArchive, PrimitiveEncodingsInBothByteOrders)
{
    // Rows with the flag off show which encoders follow it. The int array writes its count 1 as
    // 0,0,0,1 but its element 1 as 1,0,0,0. The year 2024 is 0x07E8: CRFCDateTime writes E8 07
    // whatever the flag says, while a CTime under the same flag gives 07 E8.
    struct Case
    {
        const char* name;
        bool little;
        std::function<void(CRFCArchive&)> write;
        Bytes expected;
    } cases[] = {
        {"int 1 LE", true, [](CRFCArchive& a) { a << int(1); }, {0x01, 0, 0, 0}},
        {"int 1 BE", false, [](CRFCArchive& a) { a << int(1); }, {0, 0, 0, 0x01}},
        {"short LE", true, [](CRFCArchive& a) { a << short(0x1234); }, {0x34, 0x12}},
        {"short BE", false, [](CRFCArchive& a) { a << short(0x1234); }, {0x12, 0x34}},
        {"long is 4 bytes", true, [](CRFCArchive& a) { a << long(-2); }, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"int64 BE", false, [](CRFCArchive& a) { a << static_cast<__int64>(0x0102030405060708LL); }, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"float 1.0 LE", true, [](CRFCArchive& a) { a << 1.0f; }, {0, 0, 0x80, 0x3F}},
        {"double 1.0 BE", false, [](CRFCArchive& a) { a << 1.0; }, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
        {"empty string", true, [](CRFCArchive& a) { a << std::string(); }, {0, 0}},
        {"string BE prefix", false, [](CRFCArchive& a) { a.WriteString("ab"); }, {0, 2, 'a', 'b'}},
        {"fixed width zero-filled", true, [](CRFCArchive& a) { a.WriteString("abc", 5); }, {'a', 'b', 'c', 0, 0}},
        {"fixed width cut", true, [](CRFCArchive& a) { a.WriteString("abcdef", 3); }, {'a', 'b', 'c'}},
        {"byte block", true, [](CRFCArchive& a) { unsigned char b[2] = {9, 8}; a.WriteBytes(b, 2); }, {2, 0, 0, 0, 9, 8}},
        {"int array ignores BE flag", false,
         [](CRFCArchive& a) { CRFCBaseArray<int> arr; arr.SetSize(1); *arr.GetAt(0) = 1; arr.WriteObject(a); },
         {0, 0, 0, 1, 1, 0, 0, 0}},
        {"date-time year always LE", false,
         [](CRFCArchive& a) { CRFCDateTime d; d.m_nYear = 2024; d.m_nMonth = 5; d.m_nDay = 6; d.m_nHour = 7; d.m_nMinute = 8; d.m_nSecond = 9; d.WriteObject(a); },
         {0xE8, 0x07, 5, 6, 7, 8, 9}},
        {"CTime year follows BE flag", false, [](CRFCArchive& a) { a << CTime(2024, 5, 6, 7, 8, 9); },
         {0x07, 0xE8, 5, 6, 7, 8, 9}},
        {"date only", true, [](CRFCArchive& a) { a.WriteDate(CTime(2024, 5, 6, 7, 8, 9)); }, {0xE8, 0x07, 5, 6}},
        {"time only", true, [](CRFCArchive& a) { a.WriteTime(CTime(2024, 5, 6, 7, 8, 9)); }, {7, 8, 9}},
    };
    // Each row gets a fresh archive, so the expected bytes start at position 0. The byte order has
    // to be chosen before the write, because the flag shapes bytes as they are stored.
    for (const Case& c : cases) {
        CRFCArchive ar;
        ar.SetLittleEndian(c.little);
        c.write(ar);
        EXPECT_EQ(c.expected, Written(ar)) << c.name;
    }
}

TEST(RfcArchive, ValuesRoundTripInBothByteOrders)
{
    // The encoding carries no byte-order mark (an int is just its four bytes), so the reader has
    // to be given the same setting as the writer.
    for (bool little : {true, false}) {
        CRFCArchive out;
        out.SetLittleEndian(little);
        // The values are picked to expose sign and width slips: 54321 does not fit a signed short,
        // nor 4000000000 a signed int. The string is built with an explicit length of 6 so that
        // its embedded zero and the x after it belong to the text; a writer that stopped at the
        // zero would lose both.
        out << char(-3) << (unsigned char)200 << short(-12345) << (unsigned short)54321 << int(-7) << 4000000000u
            << static_cast<__int64>(-1234567890123LL) << 2.5f << -1.25 << std::string("text\0x", 6)
            << CTime(2024, 2, 29, 23, 59, 58);
        // A date alone takes four bytes and a time alone three, so each drops the other half of
        // the CTime it is given.
        out.WriteDate(CTime(2024, 3, 1, 0, 0, 0));
        out.WriteTime(CTime(2024, 3, 1, 13, 14, 15));

        // The reader borrows the writer's block, so out must outlive it and must not be written to
        // in the meantime: growth would replace the memory being read.
        CRFCArchive in(out.GetBuffer(), out.GetWritePos(), false);
        in.SetLittleEndian(little);
        char c; unsigned char uc; short s; unsigned short us; int i; unsigned int ui; __int64 i64; float f; double d;
        std::string str; CTime t, date, tod;
        in >> c >> uc >> s >> us >> i >> ui >> i64 >> f >> d >> str >> t;
        // There are no type tags in the stream, so reads must repeat the order and types of the
        // writes exactly.
        in.ReadDate(date).ReadTime(tod);
        EXPECT_EQ(-3, c);
        EXPECT_EQ(200, uc);
        EXPECT_EQ(-12345, s);
        EXPECT_EQ(54321, us);
        EXPECT_EQ(-7, i);
        EXPECT_EQ(4000000000u, ui);
        EXPECT_EQ(-1234567890123LL, i64);
        EXPECT_EQ(2.5f, f);
        EXPECT_EQ(-1.25, d);
        EXPECT_EQ(std::string("text\0x", 6), str);
        EXPECT_EQ(CTime(2024, 2, 29, 23, 59, 58).GetTime(), t.GetTime());
        EXPECT_EQ(CTime(2024, 3, 1, 0, 0, 0).GetTime(), date.GetTime());
        // The date was never sent, so ReadTime supplies 1 January 1971 around the three bytes it
        // reads.
        EXPECT_EQ(CTime(1971, 1, 1, 13, 14, 15).GetTime(), tod.GetTime());
        // Reaching the end exactly shows that reads and writes agree on every width, which equal
        // values alone would not prove for the last field.
        EXPECT_TRUE(in.IsReadEnd());
    }
}

TEST(RfcArchive, GrowsInWholeStepsOf16384)
{
    // Capacity becomes the needed size rounded up to a multiple of 16384, not the old size plus a
    // step. From 100 bytes, the 101st byte leads to 16384 rather than 16484, and 40000 bytes end
    // at 3 * 16384 = 49152.
    struct Case { unsigned initial; unsigned written; unsigned capacity; } cases[] = {
        {16384, 16384, 16384},
        {16384, 16385, 32768},
        {0, 1, 16384},
        {100, 101, 16384},
        {16384, 40000, 49152},
    };
    for (const Case& c : cases) {
        CRFCArchive ar(c.initial);
        Bytes data(c.written, 0x5A);
        // Writing byte by byte makes growth happen at the exact byte that no longer fits. The
        // comparison with data then proves that earlier content was carried into each new block.
        for (unsigned char b : data)
            ar << b;
        EXPECT_EQ(c.capacity, ar.GetBufLen()) << c.initial << "+" << c.written;
        EXPECT_EQ(c.written, ar.GetWritePos());
        EXPECT_EQ(data, Written(ar));
    }
}

TEST(RfcArchive, ShortReadsThrowCode1)
{
    // The consumed column fixes how far the cursor has moved when the exception leaves. A string's
    // two-byte prefix is taken before its body is checked, giving 2, and a byte block's four-byte
    // count gives 4. A CTime takes its year and then refuses the rest, so month and day stay
    // unread, while CRFCDateTime checks its seven bytes as a whole and consumes none.
    struct Case { const char* name; Bytes bytes; std::function<void(CRFCArchive&)> read; unsigned consumed; } cases[] = {
        {"int from 3 bytes", {1, 2, 3}, [](CRFCArchive& a) { int v; a >> v; }, 0},
        {"empty archive", {}, [](CRFCArchive& a) { unsigned char v; a >> v; }, 0},
        {"string body short", {5, 0, 'a'}, [](CRFCArchive& a) { std::string v; a >> v; }, 2},
        {"byte block body short", {9, 0, 0, 0, 1}, [](CRFCArchive& a) { unsigned char* p = nullptr; a.ReadBytes(p); }, 4},
        {"fixed width short", {'a', 'b'}, [](CRFCArchive& a) { std::string v; a.ReadString(v, 3); }, 0},
        {"CTime short", {0xE8, 0x07, 1, 1}, [](CRFCArchive& a) { CTime v; a >> v; }, 2},
        {"date-time short", {0xE8, 0x07, 1}, [](CRFCArchive& a) { CRFCDateTime v; v.ReadObject(a); }, 0},
    };
    for (Case& c : cases) {
        ReadArchive r(c.bytes);
        EXPECT_EQ(1u, ThrownCode([&] { c.read(r.ar); })) << c.name;
        // The position is read after the exception, so an archive must still answer for its state
        // once a read has failed.
        EXPECT_EQ(c.consumed, r.ar.GetReadPos()) << c.name;
    }
}

TEST(RfcArchive, HostileCountsAreRefusedBeforeAllocating)
{
    // Each count promises more than the bytes behind it can hold. In the pointer vector row the
    // count is 0x00010000, or 65536 elements, with two bytes left, which is not enough for a
    // single int.
    struct Case { const char* name; Bytes bytes; std::function<void(CRFCArchive&)> read; } cases[] = {
        // 0x40000001 * 4 wraps to 4 in 32 bits: the four bytes present must not satisfy it.
        {"int array count wraps", {0x01, 0, 0, 0x40, 1, 2, 3, 4},
         [](CRFCArchive& a) { CRFCBaseArray<int> v; v.ReadObject(a); }},
        {"byte array count beyond data", {0xFF, 0xFF, 0xFF, 0xFF, 1},
         [](CRFCArchive& a) { CRFCBaseArray<unsigned char> v; v.ReadObject(a); }},
        {"byte block count beyond data", {0xFF, 0xFF, 0xFF, 0x7F, 1},
         [](CRFCArchive& a) { unsigned char* p = nullptr; a.ReadBytes(p); }},
        {"vector count beyond data", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0},
         [](CRFCArchive& a) { CRFCVector<CRFCBaseType<std::string>> v; v.ReadObject(a); }},
        {"pointer vector count beyond data", {0x00, 0x00, 0x01, 0x00, 0, 0},
         [](CRFCArchive& a) { CRFCVectorPtr<CRFCBaseType<int>> v; v.ReadObject(a); }},
    };
    for (Case& c : cases) {
        ReadArchive r(c.bytes);
        // Code 1 also tells the refusal apart from a failed allocation: a std::bad_alloc from
        // trying to honour the count would pass through ThrownCode and fail the test.
        EXPECT_EQ(1u, ThrownCode([&] { c.read(r.ar); })) << c.name;
    }
}

TEST(RfcArchive, FixedWidthAndEmptyReads)
{
    // A fixed-width read consumes the full width but ends the text at the first zero: a,0,c,0 with
    // width 4 yields "a" and position 4. A field filled to the last byte needs no terminator.
    // Width 0 or below touches neither the string nor the cursor.
    struct Case { Bytes bytes; int width; std::string expected; unsigned pos; } cases[] = {
        {{'a', 'b', 'c', 0, 0, 0, 0, 0}, 8, "abc", 8},
        {{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}, 8, "abcdefgh", 8},
        {{'a', 0, 'c', 0}, 4, "a", 4},
        {{'x'}, 0, "unchanged", 0},
        {{'x'}, -1, "unchanged", 0},
    };
    for (const Case& c : cases) {
        ReadArchive r(c.bytes);
        // The starting text is neither empty nor an expected result of a real read, so a string
        // left alone can be told from one that was cleared.
        std::string v = "unchanged";
        r.ar.ReadString(v, c.width);
        EXPECT_EQ(c.expected, v);
        EXPECT_EQ(c.pos, r.ar.GetReadPos());
    }

    // The six zeros serve two reads: four are the count of an empty byte block and two are the
    // length prefix of an empty string.
    ReadArchive block({0, 0, 0, 0, 0, 0});
    // Any non-null address would do here. It is a marker that the test never dereferences, so
    // finding nullptr afterwards proves that ReadBytes set the pointer itself.
    unsigned char* p = reinterpret_cast<unsigned char*>(&block);
    EXPECT_EQ(0u, block.ar.ReadBytes(p));
    EXPECT_EQ(nullptr, p);
    std::string s = "x";
    block.ar >> s;
    EXPECT_EQ("", s);
    EXPECT_TRUE(block.ar.IsReadEnd());

    // A count of zero has to leave a null data pointer, not a zero-length allocation, so callers
    // may test m_pData.
    CRFCBaseArray<int> arr;
    ReadArchive zero({0, 0, 0, 0});
    arr.ReadObject(zero.ar);
    EXPECT_EQ(nullptr, arr.m_pData);
    EXPECT_EQ(0u, arr.m_nSize);
}

TEST(RfcArchive, TextLongerThanPrefixIsCutConsistently)
{
    CRFCArchive ar;
    ar << std::string(70000, 'q') << int(7);
    // The prefix has two bytes, so 65535 characters is the most it can describe, and the body must
    // be cut to the same number. Were the prefix merely truncated, 70000 would be stored as 70000
    // - 65536 = 4464, and the reader would take the int from the middle of the text.
    ASSERT_EQ(2u + 65535u + 4u, ar.GetWritePos());
    CRFCArchive in(ar.GetBuffer(), ar.GetWritePos(), false);
    std::string s;
    int after = 0;
    in >> s >> after;
    EXPECT_EQ(std::string(65535, 'q'), s);
    EXPECT_EQ(7, after);
}

TEST(RfcArchive, RemoveResetClearDetach)
{
    // Remove drops bytes from the front and moves the read position back with them, stopping at 0:
    // removing 2 takes it from 3 to 1, removing 4 would give -1 and gives 0. Asking for more than
    // is there empties the archive yet returns the number asked for, 9 for five bytes. Zero and
    // negative requests change nothing and return 0.
    struct Case { int n; int result; unsigned length; unsigned readPos; Bytes rest; } cases[] = {
        {0, 0, 5, 3, {1, 2, 3, 4, 5}},
        {-1, 0, 5, 3, {1, 2, 3, 4, 5}},
        {2, 2, 3, 1, {3, 4, 5}},
        {4, 4, 1, 0, {5}},
        {5, 5, 0, 0, {}},
        {9, 9, 0, 0, {}},
    };
    for (const Case& c : cases) {
        CRFCArchive ar;
        // Write stores the raw bytes with no count in front, so the length is 5. The cursor is
        // then placed inside the data to show how Remove adjusts it.
        ar.Write("\x01\x02\x03\x04\x05", 5);
        ar.SeekReadPos(3, 0);
        EXPECT_EQ(c.result, ar.Remove(c.n)) << c.n;
        EXPECT_EQ(c.length, ar.GetWritePos()) << c.n;
        EXPECT_EQ(c.readPos, ar.GetReadPos()) << c.n;
        EXPECT_EQ(c.rest, Written(ar)) << c.n;
    }

    CRFCArchive ar;
    ar << int(1);
    // Reset forgets the content but keeps the block for reuse, whereas Clear at the end of this
    // test leaves no buffer.
    ar.Reset();
    EXPECT_EQ(0u, ar.GetWritePos());
    EXPECT_EQ(16384u, ar.GetBufLen());
    // Detach passes ownership of the block to the caller, who must release it with delete[]. The
    // archive keeps no pointer to it, so its destructor cannot free it twice.
    unsigned char* detached = ar.Detach();
    EXPECT_NE(nullptr, detached);
    EXPECT_EQ(nullptr, ar.GetBuffer());
    EXPECT_EQ(0u, ar.GetBufLen());
    delete[] detached;
    ar << int(2);   // an emptied owning archive allocates again
    EXPECT_EQ(16384u, ar.GetBufLen());
    ar.Clear();
    EXPECT_EQ(nullptr, ar.GetBuffer());
}

TEST(RfcArchive, BorrowedBufferRefusesToGrowAndCopiesOwnTheirBytes)
{
    unsigned char raw[4] = {1, 0, 0, 0};
    // Growing means replacing the block, which an archive may not do with memory it does not own,
    // so the write throws instead.
    CRFCArchive borrowed(raw, 4, false);
    EXPECT_EQ(1u, ThrownCode([&] { borrowed << int(5); }));

    CRFCArchive a;
    a << int(1);
    {
        // Construction and assignment both have to copy the block of an owning archive. With a
        // shared block, b's write of 2 would show up in a, and leaving the scope would free memory
        // that a still uses.
        CRFCArchive b(a);
        EXPECT_NE(a.GetBuffer(), b.GetBuffer());
        b.Reset();
        b << int(2);
        CRFCArchive c;
        c = b;
        EXPECT_NE(b.GetBuffer(), c.GetBuffer());
    }   // both copies freed their own blocks
    int v = 0;
    a >> v;
    EXPECT_EQ(1, v);

    // Copying follows ownership: the copy of a borrowing archive points to the same raw array,
    // which therefore has to outlive both.
    CRFCArchive view(borrowed);   // a borrowed buffer stays borrowed
    EXPECT_EQ(raw, view.GetBuffer());
}

TEST(RfcArchive, ValueHoldersRoundTrip)
{
    CRFCBaseType<unsigned char> u8(250);
    CRFCBaseType<short> i16(-300);
    CRFCBaseType<int> i32(-70000);
    // This value needs 41 bits, so a holder that passed through a 32-bit integer would lose it.
    CRFCBaseType<__int64> i64(1LL << 40);
    CRFCBaseType<std::string> str(std::string("name"));
    CRFCBaseType<float> f32(0.5f);
    CRFCBaseType<double> f64(1e100);
    CRFCBaseArray<int> ints;
    ints.SetSize(3);
    for (unsigned i = 0; i < 3; ++i)
        *ints.GetAt(i) = int(i * 1000 - 1);
    CRFCVector<CRFCBaseType<std::string>> texts;
    texts.m_vData.push_back(CRFCBaseType<std::string>(std::string("a")));
    texts.m_vData.push_back(CRFCBaseType<std::string>(std::string("")));
    CRFCVectorPtr<CRFCBaseType<int>> ptrs;
    // Elements of a pointer vector are allocated with new and belong to the vector, which frees
    // them; the test never deletes them.
    ptrs.m_vData.push_back(new CRFCBaseType<int>(5));
    CRFCVectorPtr<CRFCBaseType<int>> ptrCopy(ptrs);   // deep: each frees its own
    EXPECT_NE(ptrs.m_vData[0], ptrCopy.m_vData[0]);

    // This list just points at the locals above and owns none of them.
    std::vector<CRFCSerializable*> all = {&u8, &i16, &i32, &i64, &str, &f32, &f64, &ints, &texts, &ptrs};
    CRFCArchive ar;
    // Writes a four-byte count and then each object's own encoding, with nothing that names its
    // type.
    ar << all;

    CRFCArchive in(ar.GetBuffer(), ar.GetWritePos(), false);
    unsigned count = 0;
    in >> count;
    EXPECT_EQ(all.size(), count);
    CRFCBaseType<unsigned char> ru8; CRFCBaseType<short> ri16; CRFCBaseType<int> ri32; CRFCBaseType<__int64> ri64;
    CRFCBaseType<std::string> rstr; CRFCBaseType<float> rf32; CRFCBaseType<double> rf64; CRFCBaseArray<int> rints;
    CRFCVector<CRFCBaseType<std::string>> rtexts;
    rtexts.m_vData.push_back(CRFCBaseType<std::string>(std::string("kept")));   // readers append
    CRFCVectorPtr<CRFCBaseType<int>> rptrs;
    // Since the types are not in the stream, this list has to repeat the writing order type by
    // type. One holder out of place would shift all reads after it.
    for (CRFCSerializable* s : std::vector<CRFCSerializable*>{&ru8, &ri16, &ri32, &ri64, &rstr, &rf32, &rf64, &rints, &rtexts, &rptrs})
        s->ReadObject(in);
    EXPECT_TRUE(in.IsReadEnd());
    EXPECT_EQ(250, ru8.m_Value);
    EXPECT_EQ(-300, ri16.m_Value);
    EXPECT_EQ(-70000, ri32.m_Value);
    EXPECT_EQ(1LL << 40, ri64.m_Value);
    EXPECT_EQ("name", rstr.m_Value);
    EXPECT_EQ(0.5f, rf32.m_Value);
    EXPECT_EQ(1e100, rf64.m_Value);
    ASSERT_EQ(3u, rints.m_nSize);
    EXPECT_EQ(1999, rints.m_pData[2]);
    // The reader appends, so the three entries are the one placed beforehand followed by "a" and
    // the empty string.
    ASSERT_EQ(3u, rtexts.m_vData.size());
    EXPECT_EQ("kept", rtexts.m_vData[0].m_Value);
    EXPECT_EQ("a", rtexts.m_vData[1].m_Value);
    ASSERT_EQ(1u, rptrs.m_vData.size());
    EXPECT_EQ(5, rptrs.m_vData[0]->m_Value);

    CRFCBaseArray<int> intsCopy(ints);
    EXPECT_NE(ints.m_pData, intsCopy.m_pData);
    EXPECT_EQ(ints.m_pData[1], intsCopy.m_pData[1]);
}

TEST(RfcDateTime, Validity)
{
    // Years 2000 to 2099 are accepted. 2000 is a leap year because it divides by 400, so its 29
    // February is valid, while 29 February 2100 fails on the year range and on the calendar alike.
    // The other rows step just past a limit: month 0 and 13, day 0, hour 24, minute 60, second 60.
    struct Case { unsigned short y; unsigned char mo, d, h, mi, s; bool valid; } cases[] = {
        {2000, 2, 29, 0, 0, 0, true},
        {2100, 2, 29, 0, 0, 0, false},
        {1999, 12, 31, 23, 59, 59, false},
        {2030, 12, 31, 23, 59, 59, true},
        {2031, 1, 1, 0, 0, 0, true},      // accepted to the end of the century
        {2099, 12, 31, 23, 59, 59, true},
        {2100, 1, 1, 0, 0, 0, false},
        {2001, 2, 29, 0, 0, 0, false},
        {2024, 2, 29, 0, 0, 0, true},
        {2024, 4, 31, 0, 0, 0, false},
        {2024, 4, 30, 0, 0, 0, true},
        {2024, 0, 1, 0, 0, 0, false},
        {2024, 13, 1, 0, 0, 0, false},
        {2024, 1, 0, 0, 0, 0, false},
        {2024, 1, 1, 24, 0, 0, false},
        {2024, 1, 1, 0, 60, 0, false},
        {2024, 1, 1, 0, 0, 60, false},
    };
    for (const Case& c : cases) {
        CRFCDateTime dt;
        // The fields are public and assigned one by one without any check, so an impossible date
        // stays as it is until IsValidDateTime or GetTime looks at it.
        dt.m_nYear = c.y; dt.m_nMonth = c.mo; dt.m_nDay = c.d; dt.m_nHour = c.h; dt.m_nMinute = c.mi; dt.m_nSecond = c.s;
        // The unsigned char fields are cast because a stream would otherwise print them as
        // characters instead of numbers.
        EXPECT_EQ(c.valid, dt.IsValidDateTime()) << c.y << "-" << int(c.mo) << "-" << int(c.d) << " " << int(c.h);
        if (c.valid)
            EXPECT_EQ(CTime(c.y, c.mo, c.d, c.h, c.mi, c.s).GetTime(), dt.GetTime());
        else
            EXPECT_EQ(0, dt.GetTime());
    }
    // A value that was never set also converts to 0, so a caller reading 0 has no usable time.
    EXPECT_EQ(0, CRFCDateTime().GetTime());
}

TEST(RfcDateTime, SetTimeAndSystemTime)
{
    CRFCDateTime dt;
    __int64 t = CTime(2031, 7, 8, 9, 10, 11).GetTime();
    dt.SetTime(t);
    EXPECT_EQ(2031, dt.m_nYear);
    EXPECT_EQ(7, dt.m_nMonth);
    EXPECT_EQ(11, dt.m_nSecond);
    EXPECT_EQ(t, dt.GetTime());

    CRFCDateTime unchanged;
    // The argument lies some 31 million years before 1970. SetTime has to leave the fields as
    // constructed, with the year 1970, rather than store part of a failed conversion.
    unchanged.SetTime(-1000000000000000LL);   // cannot be broken down
    EXPECT_EQ(1970, unchanged.m_nYear);

    SYSTEMTIME st = {};
    st.wYear = 2025; st.wMonth = 1; st.wDay = 2; st.wHour = 3; st.wMinute = 4; st.wSecond = 5;
    CRFCDateTime fromSt;
    fromSt.SetSystemTime(st);
    EXPECT_EQ(2025, fromSt.m_nYear);
    EXPECT_EQ(5, fromSt.m_nSecond);
    // The last CTime argument, 0, asks for standard time, and SystemTimeToTime64 must read the
    // fields the same way. The distinction shows in zones where January falls in daylight time.
    EXPECT_EQ(CTime(2025, 1, 2, 3, 4, 5, 0).GetTime(), SystemTimeToTime64(st));
}
