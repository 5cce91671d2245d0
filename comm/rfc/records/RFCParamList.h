// The parameter lists of the remote function classes: which holder each
// position takes and whether it may be missing at the end, read by one rule
// for every class. Plain C++ over bytes.
#pragma once
#include "../RFCFunction.h"

#include <cstddef>
#include <vector>

typedef CRFCSerializable* (*RFCParamFactory)();

struct tagRFCParamDesc
{
    RFCParamFactory pfnNew;
    bool bOptional;   // may be missing at the end of the list
};

template <class T>
CRFCSerializable* RFCNewParam()
{
    return new T;
}

template <class T>
constexpr tagRFCParamDesc RFCRequired()
{
    return tagRFCParamDesc{&RFCNewParam<T>, false};
}

template <class T>
constexpr tagRFCParamDesc RFCOptional()
{
    return tagRFCParamDesc{&RFCNewParam<T>, true};
}

// After the header: the u32 count, then each listed parameter in order, each
// appended to the list (owned by the function at once) before it reads itself.
// A count of 0 fails unless zeroCountOk; a count that ends before a listed
// parameter succeeds when that parameter is optional and fails otherwise;
// parameters beyond the list are not read.
bool RFCReadParamList(CRFCArchive& ar, const tagRFCParamDesc* descs, std::size_t count,
                      std::vector<CRFCSerializable*>& list, bool zeroCountOk = false);

template <std::size_t N>
bool RFCReadParamList(CRFCArchive& ar, const tagRFCParamDesc (&descs)[N], std::vector<CRFCSerializable*>& list,
                      bool zeroCountOk = false)
{
    return RFCReadParamList(ar, descs, N, list, zeroCountOk);
}

// Declares a function class: the code and name of the code table, the two
// readers; copies are the base's (none).
#define RFC_FUNCTION_CLASS(cls, code)                                            \
    class CORBISK_API cls : public CRFCFunction                                  \
    {                                                                            \
    public:                                                                      \
        enum : unsigned { FUNC_CODE = code };                                    \
        cls();                                                                   \
        ~cls() override;                                                         \
                                                                                 \
    protected:                                                                   \
        bool ReadInParam(CRFCArchive& ar) override;                              \
        bool ReadOutParam(CRFCArchive& ar) override;                             \
    };

// Sets code and wire name; the name comes from the code table, its one definition.
void RFCInitFunction(CRFCFunction& fn, unsigned code);

#define RFC_FUNCTION_CTOR(cls)                                                   \
    cls::cls() { RFCInitFunction(*this, FUNC_CODE); }                            \
    cls::~cls() {}

// A class whose two lists both follow the common rule.
#define RFC_FUNCTION_DEFINE(cls, inDescs, outDescs) RFC_FUNCTION_DEFINE_EX(cls, inDescs, outDescs, false)

// zeroInOk: a request whose parameter count is 0 reads nothing and succeeds.
#define RFC_FUNCTION_DEFINE_EX(cls, inDescs, outDescs, zeroInOk)                 \
    RFC_FUNCTION_CTOR(cls)                                                       \
    bool cls::ReadInParam(CRFCArchive& ar)                                       \
    {                                                                            \
        CRFCFunction::ReadInParam(ar);                                           \
        return RFCReadParamList(ar, inDescs, m_vInParams, zeroInOk);             \
    }                                                                            \
    bool cls::ReadOutParam(CRFCArchive& ar)                                      \
    {                                                                            \
        CRFCFunction::ReadOutParam(ar);                                          \
        return RFCReadParamList(ar, outDescs, m_vOutParams);                     \
    }
