// The one SQLite connection behind CDBManage and CDBQuillon, and small helpers
// that run prepared statements. Every value reaches SQL through a bound
// parameter; the statement texts are constants of this library.
#pragma once
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace ternwick {

// A bound value: integer, text (UTF-8) or blob.
struct DBValue
{
    enum Kind { Int, Text, Blob, Null } kind;
    long long i;
    std::string s;
    DBValue(int v) : kind(Int), i(v) {}
    DBValue(long long v) : kind(Int), i(v) {}
    DBValue(const std::string& v) : kind(Text), i(0), s(v) {}
    DBValue(const char* v) : kind(v ? Text : Null), i(0), s(v ? v : "") {}
    static DBValue MakeBlob(const std::string& bytes) { DBValue b(bytes); b.kind = Blob; return b; }
};

class DBStore
{
public:
    static DBStore& Instance();

    // Opens the file (creating folder and file); false leaves the previous
    // connection in use.
    bool OpenFile(const std::wstring& folder, int schemaVersion);
    void Close();
    std::wstring FilePath();

    // Runs one statement with the bound values; each result row goes to onRow
    // (may be empty). False on any SQLite error (logged to the debugger).
    typedef std::function<void(sqlite3_stmt*)> RowFn;
    bool Run(const char* sql, const std::vector<DBValue>& values, const RowFn& onRow = RowFn());
    // Runs fn inside one transaction under the store's lock; rolls back when fn returns false.
    bool Transaction(const std::function<bool()>& fn);

    std::recursive_mutex& Lock() { return m_lock; }

private:
    DBStore() : m_db(nullptr) {}
    bool EnsureOpen();                 // the in-memory database when no file is open
    bool CreateSchema(sqlite3* db, int schemaVersion);
    std::recursive_mutex m_lock;
    sqlite3* m_db;
    std::wstring m_path;
};

// Text of a result column ("" for NULL).
std::string ColumnText(sqlite3_stmt* st, int col);
long long ColumnInt(sqlite3_stmt* st, int col);
std::string ColumnBlob(sqlite3_stmt* st, int col);

std::string WideToUtf8(const std::wstring& text);
std::wstring Utf8ToWide(const std::string& text);

// Secrets are kept protected for the Windows user (DPAPI), never in the clear.
std::string ProtectSecret(const std::string& plain);
std::string UnprotectSecret(const std::string& blob);

}  // namespace ternwick
