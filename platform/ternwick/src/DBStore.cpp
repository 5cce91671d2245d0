/*
 * Owns the single SQLite connection and runs its statements under one recursive mutex. OpenFile
 * and EnsureOpen both pass a new connection through CreateSchema before it becomes m_db, so Run
 * finds the tables in place. Run opens the in-memory database on demand, and Transaction puts a
 * group of Run calls between BEGIN and COMMIT on that same connection. The helpers at the end
 * convert columns, text encodings and protected secrets to and from standard strings.
 */
#include "DBStore.h"

#include <windows.h>
#include <wincrypt.h>

#include <sqlite3.h>

#include "DBManage.h"

namespace ternwick {

namespace {

void Debug(const char* what, sqlite3* db)
{
    std::string line = std::string("Ternwick: ") + what + ": " + (db ? sqlite3_errmsg(db) : "no database") + "\n";
    OutputDebugStringA(line.c_str());
}

// Version 1 of the file. Statement texts only; no value is ever spliced in.
const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS sys_value (name TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS user_value (name TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS device_ip (seq INTEGER PRIMARY KEY, kind INTEGER NOT NULL,"
    " server TEXT NOT NULL, server2 TEXT NOT NULL, port1 INTEGER NOT NULL, port2 INTEGER NOT NULL,"
    " port3 INTEGER NOT NULL, port4 INTEGER NOT NULL, user_name TEXT NOT NULL, password BLOB);"
    "CREATE TABLE IF NOT EXISTS hk_old_dev (seq INTEGER PRIMARY KEY, code TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS user_set (id INTEGER PRIMARY KEY, nvalue INTEGER NOT NULL, svalue TEXT NOT NULL);";

}  // namespace

DBStore& DBStore::Instance()
{
    static DBStore store;
    return store;
}

// Checks the version before changing anything, then makes tables and defaults in one transaction.
// It runs at each open: IF NOT EXISTS and OR IGNORE leave the tables and values of an existing
// file alone.
bool DBStore::CreateSchema(sqlite3* db, int schemaVersion)
{
    // Lets a statement wait up to five seconds for another connection's lock before it fails as
    // busy.
    sqlite3_busy_timeout(db, 5000);
    int current = 0;
    sqlite3_stmt* st = nullptr;
    // A new database reports user_version 0, which passes the check below; it is stamped 1 at the
    // end.
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        current = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    int wanted = schemaVersion < 0 ? (int)CDBManage::SCHEMA_VERSION : schemaVersion;
    // With SCHEMA_VERSION 1, a file stamped 9 is refused, and so is a caller asking for 2. A
    // request of -1 has become 1 by now and passes.
    if (current > CDBManage::SCHEMA_VERSION || wanted > CDBManage::SCHEMA_VERSION)
    {
        Debug("file of a newer version refused", nullptr);
        return false;
    }
    if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    bool ok = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK;
    // Defaults of a new file; existing values stay.
    const char* defaults = "INSERT OR IGNORE INTO sys_value (name, value) VALUES (?1, ?2)";
    const std::pair<const char*, int> values[] = {{"SysVersion", CDBManage::DEFAULT_SYS_VERSION},
                                                  {"SysLogVersion", CDBManage::DEFAULT_SYS_LOG_VERSION}};
    for (const auto& v : values)
    {
        if (!ok) break;
        ok = sqlite3_prepare_v2(db, defaults, -1, &st, nullptr) == SQLITE_OK;
        if (ok)
        {
            std::string text = std::to_string(v.second);
            sqlite3_bind_text(st, 1, v.first, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, text.c_str(), -1, SQLITE_TRANSIENT);
            ok = sqlite3_step(st) == SQLITE_DONE;
        }
        sqlite3_finalize(st);
    }
    // The version stamp is part of the transaction, so a rollback takes it back together with the
    // tables.
    if (ok) ok = sqlite3_exec(db, "PRAGMA user_version = 1", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok) Debug("schema", db);
    sqlite3_exec(db, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
    return ok;
}

bool DBStore::OpenFile(const std::wstring& folder, int schemaVersion)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (folder.empty()) return false;
    std::wstring dir = folder;
    while (!dir.empty() && (dir.back() == L'\\' || dir.back() == L'/')) dir.pop_back();
    // Trailing separators are gone here, so "DB" and "DB\" give the same path. A folder made of
    // separators alone has become empty and is refused.
    if (dir.empty()) return false;
    // Makes the last level only, so the parent folder must exist. The result can be ignored, as
    // the open below fails when the folder is missing.
    CreateDirectoryW(dir.c_str(), nullptr);   // exists already on every later start
    std::wstring path = dir + L"\\Ternwick.db";
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(WideToUtf8(path).c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
    {
        Debug("open", db);
        // SQLite usually hands back a handle even when opening fails, and that handle must be
        // closed as well.
        sqlite3_close(db);
        return false;
    }
    if (!CreateSchema(db, schemaVersion))
    {
        sqlite3_close(db);
        return false;
    }
    // The old connection goes only once the new one is ready, so a failed open changes neither
    // m_db nor m_path. Records of an in-memory database are dropped here, not copied to the file.
    if (m_db) sqlite3_close(m_db);
    m_db = db;
    m_path = path;
    return true;
}

void DBStore::Close()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (m_db) sqlite3_close(m_db);
    m_db = nullptr;
    m_path.clear();
}

std::wstring DBStore::FilePath()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_path;
}

// Expects the caller to hold m_lock. m_path stays empty, which is how FilePath shows that no file
// is open.
bool DBStore::EnsureOpen()
{
    if (m_db) return true;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK ||
        !CreateSchema(db, -1))
    {
        sqlite3_close(db);
        return false;
    }
    m_db = db;
    return true;
}

bool DBStore::Run(const char* sql, const std::vector<DBValue>& values, const RowFn& onRow)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!EnsureOpen()) return false;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr) != SQLITE_OK)
    {
        Debug("prepare", m_db);
        return false;
    }
    // SQLite numbers parameters from 1, so values[0] fills ?1.
    int index = 1;
    for (const DBValue& v : values)
    {
        switch (v.kind)
        {
        case DBValue::Int: sqlite3_bind_int64(st, index, v.i); break;
        case DBValue::Text: sqlite3_bind_text(st, index, v.s.data(), (int)v.s.size(), SQLITE_TRANSIENT); break;
        case DBValue::Blob: sqlite3_bind_blob(st, index, v.s.data(), (int)v.s.size(), SQLITE_TRANSIENT); break;
        case DBValue::Null: sqlite3_bind_null(st, index); break;
        }
        ++index;
    }
    int rc;
    // onRow runs with the lock held and must not step or finalize st. Column pointers it obtains
    // end with the next step, so it has to copy what it keeps.
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        if (onRow) onRow(st);
    bool ok = rc == SQLITE_DONE;
    if (!ok) Debug("step", m_db);
    sqlite3_finalize(st);
    return ok;
}

// Holds the mutex from BEGIN to COMMIT, so no other thread's Run can slip into the transaction on
// the shared connection. The Run calls inside fn lock it again, which is why the mutex is
// recursive. Transactions do not nest: SQLite refuses a second BEGIN, and the inner call returns
// false without running its fn.
bool DBStore::Transaction(const std::function<bool()>& fn)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!Run("BEGIN", {})) return false;
    if (fn() && Run("COMMIT", {})) return true;
    // Reached after a failed COMMIT too, so the connection is not left inside an open transaction.
    Run("ROLLBACK", {});
    return false;
}

std::string ColumnText(sqlite3_stmt* st, int col)
{
    // The text is fetched before its length, because this call may convert the value and so change
    // the byte count.
    const unsigned char* p = sqlite3_column_text(st, col);
    return p ? std::string((const char*)p, (size_t)sqlite3_column_bytes(st, col)) : std::string();
}

long long ColumnInt(sqlite3_stmt* st, int col) { return sqlite3_column_int64(st, col); }

std::string ColumnBlob(sqlite3_stmt* st, int col)
{
    const void* p = sqlite3_column_blob(st, col);
    return p ? std::string((const char*)p, (size_t)sqlite3_column_bytes(st, col)) : std::string();
}

std::string WideToUtf8(const std::wstring& text)
{
    if (text.empty()) return std::string();
    // The first call measures, the second fills. The length is passed explicitly, so no terminator
    // is counted: the two characters of L"主页" give 6 bytes.
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0, nullptr, nullptr);
    std::string out((size_t)(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), &out[0], n, nullptr, nullptr);
    return out;
}

std::wstring Utf8ToWide(const std::string& text)
{
    if (text.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0);
    std::wstring out((size_t)(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), &out[0], n);
    return out;
}

std::string ProtectSecret(const std::string& plain)
{
    if (plain.empty()) return std::string();
    DATA_BLOB in = {(DWORD)plain.size(), (BYTE*)plain.data()};
    DATA_BLOB out = {0, nullptr};
    if (!CryptProtectData(&in, L"Ternwick", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::string();   // never fall back to the clear text
    // DPAPI allocates the output buffer and the caller must release it with LocalFree, hence the
    // copy first.
    std::string blob((const char*)out.pbData, out.cbData);
    LocalFree(out.pbData);
    return blob;
}

std::string UnprotectSecret(const std::string& blob)
{
    if (blob.empty()) return std::string();
    DATA_BLOB in = {(DWORD)blob.size(), (BYTE*)blob.data()};
    DATA_BLOB out = {0, nullptr};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::string();
    std::string plain((const char*)out.pbData, out.cbData);
    // This buffer holds the clear text, so it is wiped before the memory is given back.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return plain;
}

}  // namespace ternwick
