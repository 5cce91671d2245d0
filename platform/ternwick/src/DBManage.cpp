/*
 * Reads and writes named rows of the sys_value table and hands opening and closing of the file to
 * the one DBStore. Reads go through ReadSysValue, whose flag tells a missing row from an empty
 * value; ReadSysInt turns a missing row into a default. No state is kept here, so each call sees
 * whichever database the store has open at that moment.
 */
#include "DBManage.h"

#include <cstdlib>

#include "DBStore.h"

using namespace ternwick;

namespace {
CDBManage g_instance;

std::string ReadSysValue(const char* name, bool* found)
{
    std::string value;
    *found = false;
    DBStore::Instance().Run("SELECT value FROM sys_value WHERE name = ?1", {name}, [&](sqlite3_stmt* st) {
        value = ColumnText(st, 0);
        *found = true;
    });
    return value;
}

int ReadSysInt(const char* name, int fallback)
{
    bool found;
    std::string text = ReadSysValue(name, &found);
    // A stored text that does not start with a number gives 0, not the fallback, because strtol
    // then converts nothing.
    return found ? (int)std::strtol(text.c_str(), nullptr, 10) : fallback;
}
}  // namespace

CDBManage* CDBManage::m_pInstance = &g_instance;

int CDBManage::InitDBFile(const wchar_t* folder, int schemaVersion)
{
    return folder && DBStore::Instance().OpenFile(folder, schemaVersion) ? 1 : 0;
}

void CDBManage::CloseDBFile() { DBStore::Instance().Close(); }

std::wstring CDBManage::GetDBFilePath() { return DBStore::Instance().FilePath(); }

std::wstring CDBManage::GetSysHomePage()
{
    bool found;
    return Utf8ToWide(ReadSysValue("HomePage", &found));
}

bool CDBManage::SetSysHomePage(const wchar_t* url)
{
    if (!url) return false;
    return DBStore::Instance().Run("INSERT OR REPLACE INTO sys_value (name, value) VALUES (?1, ?2)",
                                   {"HomePage", WideToUtf8(url)});
}

int CDBManage::GetSysVersion() { return ReadSysInt("SysVersion", DEFAULT_SYS_VERSION); }

int CDBManage::GetSysLogVersion() { return ReadSysInt("SysLogVersion", DEFAULT_SYS_LOG_VERSION); }
