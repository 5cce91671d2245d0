// The pipe between the browser process and a render process: owner-only, one
// instance, framed messages with a bound on a frame's length.
#include "Internal.h"

#include <bcrypt.h>

namespace cefimpl {

// Carries length-prefixed messages over an overlapped named pipe. One side calls Create and then
// Accept, the other Connect; after that Send and Receive move whole frames through Io. Waits in
// Accept and Io also watch the stop_ event, so Close can end them from another thread without
// closing the pipe handle under them. The handle itself goes in Disconnect or in the destructor.
Channel::~Channel()
{
    Close();
    if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
    if (stop_) CloseHandle(stop_);
}

// Sixteen random bytes become 32 hex digits, so the name cannot be foretold. If the generator
// fails the name is empty, which Create turns into a failure.
std::wstring Channel::NewName()
{
    unsigned char bytes[16];
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, sizeof(bytes), BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return L"";
    std::wstring name = L"\\\\.\\pipe\\cef-render-";
    wchar_t hex[3];
    for (unsigned char c : bytes) {
        swprintf(hex, 3, L"%02x", c);
        name += hex;
    }
    return name;
}

namespace {

// A security descriptor that lets the current user, and nobody else, open
// the pipe (the render processes run as that user).
class OwnerOnlySecurity
{
public:
    // An early return leaves ok_ false, so get() yields null and Create makes no pipe.
    OwnerOnlySecurity()
    {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
        DWORD n = 0;
        // This first call has no buffer and serves only to learn the size n.
        GetTokenInformation(token, TokenUser, nullptr, 0, &n);
        user_.resize(n);
        bool got = n && GetTokenInformation(token, TokenUser, user_.data(), n, &n);
        CloseHandle(token);
        if (!got) return;
        PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
        // ACCESS_ALLOWED_ACE already holds the first four bytes of the SID, so the buffer is
        // slightly larger than the one entry needs.
        acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid));
        PACL acl = reinterpret_cast<PACL>(acl_.data());
        // The descriptor stores pointers to sid and acl, not copies. user_ and acl_ must not be
        // resized after this, and the object must live until the pipe has been created.
        ok_ = InitializeAcl(acl, (DWORD)acl_.size(), ACL_REVISION) &&
              AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sid) &&
              InitializeSecurityDescriptor(&sd_, SECURITY_DESCRIPTOR_REVISION) &&
              SetSecurityDescriptorOwner(&sd_, sid, FALSE) && SetSecurityDescriptorDacl(&sd_, TRUE, acl, FALSE);
        sa_.nLength = sizeof(sa_);
        sa_.lpSecurityDescriptor = &sd_;
        sa_.bInheritHandle = FALSE;
    }
    // A copy's sd_ and sa_ would still point into the buffers of the first object.
    OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
    OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;
    SECURITY_ATTRIBUTES* get() { return ok_ ? &sa_ : nullptr; }
private:
    std::vector<unsigned char> user_;   // TOKEN_USER; the SID the ACE and owner point into
    std::vector<unsigned char> acl_;
    SECURITY_DESCRIPTOR sd_ = {};
    SECURITY_ATTRIBUTES sa_ = {};
    bool ok_ = false;
};

}  // namespace

bool Channel::Create(const std::wstring& name)
{
    // Manual reset: once Close sets the event it stays set, so later waits end at once too.
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (name.empty()) return false;
    OwnerOnlySecurity security;
    if (!security.get()) {
        LogLine("pipe: no owner-only security descriptor (%lu); not created", GetLastError());
        return false;
    }
    // With the first-instance flag the call fails if a pipe of this name already exists, instead
    // of adding an instance to a pipe another process made.
    pipe_ = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                             PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536,
                             65536, 0, security.get());
    return pipe_ != INVALID_HANDLE_VALUE;
}

bool Channel::Accept(DWORD timeoutMs, DWORD clientPid)
{
    // One deadline covers all rounds of the loop, so refused clients cannot prolong the wait.
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        OVERLAPPED ov = {};
        ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        bool ok = false;
        if (ConnectNamedPipe(pipe_, &ov)) {
            ok = true;
        } else {
            DWORD err = GetLastError();
            // The client connected between the creation of the pipe and this call. That counts as
            // success, and there is no pending operation to wait for.
            if (err == ERROR_PIPE_CONNECTED) {
                ok = true;
            } else if (err == ERROR_IO_PENDING) {
                const ULONGLONG now = GetTickCount64();
                HANDLE hs[2] = {ov.hEvent, stop_};
                // Past the deadline the wait is 0, since the unsigned difference would wrap to a
                // huge value.
                DWORD w = WaitForMultipleObjects(2, hs, FALSE, now >= deadline ? 0 : (DWORD)(deadline - now));
                DWORD n = 0;
                if (w == WAIT_OBJECT_0 && GetOverlappedResult(pipe_, &ov, &n, FALSE)) {
                    ok = true;
                } else {
                    CancelIo(pipe_);
                    // Waits for the cancelled operation to finish, because the system may write to
                    // ov, a local of this round, until then.
                    GetOverlappedResult(pipe_, &ov, &n, TRUE);
                }
            }
        }
        CloseHandle(ov.hEvent);
        if (!ok) return false;
        ULONG pid = 0;
        if (GetNamedPipeClientProcessId(pipe_, &pid) && pid == clientPid) return true;
        // Someone else came first: it reads nothing, and the render process
        // that was started may still connect.
        LogLine("pipe: client process %lu refused (the render process is %lu)", pid, clientPid);
        // The pipe has a single instance, so it must be freed of this client before
        // ConnectNamedPipe can take the next one.
        DisconnectNamedPipe(pipe_);
        if (GetTickCount64() >= deadline || WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0) return false;
    }
}

bool Channel::Connect(const std::wstring& name, int attempts)
{
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // A busy pipe is waited for up to 100 ms; after another error, such as a pipe not yet created,
    // it sleeps 50 ms. Twenty attempts at a missing pipe thus take about a second.
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // identification only: the browser process may not act as this process
        pipe_ = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (pipe_ != INVALID_HANDLE_VALUE) return true;
        if (GetLastError() == ERROR_PIPE_BUSY) WaitNamedPipeW(name.c_str(), 100);
        else Sleep(50);
    }
    return false;
}

// Moves exactly n bytes or returns false, looping because a byte pipe may deliver fewer at a time.
// stallMs bounds the wait for each piece, not the whole transfer. After a failure part of a frame
// may already have gone through, so the stream cannot be resumed.
bool Channel::Io(bool write, void* buf, DWORD n, DWORD stallMs)
{
    char* p = (char*)buf;
    while (n > 0) {
        if (pipe_ == INVALID_HANDLE_VALUE || WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0) return false;
        OVERLAPPED ov = {};
        ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        DWORD done = 0;
        BOOL r = write ? WriteFile(pipe_, p, n, &done, &ov) : ReadFile(pipe_, p, n, &done, &ov);
        if (!r) {
            if (GetLastError() != ERROR_IO_PENDING) { CloseHandle(ov.hEvent); return false; }
            HANDLE hs[2] = {ov.hEvent, stop_};
            DWORD w = WaitForMultipleObjects(2, hs, FALSE, stallMs);
            if (w != WAIT_OBJECT_0) {
                CancelIo(pipe_);
                // Both buf and ov must outlive the cancelled operation, so it is waited for before
                // returning.
                GetOverlappedResult(pipe_, &ov, &done, TRUE);
                CloseHandle(ov.hEvent);
                return false;
            }
            if (!GetOverlappedResult(pipe_, &ov, &done, FALSE)) { CloseHandle(ov.hEvent); return false; }
        } else if (!GetOverlappedResult(pipe_, &ov, &done, TRUE)) {
            CloseHandle(ov.hEvent);
            return false;
        }
        CloseHandle(ov.hEvent);
        // Without progress n would never shrink and the loop would not end.
        if (done == 0) return false;
        p += done;
        n -= done;
    }
    return true;
}

bool Channel::Send(const std::string& body, DWORD stallMs)
{
    if (body.size() > kMaxFrameBytes) return false;
    // Held for the whole frame, as Io may write it in several pieces and those of two senders must
    // not mix.
    std::lock_guard<std::mutex> g(sendLock_);
    std::string frame;
    uint32_t n = (uint32_t)body.size();
    frame.resize(4);
    // The length goes out lowest byte first: 300 becomes 2C 01 00 00.
    for (int i = 0; i < 4; ++i) frame[i] = (char)((n >> (8 * i)) & 0xFF);
    frame += body;
    return Io(true, &frame[0], (DWORD)frame.size(), stallMs);
}

bool Channel::Receive(std::string* body)
{
    unsigned char hdr[4];
    if (!Io(false, hdr, 4)) return false;
    uint32_t n = hdr[0] | (hdr[1] << 8) | (hdr[2] << 16) | ((uint32_t)hdr[3] << 24);
    // The length comes from the other process, so it is checked before any memory is reserved for
    // it. The body of a refused frame stays unread, so the next read would not start at a header.
    if (n == 0 || n > kMaxFrameBytes) {
        LogLine("pipe: refused frame of %u bytes", n);
        return false;
    }
    // a process short of memory ends the pipe cleanly, never aborts in here
    try {
        body->resize(n);
    } catch (const std::bad_alloc&) {
        LogLine("pipe: no memory for a frame of %u bytes", n);
        return false;
    }
    return Io(false, &(*body)[0], n);
}

void Channel::Close()
{
    if (stop_) SetEvent(stop_);
}

void Channel::Disconnect()
{
    // Comes before the lock: a Send waiting in Io holds sendLock_, and the stop event makes it
    // give up and release it.
    Close();
    std::lock_guard<std::mutex> g(sendLock_);
    if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
    pipe_ = INVALID_HANDLE_VALUE;
}

}  // namespace cefimpl
