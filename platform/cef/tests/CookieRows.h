// The cookie store's database as another program reads it, while the browser
// keeps it open: its rows, and a reader that holds the file a while.
#pragma once

#include "include/cef_base.h"

#include <sqlite3.h>

#include <string>

namespace cookierows {

// One line a row, "domain\tpath\tname\tvalue"; empty when there is no store.
inline std::string Rows(const std::wstring& path)
{
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2(CefString(path).ToString().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT domain, path, name, value FROM cookies", -1, &st, nullptr) == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW) {
                for (int i = 0; i < 4; ++i) {
                    const unsigned char* p = sqlite3_column_text(st, i);
                    out += p ? std::string((const char*)p, (size_t)sqlite3_column_bytes(st, i)) : std::string();
                    out += i < 3 ? "\t" : "\n";
                }
            }
        }
        sqlite3_finalize(st);
    }
    sqlite3_close_v2(db);
    return out;
}

// A program reading the store: while it reads, no write can replace what it reads.
class Reader
{
public:
    explicit Reader(const std::wstring& path)
    {
        if (sqlite3_open_v2(CefString(path).ToString().c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            return;
        sqlite3_busy_timeout(db_, 5000);
        reading_ = sqlite3_exec(db_, "BEGIN; SELECT count(*) FROM cookies;", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~Reader() { Close(); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    bool reading() const { return reading_; }
    void Close()
    {
        if (reading_) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        reading_ = false;
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }

private:
    sqlite3* db_ = nullptr;
    bool reading_ = false;
};

}  // namespace cookierows
