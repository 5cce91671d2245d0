// The online alarm notice (command 31) as the session hands it to its
// subclass. Built on the receive thread for one callback and destroyed after
// it; the subclass copies what it keeps.
#pragma once

#include <string>

struct tagWarn_OnlineNotifyWarn
{
    unsigned char byValue;
    unsigned long long nNumber;   // sent as up to 8 decimal characters
    std::string strText;          // up to 36 characters
    int nValue1;                  // the 4 bytes as received
    int nValue2;
    unsigned char bySix[6];
    int nValue3;
    int nValue4;
    int nValue5;
    int nValue6;
    unsigned char byValue2;
    std::string strText2;
    std::string strText3;
    std::string strText4;
    int nLast;                    // 2 when the notice is built without it

    tagWarn_OnlineNotifyWarn()
        : byValue(0), nNumber(0), nValue1(0), nValue2(0), nValue3(0), nValue4(0), nValue5(0), nValue6(0),
          byValue2(0), nLast(2)
    {
        for (unsigned char& b : bySix) b = 0;
    }
};
