// Helpers of the remote-call record tests: an independent little-endian byte
// builder for fixtures, a visitor that fills every field of a record with
// distinct values, and one that prints every field (for equality checks).
#pragma once
#include <gtest/gtest.h>

#include "rfc/RFCArchive.h"
#include "rfc/records/RFCRecordIO.h"

#include <compat/CTime.h>

#include <cstdio>
#include <string>
#include <vector>

namespace rfctest {

typedef std::vector<unsigned char> Bytes;

// Little-endian fixture bytes, written without the archive.
class LE
{
public:
    LE& u8(unsigned v) { b.push_back(static_cast<unsigned char>(v)); return *this; }
    LE& i16(int v) { return u8(v & 0xFF).u8((v >> 8) & 0xFF); }
    LE& i32(long long v)
    {
        for (int i = 0; i < 4; ++i)
            u8(static_cast<unsigned>((static_cast<unsigned long long>(v) >> (8 * i)) & 0xFF));
        return *this;
    }
    LE& i64(long long v)
    {
        for (int i = 0; i < 8; ++i)
            u8(static_cast<unsigned>((static_cast<unsigned long long>(v) >> (8 * i)) & 0xFF));
        return *this;
    }
    LE& str(const std::string& s)
    {
        i16(static_cast<int>(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    // The archive's 7-byte form of a CTime: local year, month, day, hour, minute, second.
    LE& time(const CTime& t)
    {
        std::tm lt = {};
        t.GetLocalTm(&lt);
        return i16(lt.tm_year + 1900).u8(lt.tm_mon + 1).u8(lt.tm_mday).u8(lt.tm_hour).u8(lt.tm_min).u8(lt.tm_sec);
    }
    LE& raw(const Bytes& more)
    {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }

    Bytes b;
};

inline Bytes Written(CRFCArchive& ar) { return Bytes(ar.GetBuffer(), ar.GetBuffer() + ar.GetWritePos()); }

template <class T>
Bytes WriteRecord(T& rec, unsigned paramVer = 0)
{
    CRFCArchive ar;
    ar.SetParamVer(paramVer);
    rec.WriteObject(ar);
    return Written(ar);
}

// Reads rec from bytes; true when it consumed them all.
template <class T>
bool ReadRecord(T& rec, Bytes bytes, unsigned paramVer = 0)
{
    CRFCArchive ar(bytes.empty() ? nullptr : bytes.data(), static_cast<unsigned>(bytes.size()), false);
    ar.SetParamVer(paramVer);
    rec.ReadObject(ar);
    return ar.IsReadEnd();
}

// Gives every field a value of its own, two elements to every sequence, and
// the extension fields too.
class Filler
{
public:
    explicit Filler(int seed) : m_n(seed) {}

    Filler& operator()(int& v) { v = 100000 + m_n++; return *this; }
    Filler& operator()(unsigned char& v) { v = static_cast<unsigned char>(7 * m_n++ + 1); return *this; }
    Filler& operator()(short& v) { v = static_cast<short>(-300 - m_n++); return *this; }
    Filler& operator()(__int64& v) { v = 0x100000000LL * m_n + m_n; ++m_n; return *this; }
    Filler& operator()(std::string& v) { v = "t" + std::to_string(m_n++); return *this; }
    Filler& operator()(CTime& v)
    {
        v = CTime(2020 + m_n % 9, 1 + m_n % 12, 1 + m_n % 28, m_n % 24, m_n % 60, (7 * m_n) % 60);
        ++m_n;
        return *this;
    }
    Filler& Obj(CRFCBaseArray<unsigned char>& block)
    {
        block.SetSize(3);
        for (unsigned i = 0; i < 3; ++i)
            *block.GetAt(i) = static_cast<unsigned char>(m_n++);
        return *this;
    }
    template <class C>
    Filler& Seq(C& c)
    {
        return Seq(c, [](typename C::value_type&) {});
    }
    // The same fix the reader applies, so a filled record equals its read-back.
    template <class C, class Fix>
    Filler& Seq(C& c, Fix fix)
    {
        for (int k = 0; k < 2; ++k) {
            typename C::value_type e;
            e.Visit(*this);
            fix(e);
            c.push_back(e);
        }
        return *this;
    }
    bool Extended() const { return true; }

private:
    int m_n;
};

// Prints every visited field.
class Dumper
{
public:
    explicit Dumper(bool extended = true) : m_extended(extended) {}

    template <class T>
    Dumper& operator()(T& v)
    {
        out += std::to_string(static_cast<long long>(v)) + ";";
        return *this;
    }
    Dumper& operator()(std::string& v) { out += "'" + v + "';"; return *this; }
    Dumper& operator()(CTime& v) { out += "@" + std::to_string(static_cast<long long>(v.GetTime())) + ";"; return *this; }
    Dumper& Obj(CRFCBaseArray<unsigned char>& block)
    {
        out += "<";
        for (unsigned i = 0; i < block.GetSize(); ++i)
            out += std::to_string(*block.GetAt(i)) + ",";
        out += ">;";
        return *this;
    }
    template <class C>
    Dumper& Seq(C& c)
    {
        out += "[";
        for (auto& e : c) {
            e.Visit(*this);
            out += "|";
        }
        out += "]";
        return *this;
    }
    template <class C, class Fix>
    Dumper& Seq(C& c, Fix)
    {
        return Seq(c);
    }
    bool Extended() const { return m_extended; }

    std::string out;

private:
    bool m_extended;
};

template <class T>
std::string Dump(T& rec, bool extended = true)
{
    Dumper d(extended);
    rec.Visit(d);
    return d.out;
}

template <class T>
void Fill(T& rec, int seed)
{
    Filler f(seed);
    rec.Visit(f);
}

inline std::string Hex(const Bytes& b)
{
    std::string s;
    char buf[4];
    for (unsigned char c : b) {
        std::snprintf(buf, sizeof buf, "%02X ", c);
        s += buf;
    }
    return s;
}

}  // namespace rfctest
