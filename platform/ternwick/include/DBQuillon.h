// CDBQuillon: the records of the shell and the video plug-in in the local
// database: the update server, the position service address, the video
// server settings, the older vehicle-client device ids and the video user
// settings. They live in the file CDBManage opened (see DBManage.h).
#pragma once
#include <string>
#include <vector>

#include "TernwickDef.h"
#include "STLMapOperator.h"

// One video platform's server settings. Kinds: 1 Hikvision PPV, 2 Dahua,
// 3 Hikvision vehicle client, 4 Hikvision standard client.
struct tagDeviceIP
{
    int nKind;
    std::string strServer;
    std::string strServer2;
    int nPort1;
    int nPort2;
    int nPort3;
    int nPort4;
    std::string strUser;
    std::string strPassword;
};

// One video user setting.
struct tagUserSet
{
    int Id;
    int nValue;
    wchar_t szValue[100];   // NUL-terminated
};
static_assert(sizeof(tagUserSet) == 208, "tagUserSet is copied whole by the plug-in");

typedef CSTLMapOperator<int, tagUserSet> CUserSetMap;

class TERNWICK_API CDBQuillon
{
public:
    static CDBQuillon* m_pInstance;   // the library's one instance

    // Makes sure the user records exist in the open database; 1 on success.
    int InitUserDBFile();

    // The update server: host and port are left as given when none is stored.
    bool GetUpdateServerIP(std::string& host, int& port);
    bool SetUpdateServerIP(const char* host, int port);
    // The position web service address; empty when none is stored.
    std::string GetPositionWCFUrl();
    bool SetPositionWCFUrl(const char* url);

    // Fill the caller's vector (replacing its content); true on success.
    bool GetDeviceIP(std::vector<tagDeviceIP>& out);
    bool GetHKOldLTDevID(std::vector<std::string>& out);
    // Replace every stored record with the given ones.
    void SetDeviceIP(const std::vector<tagDeviceIP>& records);
    void SetHKOldLTDevID(const std::vector<std::string>& ids);

    // The saved user settings are inserted into the map (an id already in it
    // keeps its value, as the map does); SaveUserSet stores every entry,
    // replacing saved ones with the same id.
    bool LoadUserSet(CUserSetMap& map);
    bool SaveUserSet(CUserSetMap& map);

    // The video platforms' passwords the plug-in used to carry built in
    // ("HikPassword", "DahuaPassword", "Hik8590Password", "HikOldUnitPassword"):
    // the stored value (kept protected for the Windows user), or the shipped
    // default while none is stored; an unknown name gives an empty text.
    std::string GetVideoSecret(const char* name);
    void SetVideoSecret(const char* name, const std::string& value);
};
