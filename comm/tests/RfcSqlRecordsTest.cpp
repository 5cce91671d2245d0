// SQL cells and rows: the conversion table callers rely on, the cell and row
// encodings, deep row copies, and the decode failures of bad cells and counts.
#include "RfcRecordsTestSupport.h"

#include "rfc/base/RFCBaseRecords.h"

#include <cmath>
#include <memory>

using namespace rfctest;
using RFCBase::CDBColInfo;
using RFCBase::CDBRowInfo;
using RFCBase::CDBVariant;

namespace {

// Kind byte and value bytes of one cell, read into a variant owned by a row.
struct CellCase
{
    const char* name;
    Bytes bytes;
    unsigned char b;
    short s;
    int i;
    long long i64;
    const char* text;
    float f;
    double d;
};

}  // namespace

TEST(RfcSqlRecords, ConversionTable)
{
    const CellCase cases[] = {
        {"null", LE().u8(0).b, 0, 0, 0, 0, "", 0, 0},
        {"byte 200", LE().u8(1).u8(200).b, 200, 200, 200, 200, "", 0, 0},
        {"short -2", LE().u8(2).i16(-2).b, 0xFE, -2, -2, -2, "", 0, 0},
        {"int 0x12345678", LE().u8(3).i32(0x12345678).b, 0x78, 0x5678, 0x12345678, 0x12345678, "", 0, 0},
        {"int -1", LE().u8(3).i32(-1).b, 0xFF, -1, -1, -1, "", 0, 0},
        {"text 12abc", LE().u8(4).str("12abc").b, 12, 12, 12, 12, "12abc", 0, 0},
        {"text 300", LE().u8(4).str("300").b, 44, 300, 300, 300, "300", 0, 0},
        {"text 70000", LE().u8(4).str("70000").b, 0x70, 4464, 70000, 70000, "70000", 0, 0},
        {"text 5000000000", LE().u8(4).str("5000000000").b, 0, 0, 0, 5000000000LL, "5000000000", 0, 0},
        {"text abc", LE().u8(4).str("abc").b, 0, 0, 0, 0, "abc", 0, 0},
        {"int64 2^32+5", LE().u8(6).i64(0x100000005LL).b, 5, 5, 5, 0x100000005LL, "", 0, 0},
        {"float 1.5", LE().u8(7).i32(0x3FC00000).b, 0, 0, 0, 0, "", 1.5f, 0},
        {"double 2.25", LE().u8(8).i64(0x4002000000000000LL).b, 0, 0, 0, 0, "", 0, 2.25},
    };
    for (const CellCase& c : cases) {
        SCOPED_TRACE(c.name);
        CDBRowInfo row;
        ASSERT_TRUE(ReadRecord(row, LE().i32(1).raw(c.bytes).b));
        const CDBVariant& v = *row[0];
        // "text 5000000000": atoi of a value beyond int is left to the runtime; only int64 is checked.
        if (std::string(c.name) != "text 5000000000") {
            EXPECT_EQ(c.b, v.vartobyte());
            EXPECT_EQ(c.s, v.vartoshort());
            EXPECT_EQ(c.i, v.vartoint());
        }
        EXPECT_EQ(c.i64, v.vartoint64());
        EXPECT_EQ(c.text, v.vartostring());
        EXPECT_EQ(c.f, v.vartofloat());
        EXPECT_EQ(c.d, v.vartodouble());
        EXPECT_EQ(0, v.vartotime());
        EXPECT_EQ(c.bytes, WriteRecord(*row[0]));
    }
}

TEST(RfcSqlRecords, DateTimeCells)
{
    CDBRowInfo row;
    row.push_back(COleDateTime(2024, 2, 29, 13, 14, 15));
    row.push_back(COleDateTime(1999, 5, 1, 0, 0, 0));
    COleDateTime bad;
    bad.SetStatus(COleDateTime::invalid);
    row.push_back(bad);

    EXPECT_EQ(CTime(2024, 2, 29, 13, 14, 15).GetTime(), row[0]->vartotime());
    EXPECT_EQ(0, row[0]->vartoint());
    EXPECT_EQ(0, row[1]->vartotime());   // 1999 lies outside the valid years
    EXPECT_EQ(LE().u8(5).i16(2024).u8(2).u8(29).u8(13).u8(14).u8(15).b, WriteRecord(*row[0]));
    // A date that cannot be broken down keeps the holder's defaults.
    EXPECT_EQ(LE().u8(5).i16(1970).u8(1).u8(1).u8(0).u8(0).u8(0).b, WriteRecord(*row[2]));

    CTime when;
    ASSERT_TRUE(row.GetCollect(0, when));
    EXPECT_EQ(CTime(2024, 2, 29, 13, 14, 15), when);
}

TEST(RfcSqlRecords, RowAccessAndEncoding)
{
    CDBRowInfo row;
    CDBVariant nullCell;
    row.push_back(nullCell);
    row.push_back(int(7));
    row.push_back(std::string("ab"));
    row.push_back(static_cast<unsigned char>(9));
    row.push_back(static_cast<short>(-3));
    row.push_back(static_cast<__int64>(-4));
    row.push_back(1.5f);
    row.push_back(2.5);

    EXPECT_EQ(LE().i32(8).u8(0).u8(3).i32(7).u8(4).str("ab").u8(1).u8(9).u8(2).i16(-3).u8(6).i64(-4)
                  .u8(7).i32(0x3FC00000).u8(8).i64(0x4004000000000000LL).b,
              WriteRecord(row));

    EXPECT_TRUE(row.IsFieldNull(0));
    EXPECT_FALSE(row.IsFieldNull(1));
    EXPECT_FALSE(row.IsFieldNull(-1));
    EXPECT_FALSE(row.IsFieldNull(8));

    int i = 42;
    EXPECT_FALSE(row.GetCollect(-1, i));
    EXPECT_FALSE(row.GetCollect(8, i));
    EXPECT_EQ(42, i);   // untouched
    ASSERT_TRUE(row.GetCollect(1, i));
    EXPECT_EQ(7, i);
    std::string s;
    ASSERT_TRUE(row.GetCollect(2, s));
    EXPECT_EQ("ab", s);
    __int64 big = 0;
    ASSERT_TRUE(row.GetCollect(5, big));
    EXPECT_EQ(-4, big);
    double d = 0;
    ASSERT_TRUE(row.GetCollect(7, d));
    EXPECT_EQ(2.5, d);
    float f = 9;
    ASSERT_TRUE(row.GetCollect(1, f));
    EXPECT_EQ(0.0f, f);   // an int cell gives no float

    // A row read from a stream with count 0 keeps its cells and adds none; others append.
    ASSERT_TRUE(ReadRecord(row, LE().i32(0).b));
    EXPECT_EQ(8u, row.Cells.size());
    ASSERT_TRUE(ReadRecord(row, LE().i32(1).u8(3).i32(11).b));
    ASSERT_EQ(9u, row.Cells.size());
    EXPECT_EQ(11, row[8]->vartoint());
}

TEST(RfcSqlRecords, RowCopiesOwnTheirCells)
{
    std::unique_ptr<CDBRowInfo> src(new CDBRowInfo);
    src->push_back(std::string("kept"));
    src->push_back(int(5));
    src->push_back(COleDateTime(2025, 1, 2, 3, 4, 5));
    CDBVariant nullCell;
    src->push_back(nullCell);
    Bytes bytes = WriteRecord(*src);

    CDBRowInfo copy(*src);
    CDBRowInfo assigned;
    assigned.push_back(int(1));
    assigned = *src;
    EXPECT_NE((*src)[0]->Value, copy[0]->Value);
    EXPECT_NE((*src)[0]->Value, assigned[0]->Value);
    src.reset();   // frees the source's holders

    EXPECT_EQ(bytes, WriteRecord(copy));
    EXPECT_EQ(bytes, WriteRecord(assigned));
    EXPECT_EQ("kept", copy[0]->vartostring());
    EXPECT_TRUE(copy.IsFieldNull(3));

    // Rows inside the answer's owning vector are deep too.
    CRFCVectorPtr<CDBRowInfo> rows;
    rows.m_vData.push_back(new CDBRowInfo(copy));
    std::unique_ptr<CRFCVectorPtr<CDBRowInfo>> rowsCopy(new CRFCVectorPtr<CDBRowInfo>(rows));
    rows.m_vData[0]->Cells[0].Clear();
    EXPECT_EQ("kept", (*rowsCopy->m_vData[0])[0]->vartostring());
}

TEST(RfcSqlRecords, BadCellsAndCountsFailTheDecode)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
        size_t cellsKept;   // cells in the row when the read gave up (owned, freed with it)
        bool lastNull;      // the failed cell is left null, never with a kind it has no holder for
    } cases[] = {
        {"unknown kind 9 before an int cell", LE().i32(2).u8(9).u8(3).i32(5).b, 1, true},
        {"unknown kind 0xFF after a good cell", LE().i32(2).u8(3).i32(5).u8(0xFF).b, 2, true},
        {"count beyond the data", LE().i32(1000).u8(0).b, 0, false},
        {"count 0xFFFFFFFF", LE().i32(-1).b, 0, false},
        {"text cell cut short", LE().i32(1).u8(4).i16(10).u8('a').b, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDBRowInfo row;
        EXPECT_THROW(ReadRecord(row, c.bytes), rfc_exception);
        ASSERT_EQ(c.cellsKept, row.Cells.size());
        if (c.lastNull) {
            EXPECT_TRUE(row.Cells.back().IsNull());
            EXPECT_EQ(nullptr, row.Cells.back().Value);
        }
    }

    // At the boundary: an answer whose rows hold an unknown kind does not decode.
    RFCBase::CRFCSqlQuery answer;
    Bytes body = LE().i32(0).i32(801).str("RFCSqlQuery").u8(0).i32(2).i32(0).i32(1).i32(1).u8(42).b;
    CRFCArchive ar(body.data(), static_cast<unsigned>(body.size()), false);
    EXPECT_FALSE(answer.DecodeResponse(ar));
}

TEST(RfcSqlRecords, ColumnDescriptions)
{
    CDBColInfo col;
    col.SetColInfo(2, "plate", RFCBase::DBVT_STRING);
    CDBColInfo copy(col);
    EXPECT_EQ(LE().i32(2).str("plate").u8(4).b, WriteRecord(copy));
    CRFCVector<CDBColInfo> cols;
    cols.m_vData.push_back(col);
    col.SetColInfo(3, "time", RFCBase::DBVT_DATETIME);
    cols.m_vData.push_back(col);
    CRFCVector<CDBColInfo> back;
    ASSERT_TRUE(ReadRecord(back, WriteRecord(cols)));
    ASSERT_EQ(2u, back.m_vData.size());
    EXPECT_EQ("plate", back.m_vData[0].ColName);
    EXPECT_EQ(3, back.m_vData[1].ColIndex);
    EXPECT_EQ(5, back.m_vData[1].ColKind);
}
