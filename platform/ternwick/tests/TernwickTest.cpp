// The local database: the file made on first start, values kept across a
// restart, texts that look like SQL stored as they are, secrets not kept in
// the clear, and a file of a newer version refused.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <sqlite3.h>

#include <string>

#include "DBManage.h"
#include "DBQuillon.h"
#include "TestSupport.h"

namespace {

// Supplies a folder for the database and closes the store after each test. The library's instances
// live as long as the process, so without the close in TearDown one test's records would show up
// in the next.
class TernwickDb : public ::testing::Test
{
protected:
    void TearDown() override { CDBManage::m_pInstance->CloseDBFile(); }
    testsupport::TempDir tmp;
    std::wstring Folder() { return tmp.path() + L"\\DB"; }
};

// Clearing the record first keeps szValue terminated even when the text has 99 characters or more.
tagUserSet UserSet(int id, int value, const wchar_t* text)
{
    tagUserSet s;
    memset(&s, 0, sizeof s);
    s.Id = id;
    s.nValue = value;
    wcsncpy(s.szValue, text, 99);
    return s;
}

}  // namespace

TEST_F(TernwickDb, CreatedOnFirstStartAndKeptAcrossRestarts)
{
    CDBManage* db = CDBManage::m_pInstance;
    CDBQuillon* q = CDBQuillon::m_pInstance;
    // The folder has to be absent at this point, or the test would not show that InitDBFile
    // creates it.
    ASSERT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(Folder().c_str()));
    ASSERT_EQ(1, db->InitDBFile(Folder().c_str(), -1));
    EXPECT_EQ(Folder() + L"\\Ternwick.db", db->GetDBFilePath());
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(db->GetDBFilePath().c_str()));
    EXPECT_EQ(1, q->InitUserDBFile());
    // A new file: no home page, the default versions, no update server.
    EXPECT_EQ(L"", db->GetSysHomePage());
    EXPECT_EQ(3, db->GetSysLogVersion());
    EXPECT_EQ(1, db->GetSysVersion());
    // Preset values make it visible that a failed read leaves both arguments alone.
    std::string host = "default.host";
    int port = 9055;
    EXPECT_FALSE(q->GetUpdateServerIP(host, port));
    EXPECT_EQ("default.host", host);
    EXPECT_EQ(9055, port);
    EXPECT_EQ("", q->GetPositionWCFUrl());

    // Texts that would change a statement built by splicing are plain values here.
    const wchar_t* home = L"http://127.0.0.1/主页?a='1';DROP TABLE sys_value;--";
    EXPECT_TRUE(db->SetSysHomePage(home));
    EXPECT_TRUE(q->SetUpdateServerIP("up'date\".host", 9100));
    EXPECT_TRUE(q->SetPositionWCFUrl("http://127.0.0.1:8080/Pos.svc'); --"));
    // Four different ports and two different servers reveal swapped columns: nPort4 has to come
    // back as 9003, strServer2 as 10.0.0.2.
    tagDeviceIP dev = {2, "10.0.0.1", "10.0.0.2", 9000, 9001, 9002, 9003, "admin", "Vid30-pass'word"};
    q->SetDeviceIP({dev});
    q->SetHKOldLTDevID({"HK-1", "HK'2"});
    CUserSetMap sets;
    sets.Insert(1, UserSet(1, 12, L""), nullptr);
    // Sends a negative number, non-ASCII text, backslashes and quotes through UTF-8 and back.
    sets.Insert(101, UserSet(101, -1, L"C:\\快照\\'x'"), nullptr);
    EXPECT_TRUE(q->SaveUserSet(sets));

    // Restart: close and open the same folder again.
    db->CloseDBFile();
    EXPECT_EQ(L"", db->GetDBFilePath());
    EXPECT_EQ(L"", db->GetSysHomePage()) << "closed: a fresh in-memory database";
    // The added backslash must lead to the same file, as OpenFile cuts trailing separators.
    ASSERT_EQ(1, db->InitDBFile((Folder() + L"\\").c_str(), -1));
    EXPECT_EQ(1, q->InitUserDBFile());
    EXPECT_EQ(home, db->GetSysHomePage());
    EXPECT_TRUE(q->GetUpdateServerIP(host, port));
    EXPECT_EQ("up'date\".host", host);
    EXPECT_EQ(9100, port);
    EXPECT_EQ("http://127.0.0.1:8080/Pos.svc'); --", q->GetPositionWCFUrl());
    std::vector<tagDeviceIP> devices;
    ASSERT_TRUE(q->GetDeviceIP(devices));
    ASSERT_EQ(1u, devices.size());
    EXPECT_EQ(2, devices[0].nKind);
    EXPECT_EQ("10.0.0.2", devices[0].strServer2);
    EXPECT_EQ(9003, devices[0].nPort4);
    EXPECT_EQ("admin", devices[0].strUser);
    EXPECT_EQ("Vid30-pass'word", devices[0].strPassword);
    std::vector<std::string> ids;
    ASSERT_TRUE(q->GetHKOldLTDevID(ids));
    EXPECT_EQ(std::vector<std::string>({"HK-1", "HK'2"}), ids);
    CUserSetMap loaded;
    loaded.Insert(1, UserSet(1, 99, L"kept"), nullptr);   // an id already in the map keeps its value
    ASSERT_TRUE(q->LoadUserSet(loaded));
    // Two entries: the preset 1, whose saved value 12 is ignored, and 101 from the file.
    EXPECT_EQ(2, loaded.Size());
    EXPECT_EQ(99, loaded.Find(1)->nValue);
    EXPECT_STREQ(L"C:\\快照\\'x'", loaded.Find(101)->szValue);
    EXPECT_EQ(-1, loaded.Find(101)->nValue);

    // The video password is not in the file in the clear.
    db->CloseDBFile();
    std::string bytes;
    ASSERT_TRUE(testsupport::ReadFileBytes(Folder() + L"\\Ternwick.db", &bytes));
    // The server address is stored as plain text, so finding it proves the right bytes are being
    // searched. Without this, the password check below would also pass on an empty file.
    EXPECT_NE(std::string::npos, bytes.find("10.0.0.2"));
    EXPECT_EQ(std::string::npos, bytes.find("Vid30-pass'word"));
}

// InitDBFile is not called, so the first Run opens the in-memory database.
TEST_F(TernwickDb, WithoutAFileRecordsLiveInMemory)
{
    CDBQuillon* q = CDBQuillon::m_pInstance;
    tagDeviceIP dev = {3, "s", "s2", 1, 2, 3, 4, "u", "p"};
    // Both equal records must be kept, as seq is the table's only key.
    q->SetDeviceIP({dev, dev});
    std::vector<tagDeviceIP> out;
    EXPECT_TRUE(q->GetDeviceIP(out));
    EXPECT_EQ(2u, out.size());
    // An empty list clears the table, and the next read must also remove the two old entries from
    // out.
    q->SetDeviceIP({});
    EXPECT_TRUE(q->GetDeviceIP(out));
    EXPECT_TRUE(out.empty());
}

TEST_F(TernwickDb, NewerFilesAndBadFoldersRefused)
{
    CDBManage* db = CDBManage::m_pInstance;
    EXPECT_EQ(0, db->InitDBFile(nullptr, -1));
    EXPECT_EQ(0, db->InitDBFile(L"", -1));
    // Asks for version 2 from a library at version 1. OpenFile makes the folder before the version
    // check, so the folder exists afterwards despite the refusal.
    EXPECT_EQ(0, db->InitDBFile(Folder().c_str(), CDBManage::SCHEMA_VERSION + 1));
    // A file written by a newer library.
    CreateDirectoryW(Folder().c_str(), nullptr);
    std::wstring path = Folder() + L"\\Ternwick.db";
    // A length of -1 counts the terminator too, so utf8 carries one extra zero byte at its end;
    // sqlite3_open stops there and does not notice it.
    int n = WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, &utf8[0], n, nullptr, nullptr);
    sqlite3* raw = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(utf8.c_str(), &raw));
    // The stamp alone is enough, without any tables, because CreateSchema compares the version
    // before it looks at anything else.
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(raw, "PRAGMA user_version = 9", nullptr, nullptr, nullptr));
    sqlite3_close(raw);
    EXPECT_EQ(0, db->InitDBFile(Folder().c_str(), -1));
    // A refused file must not become the open one, so the path stays empty.
    EXPECT_EQ(L"", db->GetDBFilePath());
}

TEST_F(TernwickDb, VideoPasswordsHaveShippedDefaultsAndAreKeptProtected)
{
    CDBManage* db = CDBManage::m_pInstance;
    CDBQuillon* q = CDBQuillon::m_pInstance;
    ASSERT_EQ(1, db->InitDBFile(Folder().c_str(), -1));
    const char* names[] = {"HikPassword", "DahuaPassword", "Hik8590Password", "HikOldUnitPassword"};
    // Nothing is stored in the new file yet, so these values come from the built-in table.
    // Checking only that they are not empty lets the defaults change without breaking the test.
    for (const char* name : names)
        EXPECT_FALSE(q->GetVideoSecret(name).empty()) << name;
    EXPECT_EQ("", q->GetVideoSecret("Unknown"));
    EXPECT_EQ("", q->GetVideoSecret(nullptr));
    q->SetVideoSecret("DahuaPassword", "Dh-secret'7");
    EXPECT_EQ("Dh-secret'7", q->GetVideoSecret("DahuaPassword"));
    db->CloseDBFile();
    ASSERT_EQ(1, db->InitDBFile(Folder().c_str(), -1));
    // The file was closed and reopened, so this value must come from the disk and be decrypted
    // again for the same Windows user.
    EXPECT_EQ("Dh-secret'7", q->GetVideoSecret("DahuaPassword"));
    db->CloseDBFile();
    std::string bytes;
    ASSERT_TRUE(testsupport::ReadFileBytes(Folder() + L"\\Ternwick.db", &bytes));
    EXPECT_EQ(std::string::npos, bytes.find("Dh-secret'7"));
}
