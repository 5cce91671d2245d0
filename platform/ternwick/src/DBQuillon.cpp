/*
 * Maps the settings to rows in the store: single values become name/value pairs in user_value,
 * lists get tables of their own. Nothing is cached here, so values follow whichever database
 * DBStore has open. Reads collect rows in a callback; replacing a list or saving a group runs in a
 * transaction, so a failed insert leaves the earlier rows in place. Passwords pass through
 * ProtectSecret on the way in and UnprotectSecret on the way out.
 */
#include "DBQuillon.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "DBStore.h"

using namespace ternwick;

namespace {
CDBQuillon g_instance;

// The name is the table's primary key, so writing a name again replaces its row instead of adding
// a second one.
const char* const kSetUserValue = "INSERT OR REPLACE INTO user_value (name, value) VALUES (?1, ?2)";

// Leaves *value untouched and returns false when no row arrives, whether the name is missing or
// the query failed.
bool ReadUserValue(const char* name, std::string* value)
{
    bool found = false;
    DBStore::Instance().Run("SELECT value FROM user_value WHERE name = ?1", {name}, [&](sqlite3_stmt* st) {
        *value = ColumnText(st, 0);
        found = true;
    });
    return found;
}
}  // namespace

CDBQuillon* CDBQuillon::m_pInstance = &g_instance;

int CDBQuillon::InitUserDBFile()
{
    // The tables are part of the file's schema; this only checks the database answers.
    return DBStore::Instance().Run("SELECT count(*) FROM user_set", {}) ? 1 : 0;
}

bool CDBQuillon::GetUpdateServerIP(std::string& host, int& port)
{
    std::string h, p;
    // An empty stored host counts as none. The return comes before either argument is written, so
    // the caller's defaults survive.
    if (!ReadUserValue("UpdateServerHost", &h) || h.empty()) return false;
    host = h;
    if (ReadUserValue("UpdateServerPort", &p)) port = (int)std::strtol(p.c_str(), nullptr, 10);
    return true;
}

bool CDBQuillon::SetUpdateServerIP(const char* host, int port)
{
    if (!host) return false;
    // One transaction for both rows, so a failure cannot leave a new host beside the old port.
    return DBStore::Instance().Transaction([&] {
        return DBStore::Instance().Run(kSetUserValue, {"UpdateServerHost", host}) &&
               DBStore::Instance().Run(kSetUserValue, {"UpdateServerPort", std::to_string(port)});
    });
}

std::string CDBQuillon::GetPositionWCFUrl()
{
    std::string url;
    ReadUserValue("PositionWCFUrl", &url);
    return url;
}

bool CDBQuillon::SetPositionWCFUrl(const char* url)
{
    return url && DBStore::Instance().Run(kSetUserValue, {"PositionWCFUrl", url});
}

bool CDBQuillon::GetDeviceIP(std::vector<tagDeviceIP>& out)
{
    std::vector<tagDeviceIP> records;
    bool ok = DBStore::Instance().Run(
        "SELECT kind, server, server2, port1, port2, port3, port4, user_name, password FROM device_ip ORDER BY seq", {},
        [&](sqlite3_stmt* st) {
            tagDeviceIP r;
            r.nKind = (int)ColumnInt(st, 0);
            r.strServer = ColumnText(st, 1);
            r.strServer2 = ColumnText(st, 2);
            r.nPort1 = (int)ColumnInt(st, 3);
            r.nPort2 = (int)ColumnInt(st, 4);
            r.nPort3 = (int)ColumnInt(st, 5);
            r.nPort4 = (int)ColumnInt(st, 6);
            r.strUser = ColumnText(st, 7);
            // A blob that is empty or cannot be decrypted gives an empty password; the rest of the
            // record is still returned.
            r.strPassword = UnprotectSecret(ColumnBlob(st, 8));
            records.push_back(r);
        });
    // Replaces the caller's content even after a failed query; out then holds just the rows read
    // before the error.
    out = records;
    return ok;
}

void CDBQuillon::SetDeviceIP(const std::vector<tagDeviceIP>& records)
{
    DBStore::Instance().Transaction([&] {
        // With no records the delete is committed alone, which empties the table.
        if (!DBStore::Instance().Run("DELETE FROM device_ip", {})) return false;
        for (const tagDeviceIP& r : records)
        {
            // seq is left out, so SQLite numbers the rows upward from 1 in the emptied table.
            // Three records get 1, 2 and 3, and ORDER BY seq gives back the vector's order.
            if (!DBStore::Instance().Run(
                    "INSERT INTO device_ip (kind, server, server2, port1, port2, port3, port4, user_name, password)"
                    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                    {r.nKind, r.strServer, r.strServer2, r.nPort1, r.nPort2, r.nPort3, r.nPort4, r.strUser,
                     DBValue::MakeBlob(ProtectSecret(r.strPassword))}))
                return false;
        }
        return true;
    });
}

bool CDBQuillon::GetHKOldLTDevID(std::vector<std::string>& out)
{
    std::vector<std::string> ids;
    bool ok = DBStore::Instance().Run("SELECT code FROM hk_old_dev ORDER BY seq", {},
                                      [&](sqlite3_stmt* st) { ids.push_back(ColumnText(st, 0)); });
    out = ids;
    return ok;
}

void CDBQuillon::SetHKOldLTDevID(const std::vector<std::string>& ids)
{
    DBStore::Instance().Transaction([&] {
        if (!DBStore::Instance().Run("DELETE FROM hk_old_dev", {})) return false;
        for (const std::string& id : ids)
            if (!DBStore::Instance().Run("INSERT INTO hk_old_dev (code) VALUES (?1)", {id})) return false;
        return true;
    });
}

bool CDBQuillon::LoadUserSet(CUserSetMap& map)
{
    std::vector<tagUserSet> records;
    bool ok = DBStore::Instance().Run("SELECT id, nvalue, svalue FROM user_set ORDER BY id", {}, [&](sqlite3_stmt* st) {
        tagUserSet r;
        // The zeroing supplies the terminator, since wcsncpy adds none to a text that fills its
        // limit: 150 characters fill indexes 0 to 98, and index 99 stays 0.
        memset(&r, 0, sizeof r);
        r.Id = (int)ColumnInt(st, 0);
        r.nValue = (int)ColumnInt(st, 1);
        std::wstring text = Utf8ToWide(ColumnText(st, 2));
        wcsncpy(r.szValue, text.c_str(), 99);
        records.push_back(r);
    });
    for (const tagUserSet& r : records) map.Insert(r.Id, r, nullptr);
    return ok;
}

bool CDBQuillon::SaveUserSet(CUserSetMap& map)
{
    std::vector<tagUserSet> records;
    // Entries are copied under the map's lock and written after its release, so users of the map
    // do not wait for the disk.
    map.AcquireCS();
    for (auto& entry : map.m_mapData) records.push_back(entry.second);
    map.ReleaseCS();
    // No delete comes first, unlike in the list setters, so saved ids that are absent from the map
    // stay in the table.
    return DBStore::Instance().Transaction([&] {
        for (const tagUserSet& r : records)
        {
            std::wstring text(r.szValue, wcsnlen(r.szValue, 100));   // bounded even without a terminator
            if (!DBStore::Instance().Run("INSERT OR REPLACE INTO user_set (id, nvalue, svalue) VALUES (?1, ?2, ?3)",
                                         {r.Id, r.nValue, WideToUtf8(text)}))
                return false;
        }
        return true;
    });
}

// ---------------------------------------------------------------- video secrets

namespace {

struct SecretDefault
{
    const char* name;
    const char* value;
};

// The values the video platforms were set up with; an installation changes
// them in the database.
const SecretDefault kSecretDefaults[] = {
    {"HikPassword", "907514"},
    {"DahuaPassword", "907514"},
    {"Hik8590Password", "Lumen#7381"},
    {"HikOldUnitPassword", "80631"},
};

// Stored in user_value under this prefix, protected for the Windows user.
const char kSecretPrefix[] = "VideoSecret.";

}  // namespace

// A stored row wins over the default even when it decrypts to an empty text, so storing an empty
// value switches the default off. The defaults are searched only when no row was found.
std::string CDBQuillon::GetVideoSecret(const char* name)
{
    if (!name)
        return std::string();
    std::string blob;
    bool found = false;
    DBStore::Instance().Run("SELECT value FROM user_value WHERE name = ?1",
                            {std::string(kSecretPrefix) + name}, [&](sqlite3_stmt* st) {
                                blob = ColumnBlob(st, 0);
                                found = true;
                            });
    if (found)
        return UnprotectSecret(blob);
    for (const SecretDefault& d : kSecretDefaults) {
        if (strcmp(d.name, name) == 0)
            return d.value;
    }
    return std::string();
}

void CDBQuillon::SetVideoSecret(const char* name, const std::string& value)
{
    if (!name)
        return;
    // The value column is declared TEXT, but SQLite does not convert a blob bound to it, so the
    // protected bytes come back unchanged. "DahuaPassword" is kept under
    // "VideoSecret.DahuaPassword".
    DBStore::Instance().Run(kSetUserValue, {std::string(kSecretPrefix) + name,
                                            DBValue::MakeBlob(ProtectSecret(value))});
}
