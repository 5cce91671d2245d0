// The base of every remote function: a header (id, code, name, parameter
// version) and two owned parameter lists, encoded into a CRFCArchive.
// Plain C++ (no windows.h): answers decode outside bytes and are fuzzed natively.
#pragma once
#include "RFCSerializable.h"

#include <string>
#include <vector>

class CORBISK_API CRFCFunction
{
public:
    CRFCFunction();
    // Deletes every parameter of both lists.
    virtual ~CRFCFunction();
    // Not copyable: the parameter objects are owned and cannot be duplicated
    // through their base, and two functions sharing them would free them twice.
    CRFCFunction(const CRFCFunction&) = delete;
    CRFCFunction& operator=(const CRFCFunction&) = delete;

    void SetID(unsigned id) { m_nID = id; }
    unsigned GetID() const { return m_nID; }
    void SetFuncCode(unsigned code) { m_nFuncCode = code; }
    unsigned GetFuncCode() const { return m_nFuncCode; }
    void SetFuncName(const char* name) { m_strFuncName = name ? name : ""; }
    std::string GetFuncName() const { return m_strFuncName; }
    void SetParamVer(unsigned char v) { m_nParamVer = v; }
    unsigned char GetParamVer() const { return m_nParamVer; }

    // The function takes ownership (null is appended too).
    void AppendInParam(CRFCSerializable* p) { m_vInParams.push_back(p); }
    void AppendOutParam(CRFCSerializable* p) { m_vOutParams.push_back(p); }
    int GetInParamNum() const { return static_cast<int>(m_vInParams.size()); }
    int GetOutParamNum() const { return static_cast<int>(m_vOutParams.size()); }
    CRFCSerializable* GetInParam(int i) const;
    CRFCSerializable* GetOutParam(int i) const;
    // The caller owns what these return; null when i is not an index.
    CRFCSerializable* RemoveInParam(int i);
    CRFCSerializable* RemoveOutParam(int i);
    void ClearInParam();
    void ClearOutParam();
    void Clear();

    // Client side: request out, answer in. Server side: the other pair.
    // Each catches what the archive throws and then reports false.
    bool EncodeRequest(CRFCArchive& ar);
    bool DecodeResponse(CRFCArchive& ar);
    bool EncodeResponse(CRFCArchive& ar);
    bool DecodeRequest(CRFCArchive& ar);

    virtual bool WriteInParam(CRFCArchive& ar);
    // The base reads the header; subclasses call it first, then read their parameters.
    virtual bool ReadInParam(CRFCArchive& ar);
    virtual bool WriteOutParam(CRFCArchive& ar);
    virtual bool ReadOutParam(CRFCArchive& ar);

protected:
    void WriteHeader(CRFCArchive& ar);
    void ReadHeader(CRFCArchive& ar);

    unsigned m_nID;
    unsigned m_nFuncCode;
    std::string m_strFuncName;
    unsigned char m_nParamVer;
    std::vector<CRFCSerializable*> m_vInParams;    // owned
    std::vector<CRFCSerializable*> m_vOutParams;   // owned
};

// Writes a UTF-8 text to the debugger output (the remote-call layer's diagnostics).
CORBISK_API void RFCDebugOutput(const char* text);
