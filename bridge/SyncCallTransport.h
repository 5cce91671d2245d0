// The synchronous page call between a render process and the shell: the
// render process writes the call into a shared block named by the call's id,
// sends WM_WEB_CALLBACK_JSFUNC_RET to the module window and waits; the module
// window answers into the result file ExData\<id> beside the executable,
// which the render process reads and deletes once the message has returned.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <string>

#include "ScrubText.h"

// Messages of the render process to the module window (wParam: the call's id).
const UINT WM_WEB_HANDLE_JS_CALLBACK = 0x500;   // asynchronous form; the window does nothing with it
const UINT WM_WEB_RESERVED_501 = 0x501;        // answered with 0, nothing else
const UINT WM_WEB_CALLBACK_JSFUNC_RET = 0x502;  // sent and waited for

const char kResultFolder[] = "ExData";
// The render side reads the result file in chunks of at most this many bytes.
const DWORD kResultChunkBytes = 8192;
const DWORD kResultBufferBytes = 9000;

// A call's id: a fresh random positive 31-bit number for every call, so no
// other process can name (and make ahead) the block or the result file of a
// call to come; it stays a 32-bit integer that fits wParam and is formatted
// with "%d". False when the system's random source fails.
bool NewSyncCallId(int* id);

// "%d" of the id: the block's name (without the "Local\" prefix).
std::string SyncCallBlockName(int id);
// Executable folder + "ExData".
std::wstring ResultFolderPath();
// Executable folder + "ExData" + "\" + "%d" of the id.
std::wstring ResultFilePath(int id);
// Creates (or empties) the result file and writes the answer's bytes.
bool WriteResultFile(int id, const std::string& answer);
// Reads the result file in chunks, each taken as text up to its first zero
// byte; false when the file cannot be opened. The file is left in place.
bool ReadResultFile(int id, std::string* answer);
