// A user's own map content on the server: class types, layers and
// point-and-line items with their details, line sections and key points.
// Defaults are the ones a new item starts with; a default of now is the local
// time at construction.
#pragma once
#include "../records/RFCParamList.h"
#include "../records/RFCRecordIO.h"

#include <compat/CTime.h>

#include <string>
#include <vector>

namespace RFCMyMap {

// The answer of an update: which id the server gave to which item.
class CORBISK_API CMyMapIDAndGUID : public CRFCSerializable
{
public:
    RFC_RECORD_MEMBERS(CMyMapIDAndGUID)
    template <class IO>
    void Visit(IO& io)
    {
        io(ID)(GuidText);
    }

    __int64 ID = 0;
    std::string GuidText;   // the item's GUID text
};

class CORBISK_API CMyMapClassTypeItem : public CRFCSerializable
{
public:
    RFC_RECORD_MEMBERS(CMyMapClassTypeItem)
    template <class IO>
    void Visit(IO& io)
    {
        io(ID)(F2)(F3)(F4)(F5)(F6)(F7)(F8)(F9)(F10)(F11)(F12);
    }

    __int64 ID = 0;
    std::string F2;
    int F3 = 1;
    std::string F4;
    int F5 = 0, F6 = 0, F7 = 10;
    __int64 F8 = 0;
    std::string F9;
    CTime F10, F11;   // now
    int F12 = 0;
};

class CORBISK_API CMyMapLayerItem : public CRFCSerializable
{
public:
    RFC_RECORD_MEMBERS(CMyMapLayerItem)
    template <class IO>
    void Visit(IO& io)
    {
        io(ID)(F2)(F3)(F4)(F5)(F6)(F7)(F8)(F9)(F10)(F11)(F12)(F13)(F14)(F15)(F16);
    }

    __int64 ID = 0;
    int F2 = 0, F3 = 0, F4 = 0;
    std::string F5, F6;
    int F7 = 0;
    std::string F8;
    int F9 = 0;
    __int64 F10 = 0;
    std::string F11;
    int F12 = 0, F13 = 0;
    CTime F14, F15;   // now
    int F16 = 0;
};

// One detail of a point-and-line item.
class CORBISK_API CMyMapDetailItem : public CRFCSerializable
{
public:
    RFC_RECORD_MEMBERS(CMyMapDetailItem)
    template <class IO>
    void Visit(IO& io)
    {
        io(ID)(F2)(F3)(F4)(F5)(F6)(F7)(F8)(F9)(F10);
    }

    __int64 ID = 0;
    __int64 LocalValue = 0;   // kept by copies, never written or read
    std::string F2;
    int F3 = 0, F4 = 0, F5 = 0, F6 = 0;
    std::string F7;
    int F8 = 0, F9 = 9, F10 = 0;
};

// One section of a line.
class CORBISK_API CMyMapLineSectionItem : public CRFCSerializable
{
public:
    RFC_RECORD_MEMBERS(CMyMapLineSectionItem)
    template <class IO>
    void Visit(IO& io)
    {
        io(ID)(F2)(F3)(F4)(F5)(F6)(F7)(F8)(F9)(F10)(F11)(F12)(F13);
    }

    __int64 ID = 0;
    __int64 LocalValue = 0;   // kept by copies, never written or read
    std::string F2, F3;
    int F4 = 0, F5 = 0;
    unsigned char F6 = 0;
    int F7 = 0, F8 = 0;
    std::string F9;
    int F10 = 0, F11 = 0, F12 = 0, F13 = 0;
};

// One key point of a line.
class CORBISK_API CMyMapLineKeyPointItem : public CRFCSerializable
{
public:
    RFC_RECORD_MEMBERS(CMyMapLineKeyPointItem)
    template <class IO>
    void Visit(IO& io)
    {
        io(ID)(F2)(F3)(F4)(F5)(F6)(F7)(F8)(F9)(F10);
    }

    __int64 ID = 0;
    __int64 LocalValue = 0;   // kept by copies, never written or read
    std::string F2;
    int F3 = 0, F4 = 0;
    std::string F5;
    int F6 = 0;
    unsigned char F7 = 0;
    int F8 = 0, F9 = 0;
    std::string F10;
};

// A point or a line with its parts.
class CORBISK_API CMyMapPointLineItem : public CRFCSerializable
{
public:
    RFC_RECORD_MEMBERS(CMyMapPointLineItem)
    template <class IO>
    void Visit(IO& io)
    {
        io(ID)(F2)(F3)(F4)(F5)(F6)(F7)(F8)(F9)(F10)(F11)(F12)(F13)(F14)(F15)(F16);
        io(F17)(F18)(F19)(F20)(F21)(F22)(F23)(F24)(F25)(F26)(F27)(F28)(F29)(F30)(F31);
        io(F32)(F33)(F34)(F35)(F36)(F37)(F38)(F39)(F40)(F41)(F42)(F43)(F44)(F45)(F46);
        io.Seq(Details).Seq(Sections).Seq(KeyPoints);
    }

    __int64 ID = 0;
    std::string F2;
    int F3 = 1;
    std::string F4;
    __int64 F5 = 0;
    std::string F6, F7, F8;
    int F9 = 0, F10 = 0;
    std::string F11, F12;
    int F13 = 1, F14 = 30, F15 = 0, F16 = 0, F17 = 0, F18 = 0, F19 = 18, F20 = 100, F21 = 120;
    unsigned char F22 = 0;
    int F23 = 2, F24 = 0xD20000, F25 = 60, F26 = 0, F27 = 0, F28 = 0;
    std::string F29;
    int F30 = 0, F31 = 0, F32 = 0, F33 = 0, F34 = 100000, F35 = 0, F36 = 0, F37 = 0, F38 = 0;
    std::string F39;
    int F40 = 0, F41 = 0, F42 = 0;
    CTime F43, F44;   // now
    int F45 = 0, F46 = 2;
    std::vector<CMyMapDetailItem> Details;
    std::vector<CMyMapLineSectionItem> Sections;
    std::vector<CMyMapLineKeyPointItem> KeyPoints;
};

RFC_FUNCTION_CLASS(CMyMapClassType_Query, 1201)
RFC_FUNCTION_CLASS(CMyMapClassType_Update, 1202)
RFC_FUNCTION_CLASS(CMyMapLayer_Query, 1205)
RFC_FUNCTION_CLASS(CMyMapLayer_Update, 1207)
RFC_FUNCTION_CLASS(CMyMapPointLine_Query, 1208)
RFC_FUNCTION_CLASS(CMyMapPointLine_Update, 1209)

}  // namespace RFCMyMap

#if defined(_WIN32) && !defined(CORBISK_EXPORTS)
extern template class CORBISK_API CRFCVector<RFCMyMap::CMyMapClassTypeItem>;
extern template class CORBISK_API CRFCVector<RFCMyMap::CMyMapLayerItem>;
extern template class CORBISK_API CRFCVector<RFCMyMap::CMyMapPointLineItem>;
extern template class CORBISK_API CRFCVector<RFCMyMap::CMyMapIDAndGUID>;
#endif
