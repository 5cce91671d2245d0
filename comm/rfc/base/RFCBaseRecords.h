// Generic database access over remote calls: the typed cell, the column
// description, the row, and the three SQL function classes.
#pragma once
#include "../RFCDateTime.h"
#include "../records/RFCParamList.h"

#include <compat/COleDateTime.h>
#include <compat/CTime.h>

#include <string>
#include <vector>

// The database a generic query runs on (a 32-bit integer parameter); the
// manager's SQL operations take it, so it lives outside the namespace.
enum REMOTE_READ_DB
{
    REMOTE_READ_DB_REPORT = 1,   // the report queries
    REMOTE_READ_DB_LED = 4,      // the LED message query
};

namespace RFCBase {

// Cell kinds on the wire (the byte before a cell's value).
enum EM_DBVARIANT_KIND : unsigned char
{
    DBVT_NULL = 0,
    DBVT_BYTE = 1,      // CRFCBaseType<unsigned char>
    DBVT_SHORT = 2,     // CRFCBaseType<short>
    DBVT_INT = 3,       // CRFCBaseType<int>
    DBVT_STRING = 4,    // CRFCBaseType<std::string>
    DBVT_DATETIME = 5,  // CRFCDateTime
    DBVT_INT64 = 6,     // CRFCBaseType<__int64>
    DBVT_FLOAT = 7,     // CRFCBaseType<float>
    DBVT_DOUBLE = 8,    // CRFCBaseType<double>
};

// One cell: a kind and a holder of the matching type. Copies share the holder
// and destruction does not free it: the row that holds the cell owns it.
class CORBISK_API CDBVariant : public CRFCSerializable
{
public:
    CDBVariant();
    CDBVariant(const CDBVariant& o);
    CDBVariant& operator=(const CDBVariant& o);
    ~CDBVariant() override;

    // Kind 0 and the holder deleted.
    void Clear();
    bool IsNull() const;

    void WriteObject(CRFCArchive& ar) override;
    // Replaces the holder; an unknown kind byte fails the read (rfc_exception),
    // since its value's length is unknown and the rest would be misread.
    void ReadObject(CRFCArchive& ar) override;

    unsigned char vartobyte() const;
    short vartoshort() const;
    int vartoint() const;
    __int64 vartoint64() const;
    std::string vartostring() const;
    __int64 vartotime() const;
    float vartofloat() const;
    double vartodouble() const;

    unsigned char Kind;
    CRFCSerializable* Value;   // null for kind 0
};

class CORBISK_API CDBColInfo : public CRFCSerializable
{
public:
    CDBColInfo();
    CDBColInfo(const CDBColInfo& o);
    CDBColInfo& operator=(const CDBColInfo& o);
    ~CDBColInfo() override;

    void SetColInfo(int index, std::string name, unsigned char kind);
    void WriteObject(CRFCArchive& ar) override;
    void ReadObject(CRFCArchive& ar) override;

    int ColIndex;
    std::string ColName;
    unsigned char ColKind;   // the EM_DBVARIANT_KIND the client expects
};

// One row of cells in column order. The row owns its cells' holders; a copy
// gets holders of its own (rows are copied out of answers the manager deletes).
class CORBISK_API CDBRowInfo : public CRFCSerializable
{
public:
    CDBRowInfo();
    CDBRowInfo(const CDBRowInfo& o);
    CDBRowInfo& operator=(const CDBRowInfo& o);
    ~CDBRowInfo() override;

    // Appends the cell; the row takes over its holder.
    void push_back(CDBVariant& cell);
    void push_back(unsigned char v);
    void push_back(short v);
    void push_back(int v);
    void push_back(std::string v);
    void push_back(COleDateTime v);
    void push_back(__int64 v);
    void push_back(float v);
    void push_back(double v);

    // The caller keeps i within the row.
    CDBVariant* operator[](int i);
    bool IsFieldNull(int i) const;

    bool GetCollect(int i, unsigned char& out) const;
    bool GetCollect(int i, short& out) const;
    bool GetCollect(int i, int& out) const;
    bool GetCollect(int i, __int64& out) const;
    bool GetCollect(int i, float& out) const;
    bool GetCollect(int i, double& out) const;
    bool GetCollect(int i, std::string& out) const;
    bool GetCollect(int i, CTime& out) const;

    void WriteObject(CRFCArchive& ar) override;
    // Appends the cells read to those present.
    void ReadObject(CRFCArchive& ar) override;

    std::vector<CDBVariant> Cells;

private:
    const CDBVariant* Cell(int i) const;
    void Free();
};

RFC_FUNCTION_CLASS(CRFCSqlQuery, 801)
RFC_FUNCTION_CLASS(CRFCSqlPageQuery, 802)
RFC_FUNCTION_CLASS(CRFCSqlExecute, 851)

}  // namespace RFCBase

#if defined(_WIN32) && !defined(CORBISK_EXPORTS)
extern template class CORBISK_API CRFCVector<RFCBase::CDBColInfo>;
extern template class CORBISK_API CRFCVectorPtr<RFCBase::CDBRowInfo>;
#endif
