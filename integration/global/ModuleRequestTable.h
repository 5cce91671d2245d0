// CModuleRequestTable: the requests (message 0xA803, a ModuleRequest block of
// shell/include/ModuleInterface.h) that modules of this process posted or sent
// to the main window. Any process may post that message with any number as
// lParam: the main window reads and frees a block only when it takes it from
// this table, with the wParam it was posted with, so a number another process
// posts is never read as an address, and each block is handled once.
//
// The shell and every plug-in load this library once per process, so they
// share the table; senders use PostModuleRequest and SendModuleRequest
// (shell/include/ModuleRequestPost.h). One critical section guards it;
// nothing else runs under it.
#pragma once
#include <windows.h>

#include "IntegrationDef.h"

class INTEGRATION_API CModuleRequestTable
{
public:
    // The sender, before it posts or sends the block. False when the table is
    // full: the block is then not to be posted (the sender still owns it).
    static bool Add(const void* request, WPARAM code);
    // The main window, when the message arrives: true (and the entry gone)
    // when the block was added with this code and nobody took it since.
    static bool Take(const void* request, WPARAM code);
    // The sender, when its post failed or its send timed out: true when the
    // main window had not taken the block, which is then the sender's again.
    static bool Withdraw(const void* request);

    // Blocks added and not yet taken or withdrawn.
    static size_t Count();

    // Beyond this many blocks in flight Add refuses: a window that stopped
    // taking them does not make the table grow without end.
    static const size_t kMaxEntries = 4096;
};
