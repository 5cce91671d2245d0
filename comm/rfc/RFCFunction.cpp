/*
 * Encodes and decodes a remote function as a header followed by parameters. The four Encode and
 * Decode calls are the entry points: each runs one virtual Write or Read method inside Guarded,
 * which turns an exception into false. The base writers send the whole list, while the base
 * readers stop after the header.
 */
#include "RFCFunction.h"

#ifdef _WIN32
#include <windows.h>
#include "CodePageText.h"
#endif

namespace {

const char kArchiveExceptionText[] = "WriteInParam:read or write CRFCArchive rfc_exception\n";
const char kOtherExceptionText[] = "WriteInParam:read or write CRFCArchive exception\n";

// A false returned by fn passes through without a message. After an exception the archive and the
// function keep whatever was done up to then.
template <class Fn>
bool Guarded(Fn fn)
{
    try {
        return fn();
    } catch (const rfc_exception&) {
        RFCDebugOutput(kArchiveExceptionText);
    } catch (...) {
        RFCDebugOutput(kOtherExceptionText);
    }
    return false;
}

// Null entries are harmless to delete. Clearing the list keeps a second call, such as the
// destructor's, from deleting the objects again.
void DeleteAll(std::vector<CRFCSerializable*>& v)
{
    for (CRFCSerializable* p : v)
        delete p;
    v.clear();
}

}  // namespace

void RFCDebugOutput(const char* text)
{
#ifdef _WIN32
    // Texts are UTF-8 in the source; the debugger gets them as wide text.
    OutputDebugStringW(codepage::Utf8ToWide(text).c_str());
#else
    (void)text;
#endif
}

CRFCFunction::CRFCFunction() : m_nID(0), m_nFuncCode(0), m_nParamVer(0) {}

CRFCFunction::~CRFCFunction()
{
    Clear();
}

// Null means either a bad index or a parameter that was appended as null.
CRFCSerializable* CRFCFunction::GetInParam(int i) const
{
    return i >= 0 && i < GetInParamNum() ? m_vInParams[i] : nullptr;
}

CRFCSerializable* CRFCFunction::GetOutParam(int i) const
{
    return i >= 0 && i < GetOutParamNum() ? m_vOutParams[i] : nullptr;
}

CRFCSerializable* CRFCFunction::RemoveInParam(int i)
{
    if (i < 0 || i >= GetInParamNum())
        return nullptr;
    CRFCSerializable* p = m_vInParams[i];
    // Later parameters move down by one, so taking index 0 repeatedly empties the list in order.
    m_vInParams.erase(m_vInParams.begin() + i);
    return p;
}

CRFCSerializable* CRFCFunction::RemoveOutParam(int i)
{
    if (i < 0 || i >= GetOutParamNum())
        return nullptr;
    CRFCSerializable* p = m_vOutParams[i];
    m_vOutParams.erase(m_vOutParams.begin() + i);
    return p;
}

void CRFCFunction::ClearInParam() { DeleteAll(m_vInParams); }
void CRFCFunction::ClearOutParam() { DeleteAll(m_vOutParams); }

void CRFCFunction::Clear()
{
    ClearInParam();
    ClearOutParam();
}

bool CRFCFunction::EncodeRequest(CRFCArchive& ar) { return Guarded([&] { return WriteInParam(ar); }); }
bool CRFCFunction::DecodeResponse(CRFCArchive& ar) { return Guarded([&] { return ReadOutParam(ar); }); }
bool CRFCFunction::EncodeResponse(CRFCArchive& ar) { return Guarded([&] { return WriteOutParam(ar); }); }
bool CRFCFunction::DecodeRequest(CRFCArchive& ar) { return Guarded([&] { return ReadInParam(ar); }); }

// The field order must match ReadHeader. The version is also set on the archive before any
// parameter is coded.
void CRFCFunction::WriteHeader(CRFCArchive& ar)
{
    ar << m_nID << m_nFuncCode;
    ar.WriteString(m_strFuncName);
    ar << m_nParamVer;
    ar.SetParamVer(m_nParamVer);
}

// The values read replace the id, code, name and version the object held.
void CRFCFunction::ReadHeader(CRFCArchive& ar)
{
    ar >> m_nID >> m_nFuncCode;
    ar.ReadString(m_strFuncName);
    ar >> m_nParamVer;
    ar.SetParamVer(m_nParamVer);
}

bool CRFCFunction::WriteInParam(CRFCArchive& ar)
{
    WriteHeader(ar);
    ar << m_vInParams;
    return true;
}

bool CRFCFunction::WriteOutParam(CRFCArchive& ar)
{
    WriteHeader(ar);
    ar << m_vOutParams;
    return true;
}

bool CRFCFunction::ReadInParam(CRFCArchive& ar)
{
    ReadHeader(ar);
    return true;
}

bool CRFCFunction::ReadOutParam(CRFCArchive& ar)
{
    ReadHeader(ar);
    return true;
}
