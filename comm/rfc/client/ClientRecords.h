// The client's own parameters on the server: oil-box parameters, per-vehicle
// function-code parameters (video channel names under "SHIPING"), history
// queries and client parameter texts; codes 901 to 908.
#pragma once
#include "../records/RFCParamList.h"
#include "../records/RFCRecordIO.h"

#include <compat/CTime.h>

#include <string>
#include <vector>

namespace RFCClient2 {

// One entry of an oil-box parameter: three int32.
class CORBISK_API COilBoxParamItem : public CRFCSerializable
{
public:
    RFC_RECORD_MEMBERS(COilBoxParamItem)
    template <class IO>
    void Visit(IO& io)
    {
        io(F1)(F2)(F3);
    }

    int F1 = 0, F2 = 0, F3 = 0;
};

class CORBISK_API COilBoxParam : public CRFCSerializable
{
public:
    RFC_RECORD_MEMBERS(COilBoxParam)
    template <class IO>
    void Visit(IO& io)
    {
        io(F1)(F2)(F3)(F4);
        io.Seq(Entries);
    }

    int F1 = 0, F2 = 0, F3 = 0, F4 = 0;
    std::vector<COilBoxParamItem> Entries;
};

// A named parameter of a vehicle's function (a video channel's name).
class CORBISK_API CFunCodeParam : public CRFCSerializable
{
public:
    RFC_RECORD_MEMBERS(CFunCodeParam)
    template <class IO>
    void Visit(IO& io)
    {
        io(ChannelID)(VehicleID)(SecondID)(ChannelName)(ParamText);
    }

    int ChannelID = 0;          // the channel record's first id
    int VehicleID = 0;          // the vehicle's service-object id
    int SecondID = 0;           // the channel record's second id
    std::string ChannelName;    // empty: the plug-in shows its own default name
    std::string ParamText;      // for a channel: device code, ':' and channel number
};

class CORBISK_API CHistoryFileQueryParam : public CRFCSerializable
{
public:
    RFC_RECORD_MEMBERS(CHistoryFileQueryParam)
    template <class IO>
    void Visit(IO& io)
    {
        io(F1)(F2)(F3);
    }

    int F1 = 0;
    CTime F2, F3;
};

class CORBISK_API CHistoryDataQueryParam : public CRFCSerializable
{
public:
    RFC_RECORD_MEMBERS(CHistoryDataQueryParam)
    template <class IO>
    void Visit(IO& io)
    {
        io(F1)(F2)(F3);
    }

    int F1 = 0;
    CTime F2, F3;
};

// The block belongs to the record: copies get their own bytes.
class CORBISK_API CHistoryFileRespParam : public CRFCSerializable
{
public:
    RFC_RECORD_MEMBERS(CHistoryFileRespParam)
    template <class IO>
    void Visit(IO& io)
    {
        io(F1).Obj(Block);
    }

    int F1 = 0;
    CRFCBaseArray<unsigned char> Block;
};

class CORBISK_API CHistoryDataRespParam : public CRFCSerializable
{
public:
    RFC_RECORD_MEMBERS(CHistoryDataRespParam)
    template <class IO>
    void Visit(IO& io)
    {
        io(F1).Obj(Block);
    }

    int F1 = 0;
    CRFCBaseArray<unsigned char> Block;
};

class CORBISK_API CClientParam : public CRFCSerializable
{
public:
    RFC_RECORD_MEMBERS(CClientParam)
    template <class IO>
    void Visit(IO& io)
    {
        io(F1)(F2)(F3)(F4);
    }

    int F1 = 0;
    std::string F2, F3, F4;
};

RFC_FUNCTION_CLASS(COilBoxParam_Query, 901)
RFC_FUNCTION_CLASS(COilBoxParam_Set, 902)
RFC_FUNCTION_CLASS(CFunCodeParam_Query, 903)
RFC_FUNCTION_CLASS(CFunCodeParam_QueryByUser, 904)
RFC_FUNCTION_CLASS(CFunCodeParam_Set, 905)
RFC_FUNCTION_CLASS(CHistoryFile_Query, 906)
RFC_FUNCTION_CLASS(CHistoryData_Query, 907)
RFC_FUNCTION_CLASS(CClientParamInfo_Query, 908)

}  // namespace RFCClient2

#if defined(_WIN32) && !defined(CORBISK_EXPORTS)
extern template class CORBISK_API CRFCVector<RFCClient2::COilBoxParam>;
extern template class CORBISK_API CRFCVector<RFCClient2::CFunCodeParam>;
extern template class CORBISK_API CRFCVector<RFCClient2::CClientParam>;
#endif
