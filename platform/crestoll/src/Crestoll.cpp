// Stand-in for the intranet login library. It asks no service: the answers
// come from the ini file that CRESTOLL_CONFIG names, so that tests can make
// it accept, refuse or fail. Without that file every check is refused.
//
//   [CheckUser]  Result=1|-1|<other>  MainAccount=..  MainPassword=..
//                Menus=<id>:<parent>:<level>:<right code>:<name>;...
//                Options=<id>:<option code>;...
//   [SetMainAccount]  Result=1|<other>
//
// Nothing here writes a password anywhere.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "Crestoll.h"

namespace {

std::string ConfigPath()
{
    char buffer[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("CRESTOLL_CONFIG", buffer, sizeof buffer);
    // The call returns 0 when the variable is unset and the size it needs when the buffer is too
    // short. Both give an empty path, which the two exported functions take as no configuration.
    if (n == 0 || n >= sizeof buffer) return std::string();
    return std::string(buffer, n);
}

std::string Read(const std::string& path, const char* section, const char* key)
{
    char buffer[4096];
    // With the empty default, a missing file, section or key reads like an empty value. A longer
    // value arrives cut to 4095 characters.
    GetPrivateProfileStringA(section, key, "", buffer, sizeof buffer, path.c_str());
    return buffer;
}

int ReadResult(const std::string& path, const char* section, int fallback)
{
    std::string v = Read(path, section, "Result");
    // The fallback applies to an empty value only. Text that is not a number becomes 0 through
    // atoi, which means neither accepted nor wrong password.
    return v.empty() ? fallback : atoi(v.c_str());
}

void CopyField(char* field, size_t size, const std::string& text)
{
    // Clearing the whole field first supplies the terminator: at most size - 1 bytes are copied,
    // so a 60-character account in a 50-byte field keeps its first 49.
    memset(field, 0, size);
    memcpy(field, text.data(), text.size() < size ? text.size() : size - 1);
}

// Splits "a;b;c" and each part on ':'.
template <class F>
void ForEachPart(const std::string& list, F&& f)
{
    size_t start = 0;
    while (start < list.size())
    {
        size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        std::string part = list.substr(start, end - start);
        if (!part.empty()) f(part);
        // When no ';' is left, end equals the list's size, so this steps past it and ends the
        // loop.
        start = end + 1;
    }
}

std::string Field(const std::string& part, int index)
{
    size_t start = 0;
    for (int i = 0; i < index; ++i)
    {
        start = part.find(':', start);
        // A part with too few fields yields empty text, which the callers turn into 0 or an empty
        // field.
        if (start == std::string::npos) return std::string();
        ++start;
    }
    // The last field (a name) may itself hold ':'.
    size_t end = index == 4 ? std::string::npos : part.find(':', start);
    return part.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

extern "C" int CrestollCheckUser(const char* serviceAddr, tagCheckUserResult* record)
{
    if (!serviceAddr || !record) return 0;
    const std::string path = ConfigPath();
    if (path.empty()) return CRESTOLL_WRONG_PASSWORD;
    const int result = ReadResult(path, "CheckUser", CRESTOLL_WRONG_PASSWORD);
    // Only an accepted check touches the record; after any other result it is as the caller passed
    // it.
    if (result != CRESTOLL_ACCEPTED) return result;

    CopyField(record->szMainAccount, sizeof record->szMainAccount, Read(path, "CheckUser", "MainAccount"));
    CopyField(record->szMainPassword, sizeof record->szMainPassword, Read(path, "CheckUser", "MainPassword"));
    ForEachPart(Read(path, "CheckUser", "Menus"), [&](const std::string& part) {
        tagMenuRight m;
        // The ini carries no URLs, main-menu byte or level flag, so these stay zero in the
        // appended record.
        memset(&m, 0, sizeof m);
        m.nMenuID = atoi(Field(part, 0).c_str());
        m.nParentID = atoi(Field(part, 1).c_str());
        m.nLevel = atoi(Field(part, 2).c_str());
        CopyField(m.szRightCode, sizeof m.szRightCode, Field(part, 3));
        CopyField(m.szName, sizeof m.szName, Field(part, 4));
        record->vecMenu.push_back(m);
    });
    ForEachPart(Read(path, "CheckUser", "Options"), [&](const std::string& part) {
        tagMenuOpt o;
        memset(&o, 0, sizeof o);
        o.nMenuID = atoi(Field(part, 0).c_str());
        CopyField(o.szOptCode, sizeof o.szOptCode, Field(part, 1));
        record->vecOpt.push_back(o);
    });
    return CRESTOLL_ACCEPTED;
}

// The Result key alone decides: the strings are only tested for null, and a missing value gives 0.
extern "C" int CrestollSetMainAccount(const char* serviceAddr, const char* mainAccount, const char* mainPassword)
{
    if (!serviceAddr || !mainAccount || !mainPassword) return 0;
    const std::string path = ConfigPath();
    if (path.empty()) return 0;
    return ReadResult(path, "SetMainAccount", 0);
}
