// Field visitors shared by the record classes of the remote calls: each record
// lists its fields once (its Visit member), and the writer and the reader walk
// that one list, so both sides agree field by field. Plain C++ over bytes.
#pragma once
#include "../RFCSerializable.h"

#include <cstddef>
#include <utility>

// Writes each visited field with the archive operation of its type.
class CRFCRecordWriter
{
public:
    explicit CRFCRecordWriter(CRFCArchive& ar) : m_ar(ar) {}

    template <class T>
    CRFCRecordWriter& operator()(T& v)
    {
        m_ar << v;
        return *this;
    }
    // A nested serialisable value (a byte block, a single record).
    CRFCRecordWriter& Obj(CRFCSerializable& v)
    {
        v.WriteObject(m_ar);
        return *this;
    }
    // A sequence: u32 count, then every element's own encoding in order.
    template <class C>
    CRFCRecordWriter& Seq(C& c)
    {
        m_ar << static_cast<unsigned int>(c.size());
        for (auto& e : c)
            e.WriteObject(m_ar);
        return *this;
    }
    template <class C, class Fix>
    CRFCRecordWriter& Seq(C& c, Fix)
    {
        return Seq(c);
    }
    // Fields added by a later parameter version travel only when it is not 0.
    bool Extended() const { return m_ar.GetParamVer() != 0; }

private:
    CRFCArchive& m_ar;
};

// Reads each visited field back in the same order.
class CRFCRecordReader
{
public:
    explicit CRFCRecordReader(CRFCArchive& ar) : m_ar(ar) {}

    template <class T>
    CRFCRecordReader& operator()(T& v)
    {
        m_ar >> v;
        return *this;
    }
    CRFCRecordReader& Obj(CRFCSerializable& v)
    {
        v.ReadObject(m_ar);
        return *this;
    }
    // Appends to what the sequence holds. The count comes from outside: it is
    // checked against the bytes left before the loop (every element takes at
    // least one byte), so a huge count ends in rfc_exception, not a long loop.
    template <class C>
    CRFCRecordReader& Seq(C& c)
    {
        return Seq(c, [](typename C::value_type&) {});
    }
    // fix runs on each element after it has read itself, before it is appended.
    template <class C, class Fix>
    CRFCRecordReader& Seq(C& c, Fix fix)
    {
        unsigned n = RFCReadElementCount(m_ar);
        for (unsigned i = 0; i < n; ++i) {
            typename C::value_type e;
            e.ReadObject(m_ar);
            fix(e);
            c.push_back(std::move(e));
        }
        return *this;
    }
    bool Extended() const { return m_ar.GetParamVer() != 0; }

private:
    CRFCArchive& m_ar;
};

// The WriteObject/ReadObject pair of a record whose fields are listed by Visit.
#define RFC_RECORD_SERIALIZE(cls)                                                \
    void cls::WriteObject(CRFCArchive& ar)                                       \
    {                                                                            \
        CRFCRecordWriter w(ar);                                                  \
        Visit(w);                                                                \
    }                                                                            \
    void cls::ReadObject(CRFCArchive& ar)                                        \
    {                                                                            \
        CRFCRecordReader r(ar);                                                  \
        Visit(r);                                                                \
    }

// The special members of a record, defined out of line so the export carries them.
#define RFC_RECORD_COPY(cls)                                                     \
    cls::cls(const cls&) = default;                                              \
    cls& cls::operator=(const cls&) = default;                                   \
    cls::~cls() = default;

// Declarations every record class carries.
#define RFC_RECORD_MEMBERS(cls)                                                  \
    cls();                                                                       \
    cls(const cls&);                                                             \
    cls& operator=(const cls&);                                                  \
    ~cls() override;                                                             \
    void WriteObject(CRFCArchive& ar) override;                                  \
    void ReadObject(CRFCArchive& ar) override;
