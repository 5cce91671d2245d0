/*
 * Draws the ids of synchronous calls, derives a block name and a result file path from an id, and
 * writes and reads that file. Both sides rebuild the path from the id and the folder of their own
 * executable, so they must run from the same folder. The ExData folder has to exist before a
 * write, and removing the file is left to the caller. No lock guards the file: the read must start
 * after the write has ended.
 */
#include "SyncCallTransport.h"

#include <ntsecapi.h>

#include <cstdio>
#include <cstring>

namespace {

const size_t kPathChars = 500;
const size_t kIdTextBytes = 200;

std::wstring ExeFolder()
{
    // A path that does not fit comes back cut with n equal to MAX_PATH, so that counts as failure
    // just like 0. The last backslash is kept, which lets callers append a name directly.
    wchar_t path[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return std::wstring();
    wchar_t* slash = wcsrchr(path, L'\\');
    if (slash) slash[1] = L'\0';
    return path;
}

}  // namespace

bool NewSyncCallId(int* id)
{
    unsigned value = 0;
    do {
        if (!RtlGenRandom(&value, sizeof value)) return false;
        // Clearing the top bit keeps the int positive; 0x80000000 becomes 0 and is drawn again.
        value &= 0x7FFFFFFFu;
    } while (value == 0);
    *id = (int)value;
    return true;
}

std::string SyncCallBlockName(int id)
{
    char text[kIdTextBytes];
    _snprintf(text, sizeof text, "%d", id);
    // _snprintf writes no terminator when the text fills the buffer.
    text[sizeof text - 1] = '\0';
    return text;
}

std::wstring ResultFolderPath()
{
    wchar_t path[kPathChars];
    _snwprintf(path, kPathChars, L"%s%s", ExeFolder().c_str(), L"ExData");
    path[kPathChars - 1] = L'\0';
    return path;
}

std::wstring ResultFilePath(int id)
{
    wchar_t path[kPathChars];
    _snwprintf(path, kPathChars, L"%s%s\\%d", ExeFolder().c_str(), L"ExData", id);
    path[kPathChars - 1] = L'\0';
    return path;
}

bool WriteResultFile(int id, const std::string& answer)
{
    // CREATE_ALWAYS empties an existing file, so a shorter answer keeps no tail of a longer one.
    HANDLE file = CreateFileW(ResultFilePath(id).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    size_t done = 0;
    bool ok = true;
    while (done < answer.size()) {
        DWORD written = 0;
        // At most 1 MiB a turn, so the cast to DWORD cannot cut a large size_t.
        DWORD want = (DWORD)(answer.size() - done > 0x100000 ? 0x100000 : answer.size() - done);
        if (!WriteFile(file, answer.data() + done, want, &written, nullptr) || written == 0) {
            ok = false;
            break;
        }
        done += written;
    }
    CloseHandle(file);
    return ok;
}

bool ReadResultFile(int id, std::string* answer)
{
    answer->clear();
    HANDLE file = CreateFileW(ResultFilePath(id).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    // Taken once: bytes appended later are not read. A failed size query reads as an empty answer
    // and still returns true.
    DWORD size = GetFileSize(file, nullptr);
    if (size == INVALID_FILE_SIZE) size = 0;
    char buffer[kResultBufferBytes];
    DWORD total = 0;
    while (total < size) {
        memset(buffer, 0, sizeof buffer);
        DWORD got = 0;
        DWORD want = size - total < kResultChunkBytes ? size - total : kResultChunkBytes;
        // a file that shrank under us ends the read instead of looping
        if (!ReadFile(file, buffer, want, &got, nullptr) || got == 0) break;
        total += got;
        // A zero byte drops only the rest of its own chunk; total has already counted the whole
        // chunk, so the next one is still appended.
        answer->append(buffer, strnlen(buffer, got));
    }
    // Wipes the last chunk from the stack; a plain memset before return could be optimised away.
    SecureZeroMemory(buffer, sizeof buffer);
    CloseHandle(file);
    return true;
}
