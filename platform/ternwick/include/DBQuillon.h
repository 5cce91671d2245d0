// CDBQuillon: the video plug-in's part of the local database (video server
// settings and the older vehicle-client device ids). Stand-in: the records
// live in memory and are put there with the Set* calls (tests, the shell).
#pragma once
#include <string>
#include <vector>

#ifdef TERNWICK_EXPORTS
#define TERNWICK_API __declspec(dllexport)
#else
#define TERNWICK_API __declspec(dllimport)
#endif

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

class TERNWICK_API CDBQuillon
{
public:
    static CDBQuillon* m_pInstance;   // the library's one instance, created when it loads

    // Fill the caller's vector (replacing its content); true on success.
    bool GetDeviceIP(std::vector<tagDeviceIP>& out);
    bool GetHKOldLTDevID(std::vector<std::string>& out);

    void SetDeviceIP(const std::vector<tagDeviceIP>& records);
    void SetHKOldLTDevID(const std::vector<std::string>& ids);

private:
    std::vector<tagDeviceIP> m_vecDeviceIP;
    std::vector<std::string> m_vecHKOldLTDevID;
};
