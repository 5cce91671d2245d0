// CDBManage: the program's side of the local database (the database file, the
// home page, the system and log versions).
//
// One SQLite file, "Ternwick.db", in the folder given to InitDBFile (the shell
// passes the executable folder + "\DB"); the folder and the file are created
// on first use. CDBQuillon keeps its records in the same file. Until a file is
// opened both classes work on a private in-memory database, so callers that
// never open a file (tests of the video layer) still get working records.
#pragma once
#include <string>

#include "TernwickDef.h"

class TERNWICK_API CDBManage
{
public:
    static CDBManage* m_pInstance;   // the library's one instance

    enum { SCHEMA_VERSION = 1, DEFAULT_SYS_VERSION = 1, DEFAULT_SYS_LOG_VERSION = 3 };

    // Opens (creating when needed) folder\Ternwick.db. schemaVersion is the
    // version the caller expects; -1 accepts the library's current one. A file
    // written by a newer library is refused. 1 on success, 0 on failure (the
    // in-memory database then stays in use).
    int InitDBFile(const wchar_t* folder, int schemaVersion);
    // Closes the file; later calls work on a fresh in-memory database.
    void CloseDBFile();
    // Full path of the open file; empty while none is open.
    std::wstring GetDBFilePath();

    std::wstring GetSysHomePage();            // empty when none is stored
    bool SetSysHomePage(const wchar_t* url);
    int GetSysVersion();
    int GetSysLogVersion();
};
