// Government-platform records and functions: the platforms a user may report
// to, and the acknowledgements of their query messages and supervision requests.
#pragma once
#include "../records/RFCParamList.h"
#include "../records/RFCRecordIO.h"

#include <compat/CTime.h>

#include <string>

namespace RFCGov {

// One government platform.
class CORBISK_API CGovInfo : public CRFCSerializable
{
public:
    RFC_RECORD_MEMBERS(CGovInfo)
    template <class IO>
    void Visit(IO& io)
    {
        io(F1)(F2)(F3)(F4)(F5)(F6)(F7);
    }

    int F1 = 0;
    std::string F2, F3, F4, F5, F6;
    int F7 = 0;
};

// The acknowledgement of a platform's query message.
class CORBISK_API CGovPlatformQueryMsgAck : public CRFCSerializable
{
public:
    RFC_RECORD_MEMBERS(CGovPlatformQueryMsgAck)
    template <class IO>
    void Visit(IO& io)
    {
        io(F1)(F2)(F3)(F4)(F5)(F6)(F7)(F8)(F9)(F10)(F11)(F12);
    }

    int F1 = 0, F2 = 0, F3 = 0;
    std::string F4;
    int F5 = 0, F6 = 0;
    CTime F7, F8;
    int F9 = 0;
    std::string F10, F11;
    int F12 = 0;
};

// The acknowledgement of an alarm supervision request.
class CORBISK_API CAlarmSupervisionAck : public CRFCSerializable
{
public:
    RFC_RECORD_MEMBERS(CAlarmSupervisionAck)
    template <class IO>
    void Visit(IO& io)
    {
        io(F1)(F2)(F3)(F4)(F5)(F6)(F7)(F8)(F9)(F10)(F11)(F12)(F13);
    }

    int F1 = 0, F2 = 0, F3 = 0;
    std::string F4;
    short F5 = 0;
    int F6 = 0;
    std::string F7;
    unsigned char F8 = 0;
    CTime F9;
    int F10 = 0;
    std::string F11;
    int F12 = 0;
    std::string F13;
};

RFC_FUNCTION_CLASS(CGovInfo_Query, 1301)
RFC_FUNCTION_CLASS(CGovPlatformQueryMsgAck_Add, 1302)
RFC_FUNCTION_CLASS(CAlarmSupervisionAck_Add, 1303)

}  // namespace RFCGov

#if defined(_WIN32) && !defined(CORBISK_EXPORTS)
extern template class CORBISK_API CRFCVector<RFCGov::CGovInfo>;
extern template class CORBISK_API CRFCVector<RFCGov::CGovPlatformQueryMsgAck>;
extern template class CORBISK_API CRFCVector<RFCGov::CAlarmSupervisionAck>;
#endif
