/*
 * Moves database rows between typed C++ values and the remote-call stream, and describes the
 * parameters of three SQL functions. A cell is a kind byte plus a pointer to a holder; the kind
 * decides how the holder is created, cast, copied and converted, so the two must agree. Copying a
 * cell copies the pointer, and destroying it frees nothing. The row does the owning: it clones
 * holders when copied and deletes them when destroyed or assigned to.
 */
#include "RFCBaseRecords.h"

#include <cstdlib>

namespace RFCBase {

namespace {

// Maps a kind byte from the stream to an empty holder, or null for a kind it does not know. The
// types here must match the casts made through ValueOf, which trust the kind.
CRFCSerializable* NewHolder(unsigned char kind)
{
    switch (kind) {
    case DBVT_BYTE: return new CRFCBaseType<unsigned char>;
    case DBVT_SHORT: return new CRFCBaseType<short>;
    case DBVT_INT: return new CRFCBaseType<int>;
    case DBVT_STRING: return new CRFCBaseType<std::string>;
    case DBVT_DATETIME: return new CRFCDateTime;
    case DBVT_INT64: return new CRFCBaseType<__int64>;
    case DBVT_FLOAT: return new CRFCBaseType<float>;
    case DBVT_DOUBLE: return new CRFCBaseType<double>;
    default: return nullptr;
    }
}

// The cast is unchecked: test Kind before choosing T. The reference points into the holder and
// dies with it.
template <class T>
const T& ValueOf(const CRFCSerializable* p)
{
    return static_cast<const CRFCBaseType<T>*>(p)->m_Value;
}

// Reads the leading number and ignores what follows; text that starts with no number, such as
// "abc", gives 0.
__int64 TextToInt64(const std::string& s)
{
#ifdef _WIN32
    return _atoi64(s.c_str());
#else
    return std::atoll(s.c_str());
#endif
}

// The new holder has no owner until the cell is put in a row, and kind must name the holder type
// for T.
template <class T>
CDBVariant MakeCell(unsigned char kind, const T& v)
{
    CDBVariant cell;
    cell.Kind = kind;
    cell.Value = new CRFCBaseType<T>(v);
    return cell;
}

// A cell with a new holder of the same value (the deep copy of a row's cell).
CDBVariant CloneCell(const CDBVariant& cell)
{
    CDBVariant copy;
    const CRFCSerializable* value = cell.Value;
    // A cell without a holder becomes a null cell, whatever its Kind says.
    if (!value)
        return copy;
    copy.Kind = cell.Kind;
    switch (cell.Kind) {
    case DBVT_BYTE: copy.Value = new CRFCBaseType<unsigned char>(ValueOf<unsigned char>(value)); break;
    case DBVT_SHORT: copy.Value = new CRFCBaseType<short>(ValueOf<short>(value)); break;
    case DBVT_INT: copy.Value = new CRFCBaseType<int>(ValueOf<int>(value)); break;
    case DBVT_STRING: copy.Value = new CRFCBaseType<std::string>(ValueOf<std::string>(value)); break;
    case DBVT_DATETIME: copy.Value = new CRFCDateTime(*static_cast<const CRFCDateTime*>(value)); break;
    case DBVT_INT64: copy.Value = new CRFCBaseType<__int64>(ValueOf<__int64>(value)); break;
    case DBVT_FLOAT: copy.Value = new CRFCBaseType<float>(ValueOf<float>(value)); break;
    case DBVT_DOUBLE: copy.Value = new CRFCBaseType<double>(ValueOf<double>(value)); break;
    // The holder's type is unknown here, so it cannot be copied; the copy becomes a null cell.
    default: copy.Kind = DBVT_NULL; break;
    }
    return copy;
}

}  // namespace

// ---- CDBVariant -------------------------------------------------------------

CDBVariant::CDBVariant() : Kind(DBVT_NULL), Value(nullptr) {}
// Both cells now point at one holder, so calling Clear on one leaves the other with a dangling
// pointer.
CDBVariant::CDBVariant(const CDBVariant& o) : CRFCSerializable(o), Kind(o.Kind), Value(o.Value) {}

// The previous holder is not deleted; if this cell was its only user, call Clear first.
CDBVariant& CDBVariant::operator=(const CDBVariant& o)
{
    Kind = o.Kind;
    Value = o.Value;
    return *this;
}

// Must not delete Value: the local cells in MakeCell and push_back die after the row has taken
// their holder, and a growing vector destroys its old cells after copying them.
CDBVariant::~CDBVariant() {}

// Deleting null does nothing, so clearing a null or already cleared cell is harmless.
void CDBVariant::Clear()
{
    Kind = DBVT_NULL;
    delete Value;
    Value = nullptr;
}

bool CDBVariant::IsNull() const { return Kind == DBVT_NULL; }

// A null cell is its kind byte alone. With a nonzero kind the reader expects a value to follow, so
// Value must be set then.
void CDBVariant::WriteObject(CRFCArchive& ar)
{
    ar << Kind;
    if (Value)
        Value->WriteObject(ar);
}

void CDBVariant::ReadObject(CRFCArchive& ar)
{
    // Deletes the old holder, so no other cell may still be using it.
    Clear();
    // Read into a local, so a failure at this point leaves the cell null.
    unsigned char kind = 0;
    ar >> kind;
    if (kind == DBVT_NULL)
        return;
    CRFCSerializable* holder = NewHolder(kind);
    if (!holder)
        throw rfc_exception(RFC_ARCHIVE_ERROR);
    // Held before it reads, so the owner frees it when the read fails.
    Kind = kind;
    Value = holder;
    holder->ReadObject(ar);
}

// The conversions keep their table as callers know it, text cells included
// ("12abc" gives 12 through atoi).

__int64 CDBVariant::vartoint64() const
{
    if (!Value)
        return 0;
    switch (Kind) {
    case DBVT_BYTE: return ValueOf<unsigned char>(Value);
    case DBVT_SHORT: return ValueOf<short>(Value);
    case DBVT_INT: return ValueOf<int>(Value);
    case DBVT_STRING: return TextToInt64(ValueOf<std::string>(Value));
    case DBVT_INT64: return ValueOf<__int64>(Value);
    // Date, float and double cells end here: a double cell holding 3.7 gives 0, not 3.
    default: return 0;
    }
}

// Text is parsed as an int directly; the other kinds go through vartoint64 and are cut to 32 bits,
// so an int64 cell of 4294967297 gives 1.
int CDBVariant::vartoint() const
{
    if (Kind == DBVT_STRING && Value)
        return std::atoi(ValueOf<std::string>(Value).c_str());
    return static_cast<int>(vartoint64());
}

// Values out of range are cut without a sign of it: 70000 gives 4464 as a short, and 300 gives 44
// as a byte.
short CDBVariant::vartoshort() const { return static_cast<short>(vartoint()); }
unsigned char CDBVariant::vartobyte() const { return static_cast<unsigned char>(vartoint()); }

// Numbers are not formatted: an int cell of 5 gives an empty string, as a null cell does.
std::string CDBVariant::vartostring() const
{
    return Kind == DBVT_STRING && Value ? ValueOf<std::string>(Value) : std::string();
}

// 0 stands for a cell that is not a date; text is not parsed as one.
__int64 CDBVariant::vartotime() const
{
    return Kind == DBVT_DATETIME && Value ? static_cast<const CRFCDateTime*>(Value)->GetTime() : 0;
}

// These two accept only their own kind, so a double cell read with vartofloat gives 0.
float CDBVariant::vartofloat() const { return Kind == DBVT_FLOAT && Value ? ValueOf<float>(Value) : 0.0f; }
double CDBVariant::vartodouble() const { return Kind == DBVT_DOUBLE && Value ? ValueOf<double>(Value) : 0.0; }

// ---- CDBColInfo -------------------------------------------------------------

CDBColInfo::CDBColInfo() : ColIndex(0), ColKind(DBVT_NULL) {}
CDBColInfo::CDBColInfo(const CDBColInfo&) = default;
CDBColInfo& CDBColInfo::operator=(const CDBColInfo&) = default;
CDBColInfo::~CDBColInfo() {}

void CDBColInfo::SetColInfo(int index, std::string name, unsigned char kind)
{
    ColIndex = index;
    ColName = std::move(name);
    ColKind = kind;
}

// Both methods must list the fields in the same order, since values are read back in the order
// they were written.
void CDBColInfo::WriteObject(CRFCArchive& ar) { ar << ColIndex << ColName << ColKind; }
void CDBColInfo::ReadObject(CRFCArchive& ar) { ar >> ColIndex >> ColName >> ColKind; }

// ---- CDBRowInfo -------------------------------------------------------------

CDBRowInfo::CDBRowInfo() {}

// Clones each holder, so that both rows can later free their own.
CDBRowInfo::CDBRowInfo(const CDBRowInfo& o) : CRFCSerializable(o)
{
    Cells.reserve(o.Cells.size());
    for (const CDBVariant& cell : o.Cells)
        Cells.push_back(CloneCell(cell));
}

CDBRowInfo& CDBRowInfo::operator=(const CDBRowInfo& o)
{
    if (this != &o) {
        // Copying comes first, so if it throws, this row still has its old cells. After the swap
        // the local copy is empty and its destructor frees nothing.
        CDBRowInfo copy(o);
        Free();
        Cells.swap(copy.Cells);
    }
    return *this;
}

CDBRowInfo::~CDBRowInfo() { Free(); }

// Emptying the vector alone would leak, as a cell's destructor does not delete its holder.
void CDBRowInfo::Free()
{
    for (CDBVariant& cell : Cells)
        cell.Clear();
    Cells.clear();
}

// The caller's cell still points at the holder afterwards; clearing it, or adding it to a second
// row, would lead to a double delete.
void CDBRowInfo::push_back(CDBVariant& cell) { Cells.push_back(cell); }
// The argument's type picks the kind that goes on the wire: push_back(5) makes an int cell, while
// a short of 5 makes a short cell.
void CDBRowInfo::push_back(unsigned char v) { Cells.push_back(MakeCell(DBVT_BYTE, v)); }
void CDBRowInfo::push_back(short v) { Cells.push_back(MakeCell(DBVT_SHORT, v)); }
void CDBRowInfo::push_back(int v) { Cells.push_back(MakeCell(DBVT_INT, v)); }
void CDBRowInfo::push_back(std::string v) { Cells.push_back(MakeCell(DBVT_STRING, v)); }
void CDBRowInfo::push_back(__int64 v) { Cells.push_back(MakeCell(DBVT_INT64, v)); }
void CDBRowInfo::push_back(float v) { Cells.push_back(MakeCell(DBVT_FLOAT, v)); }
void CDBRowInfo::push_back(double v) { Cells.push_back(MakeCell(DBVT_DOUBLE, v)); }

void CDBRowInfo::push_back(COleDateTime v)
{
    CRFCDateTime* holder = new CRFCDateTime;
    int year, month, day, hour, minute, second;
    // If the date cannot be split, the holder keeps its initial fields and the cell is still added
    // as a date, not as null, so later columns keep their index.
    if (v.GetParts(year, month, day, hour, minute, second)) {
        holder->m_nYear = static_cast<unsigned short>(year);
        holder->m_nMonth = static_cast<unsigned char>(month);
        holder->m_nDay = static_cast<unsigned char>(day);
        holder->m_nHour = static_cast<unsigned char>(hour);
        holder->m_nMinute = static_cast<unsigned char>(minute);
        holder->m_nSecond = static_cast<unsigned char>(second);
    }
    CDBVariant cell;
    cell.Kind = DBVT_DATETIME;
    cell.Value = holder;
    Cells.push_back(cell);
}

// The pointer goes stale once the row grows, is assigned to or is destroyed.
CDBVariant* CDBRowInfo::operator[](int i) { return &Cells[static_cast<size_t>(i)]; }

// Range-checked access: in a row of three cells, 0 to 2 give a cell, while -1 and 3 give null.
const CDBVariant* CDBRowInfo::Cell(int i) const
{
    return i >= 0 && static_cast<size_t>(i) < Cells.size() ? &Cells[static_cast<size_t>(i)] : nullptr;
}

// An index outside the row also gives false, so false alone does not prove that there is a value.
bool CDBRowInfo::IsFieldNull(int i) const
{
    const CDBVariant* cell = Cell(i);
    return cell && cell->IsNull();
}

// False means only that the index is outside the row, and out is then untouched. A null cell or
// one of an unsuitable kind returns true with 0 or an empty string; call IsFieldNull to tell a
// null from a real 0.
#define RFC_GET_COLLECT(T, conv)                                                 \
    bool CDBRowInfo::GetCollect(int i, T& out) const                             \
    {                                                                            \
        const CDBVariant* cell = Cell(i);                                        \
        if (!cell)                                                               \
            return false;                                                        \
        out = cell->conv();                                                      \
        return true;                                                             \
    }

RFC_GET_COLLECT(unsigned char, vartobyte)
RFC_GET_COLLECT(short, vartoshort)
RFC_GET_COLLECT(int, vartoint)
RFC_GET_COLLECT(__int64, vartoint64)
RFC_GET_COLLECT(float, vartofloat)
RFC_GET_COLLECT(double, vartodouble)
RFC_GET_COLLECT(std::string, vartostring)
#undef RFC_GET_COLLECT

bool CDBRowInfo::GetCollect(int i, CTime& out) const
{
    const CDBVariant* cell = Cell(i);
    if (!cell)
        return false;
    // A cell that is not a date gives time 0 and still returns true.
    out = CTime(cell->vartotime());
    return true;
}

void CDBRowInfo::WriteObject(CRFCArchive& ar)
{
    // The count goes first because nothing marks the end of a row; ReadObject needs it to know
    // when to stop.
    ar << static_cast<unsigned int>(Cells.size());
    for (CDBVariant& cell : Cells)
        cell.WriteObject(ar);
}

void CDBRowInfo::ReadObject(CRFCArchive& ar)
{
    unsigned n = RFCReadElementCount(ar);
    for (unsigned i = 0; i < n; ++i) {
        // In the row before it reads, so a failed read leaves nothing unowned.
        Cells.push_back(CDBVariant());
        Cells.back().ReadObject(ar);
    }
}

// ---- SQL functions ----------------------------------------------------------

namespace {

typedef CRFCBaseType<int> Int;
typedef CRFCBaseType<std::string> Text;
typedef CRFCVector<CDBColInfo> Columns;
typedef CRFCVectorPtr<CDBRowInfo> Rows;

// Each table lists parameters by position, so its order is part of the protocol. In the answers
// only the leading int is required, which lets a result arrive without rows.
const tagRFCParamDesc kSqlQueryIn[] = {RFCRequired<Text>(), RFCRequired<Text>(), RFCRequired<Text>(),
                                       RFCRequired<Columns>(), RFCRequired<Int>()};
const tagRFCParamDesc kSqlQueryOut[] = {RFCRequired<Int>(), RFCOptional<Rows>()};
const tagRFCParamDesc kSqlPageQueryIn[] = {RFCRequired<Text>(), RFCRequired<Text>(), RFCRequired<Text>(),
                                           RFCRequired<Text>(), RFCRequired<Int>(), RFCRequired<Int>(),
                                           RFCRequired<Columns>(), RFCRequired<Int>()};
// An extra int sits before the rows, so they are at index 2 here but at index 1 in kSqlQueryOut.
const tagRFCParamDesc kSqlPageQueryOut[] = {RFCRequired<Int>(), RFCOptional<Int>(), RFCOptional<Rows>()};
const tagRFCParamDesc kSqlExecuteIn[] = {RFCRequired<Int>(), RFCRequired<Text>(), RFCRequired<Int>()};
const tagRFCParamDesc kSqlExecuteOut[] = {RFCRequired<Int>(), RFCOptional<Text>()};

}  // namespace

// Ties each class to its request table, then its answer table. Both have the same element type, so
// swapping them would still compile.
RFC_FUNCTION_DEFINE(CRFCSqlQuery, kSqlQueryIn, kSqlQueryOut)
RFC_FUNCTION_DEFINE(CRFCSqlPageQuery, kSqlPageQueryIn, kSqlPageQueryOut)
RFC_FUNCTION_DEFINE(CRFCSqlExecute, kSqlExecuteIn, kSqlExecuteOut)

}  // namespace RFCBase

#ifdef _WIN32
// Matches the extern template lines in the header, which keep modules built without
// CORBISK_EXPORTS from instantiating these vectors themselves.
template class CORBISK_API CRFCVector<RFCBase::CDBColInfo>;
template class CORBISK_API CRFCVectorPtr<RFCBase::CDBRowInfo>;
#endif
