// The intranet login library as the server link imports it: two functions,
// bound by ordinal only. The record carries standard-library vectors across
// the boundary, so both sides share one run-time library build.
#pragma once

#include <vector>

#include "MenuRecords.h"

#ifdef CRESTOLL_EXPORTS
#define CRESTOLL_API
#else
#define CRESTOLL_API __declspec(dllimport)
#endif

struct tagCheckUserResult
{
    int nReserved;               // neither set nor read by the session
    char szUserName[50];
    char szPassword[50];
    char szMainAccount[50];      // filled by the library
    char szMainPassword[50];     // filled by the library
    std::vector<tagMenuRight> vecMenu;
    std::vector<tagMenuOpt> vecOpt;
};

enum
{
    CRESTOLL_ORDINAL_CHECK_USER = 1,
    CRESTOLL_ORDINAL_SET_MAIN_ACCOUNT = 2,
    CRESTOLL_ACCEPTED = 1,
    CRESTOLL_WRONG_PASSWORD = -1,
};

extern "C" {
// Ordinal 1: 1 accepted (main account, password, menus and options filled),
// -1 wrong password, anything else another failure.
CRESTOLL_API int CrestollCheckUser(const char* serviceAddr, tagCheckUserResult* record);
// Ordinal 2: 1 when the main account was set.
CRESTOLL_API int CrestollSetMainAccount(const char* serviceAddr, const char* mainAccount,
                                        const char* mainPassword);
}
