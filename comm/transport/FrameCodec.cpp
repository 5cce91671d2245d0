#include "transport/FrameCodec.h"

#include "login/LinkWire.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__i386__) && defined(__GNUC__) && defined(_WIN32)
#define FRAME_RUNS_I386 1
// Whole-run kernels for the 32-bit build. Under the i386 emulation the client
// runs in, the cost is per translated block and per spilled register: these
// move 16 bytes a loop with one exit branch and every value in a register, and
// handle a byte to escape without leaving the loop. The C loops below stay the
// portable form (and the one the native fuzz build checks); the tests run both
// against a byte-by-byte form.
//
// Both walk 16-byte windows at base + k for k < 0 (base = run end - 15, so a
// window never reads past the run) and return the k they stopped at, >= 0 once
// fewer than 16 bytes are left. st[0] is the XOR of the bytes taken (any byte
// lane: only the fold of all four counts), st[1] the distance from source to
// destination (escapes so far: output minus input when building, input minus
// output when unescaping). Unescaping stops at a delimiter or at an escape
// without a plain byte after it, for the C form to judge.
extern "C" int FrameEscapeRunsI386(const unsigned char* base, unsigned char* destBase, int k, uint32_t* st);
extern "C" int FrameUnescapeRunsI386(unsigned char* base, int k, uint32_t* st);

// Flags bytes of one word that are 0xAA or 0xAB (clobbers %ebp): with the word
// XORed with 0xAA.., those are the bytes below 2. Bit 7 of a byte is set for
// the lowest such byte exactly (a borrow may flag bytes above it); no flag
// anywhere means none.
#define FRAME_LOW2(r) \
    "  xorl $0xAAAAAAAA," r "\n  leal -0x02020202(" r "),%ebp\n  notl " r "\n  andl %ebp," r "\n"
__asm__(
    ".section .rdata,\"dr\"\n"
    ".p2align 2\n"
    "Lframe_lowmask:\n  .long 0,0xFF,0xFFFF,0xFFFFFF\n"
    ".text\n"
    ".globl _FrameEscapeRunsI386\n"
    ".p2align 4\n"
    "_FrameEscapeRunsI386:\n"
    "  pushl %ebp\n  pushl %ebx\n  pushl %esi\n  pushl %edi\n"
    "  movl 20(%esp),%esi\n  movl 24(%esp),%edi\n  movl 28(%esp),%ecx\n  movl 32(%esp),%eax\n"
    "  movl (%eax),%ebx\n  addl 4(%eax),%edi\n"
    ".p2align 4\n"
    // Copy the window, fold it into the check, flag bytes to escape; the carry
    // of k + 16 ends the loop with the same branch.
    "1:\n"
    "  movl (%esi,%ecx),%eax\n  movl %eax,(%edi,%ecx)\n  xorl %eax,%ebx\n" FRAME_LOW2("%eax")
    "  movl 4(%esi,%ecx),%edx\n  movl %edx,4(%edi,%ecx)\n  xorl %edx,%ebx\n" FRAME_LOW2("%edx") "  orl %edx,%eax\n"
    "  movl 8(%esi,%ecx),%edx\n  movl %edx,8(%edi,%ecx)\n  xorl %edx,%ebx\n" FRAME_LOW2("%edx") "  orl %edx,%eax\n"
    "  movl 12(%esi,%ecx),%edx\n  movl %edx,12(%edi,%ecx)\n  xorl %edx,%ebx\n" FRAME_LOW2("%edx") "  orl %edx,%eax\n"
    "  addl $16,%ecx\n  sbbl %edx,%edx\n  andl $0x80808080,%eax\n  movl %eax,%ebp\n  orl %edx,%eax\n  jz 1b\n"
    "  testl %ebp,%ebp\n  jz 9f\n"
    // A byte to escape: take the window back out of the check, then the words
    // before it and the bytes before it in its word.
    "  subl $16,%ecx\n"
    "  xorl (%esi,%ecx),%ebx\n  xorl 4(%esi,%ecx),%ebx\n  xorl 8(%esi,%ecx),%ebx\n  xorl 12(%esi,%ecx),%ebx\n"
    "2:\n"
    "  movl (%esi,%ecx),%eax\n  movl %eax,%edx\n" FRAME_LOW2("%edx") "  andl $0x80808080,%edx\n  jnz 3f\n"
    "  xorl %eax,%ebx\n  addl $4,%ecx\n  jmp 2b\n"
    "3:\n"
    "  bsfl %edx,%edx\n  shrl $3,%edx\n  andl Lframe_lowmask(,%edx,4),%eax\n  xorl %eax,%ebx\n  addl %edx,%ecx\n"
    "  movzbl (%esi,%ecx),%eax\n"
    // Escape it, and the bytes right after it while they need escaping too.
    "4:\n"
    "  xorl %eax,%ebx\n  movb $0xAB,(%edi,%ecx)\n  xorl $0x20,%eax\n  movb %al,1(%edi,%ecx)\n"
    "  addl $1,%edi\n  addl $1,%ecx\n  cmpl $15,%ecx\n  jge 9f\n"
    "  movzbl (%esi,%ecx),%eax\n  movl %eax,%edx\n  orl $1,%edx\n  cmpl $0xAB,%edx\n  je 4b\n"
    "  testl %ecx,%ecx\n  js 1b\n"
    "9:\n"
    "  movl 32(%esp),%eax\n  movl %ebx,(%eax)\n  subl 24(%esp),%edi\n  movl %edi,4(%eax)\n  movl %ecx,%eax\n"
    "  popl %edi\n  popl %esi\n  popl %ebx\n  popl %ebp\n  ret\n"

    // In place, so a window is written only once the next one is read and
    // found free of specials (the writes land below the bytes still to read).
    ".globl _FrameUnescapeRunsI386\n"
    ".p2align 4\n"
    "_FrameUnescapeRunsI386:\n"
    "  pushl %ebp\n  pushl %ebx\n  pushl %esi\n  pushl %edi\n"
    "  movl 20(%esp),%esi\n  movl 24(%esp),%ecx\n  movl 28(%esp),%eax\n"
    "  movl (%eax),%ebx\n  movl %esi,%edi\n  subl 4(%eax),%edi\n"
    "  jmp 5f\n"
    ".p2align 4\n"
    "1:\n"
    "  movl -16(%esi,%ecx),%eax\n  movl %eax,-16(%edi,%ecx)\n  movl -12(%esi,%ecx),%edx\n  movl %edx,-12(%edi,%ecx)\n"
    "  movl -8(%esi,%ecx),%eax\n  movl %eax,-8(%edi,%ecx)\n  movl -4(%esi,%ecx),%edx\n  movl %edx,-4(%edi,%ecx)\n"
    "5:\n"
    "  movl (%esi,%ecx),%eax\n  xorl %eax,%ebx\n" FRAME_LOW2("%eax")
    "  movl 4(%esi,%ecx),%edx\n  xorl %edx,%ebx\n" FRAME_LOW2("%edx") "  orl %edx,%eax\n"
    "  movl 8(%esi,%ecx),%edx\n  xorl %edx,%ebx\n" FRAME_LOW2("%edx") "  orl %edx,%eax\n"
    "  movl 12(%esi,%ecx),%edx\n  xorl %edx,%ebx\n" FRAME_LOW2("%edx") "  orl %edx,%eax\n"
    "  addl $16,%ecx\n  sbbl %edx,%edx\n  andl $0x80808080,%eax\n  movl %eax,%ebp\n  orl %edx,%eax\n  jz 1b\n"
    "  testl %ebp,%ebp\n  jnz 6f\n"
    // Out of whole windows: the last one read is free of specials.
    "  movl -16(%esi,%ecx),%eax\n  movl %eax,-16(%edi,%ecx)\n  movl -12(%esi,%ecx),%edx\n  movl %edx,-12(%edi,%ecx)\n"
    "  movl -8(%esi,%ecx),%eax\n  movl %eax,-8(%edi,%ecx)\n  movl -4(%esi,%ecx),%edx\n  movl %edx,-4(%edi,%ecx)\n"
    "  jmp 9f\n"
    "6:\n"
    "  subl $16,%ecx\n"
    "  xorl (%esi,%ecx),%ebx\n  xorl 4(%esi,%ecx),%ebx\n  xorl 8(%esi,%ecx),%ebx\n  xorl 12(%esi,%ecx),%ebx\n"
    "2:\n"
    "  movl (%esi,%ecx),%eax\n  movl %eax,%edx\n" FRAME_LOW2("%edx") "  andl $0x80808080,%edx\n  jnz 3f\n"
    "  movl %eax,(%edi,%ecx)\n  xorl %eax,%ebx\n  addl $4,%ecx\n  jmp 2b\n"
    // Only the word's bytes before the special move: the rest of the word it
    // lands on may still be unread input.
    "3:\n"
    "  bsfl %edx,%edx\n  shrl $3,%edx\n  leal (%ecx,%edx),%ebp\n"
    "  movl Lframe_lowmask(,%edx,4),%edx\n  andl %edx,%eax\n  xorl %eax,%ebx\n"
    "  notl %edx\n  andl (%edi,%ecx),%edx\n  orl %edx,%eax\n  movl %eax,(%edi,%ecx)\n"
    "  movzwl (%esi,%ebp),%edx\n  movl %ebp,%ecx\n"
    "  cmpb $0xAB,%dl\n  jne 9f\n"       // a delimiter ends the body: the C form does it
    // An escape, and the escapes right after it.
    "4:\n"
    "  cmpl $14,%ecx\n  jge 9f\n"        // the escape is the last body byte
    "  cmpb $0xAA,%dh\n  je 9f\n"        // an escaped delimiter
    "  movzbl %dh,%eax\n  xorl $0x20,%eax\n  xorl %eax,%ebx\n  movb %al,(%edi,%ecx)\n"
    "  subl $1,%edi\n  addl $2,%ecx\n  cmpl $14,%ecx\n  jge 9f\n"
    "  movzwl (%esi,%ecx),%edx\n  cmpb $0xAB,%dl\n  je 4b\n"
    "  testl %ecx,%ecx\n  js 5b\n"
    "9:\n"
    "  movl 28(%esp),%edx\n  movl %ebx,(%edx)\n  movl %esi,%eax\n  subl %edi,%eax\n  movl %eax,4(%edx)\n"
    "  movl %ecx,%eax\n"
    "  popl %edi\n  popl %esi\n  popl %ebx\n  popl %ebp\n  ret\n");
#undef FRAME_LOW2
#endif

namespace {

// True when one of the eight bytes is 0xAA or 0xAB: exactly those bytes have
// no bit set above bit 0 once XORed with 0xAA (then the zero-byte test).
inline bool HasSpecial2(uint32_t a, uint32_t b)
{
    const uint32_t va = (a ^ 0xAAAAAAAAu) & 0xFEFEFEFEu;
    const uint32_t vb = (b ^ 0xAAAAAAAAu) & 0xFEFEFEFEu;
    return (((va - 0x01010101u) & ~va) | ((vb - 0x01010101u) & ~vb)) & 0x80808080u;
}

inline unsigned char Fold(uint32_t acc)
{
    acc ^= acc >> 16;
    acc ^= acc >> 8;
    return (unsigned char)acc;
}

inline bool NeedsEscape(unsigned char b) { return b == FRAME_DELIMITER || b == FRAME_ESCAPE; }

inline int Escape(unsigned char* dest, unsigned char byte, unsigned char& check)
{
    check ^= byte;
    if (NeedsEscape(byte)) {
        dest[0] = FRAME_ESCAPE;
        dest[1] = (unsigned char)(byte ^ FRAME_ESCAPE_XOR);
        return 2;
    }
    dest[0] = byte;
    return 1;
}


}  // namespace

int EscapeFrameByte(unsigned char* dest, unsigned char byte, unsigned char& check)
{
    return Escape(dest, byte, check);
}

bool CheckFrame(unsigned char* frame, int& length)
{
    if (!frame || length < 3 || frame[0] != FRAME_DELIMITER || frame[length - 1] != FRAME_DELIMITER)
        return false;
    const int last = length - 1;  // the closing delimiter
    int r = 1, w = 1;
    unsigned char sum = 0;
    uint32_t acc = 0;
#ifdef FRAME_RUNS_I386
    if (last - r >= 16) {
        // Windows end 15 bytes before the closing delimiter; the rest, and a
        // delimiter or doubtful escape the kernel stopped at, go on below.
        uint32_t st[2] = {0, 0};
        const int k = FrameUnescapeRunsI386(frame + last - 15, -(last - 15 - r), st);
        r = last - 15 + k;
        w = r - (int)st[1];
        acc = st[0];
    }
#endif
    while (r < last) {
        while (r + 8 <= last) {
            uint32_t a, b;
            memcpy(&a, frame + r, 4);
            memcpy(&b, frame + r + 4, 4);
            if (HasSpecial2(a, b)) break;
            memcpy(frame + w, &a, 4);
            memcpy(frame + w + 4, &b, 4);
            acc ^= a ^ b;
            r += 8;
            w += 8;
        }
        // A window with an escape or a delimiter goes byte by byte.
        const int end = r + 8 < last ? r + 8 : last;
        bool stop = false;
        while (r < end) {
            unsigned char b = frame[r];
            if (b == FRAME_DELIMITER) {
                stop = true;
                break;
            }
            if (b == FRAME_ESCAPE) {
                // The escaped byte must be in the body: never take a delimiter as one.
                if (r + 1 >= last || frame[r + 1] == FRAME_DELIMITER) return false;
                b = (unsigned char)(frame[r + 1] ^ FRAME_ESCAPE_XOR);
                r += 2;
            } else {
                ++r;
            }
            frame[w++] = b;
            sum ^= b;
        }
        if (stop) break;
    }
    sum ^= Fold(acc);
    frame[w] = FRAME_DELIMITER;
    length = w + 1;
    return sum == 0;
}

bool CheckFrameLength(const unsigned char* frame, int length)
{
    if (!frame || length < FRAME_MIN_UNESCAPED) return false;
    return FrameU16(frame, FRAME_OFFSET_LENGTH) == length - 2;
}

namespace {

// Zeroes a block that held a password before it goes back to the heap. The
// barrier keeps the compiler from dropping the stores as dead before free.
void WipeBlock(unsigned char* block, int size)
{
    if (!block || size <= 0) return;
    memset(block, 0, (size_t)size);
    __asm__ __volatile__("" : : "r"(block) : "memory");
}

}  // namespace

CClientPack::CClientPack() : m_pData(nullptr), m_nLength(0), m_nCapacity(0), m_bSecret(false) {}

CClientPack::~CClientPack()
{
    if (m_bSecret) WipeBlock(m_pData, m_nCapacity);
    free(m_pData);
}

int CClientPack::BuildFrame(int command, int subCode, const void* payload, int length)
{
    m_nLength = 0;
    if (length < 0 || length > FRAME_MAX_PAYLOAD || (length > 0 && !payload)) return 0;
    const int need = 2 * length + 20;
    if (m_nCapacity < need) {
        unsigned char* block = (unsigned char*)malloc(need);
        if (!block) return 0;
        if (m_bSecret) WipeBlock(m_pData, m_nCapacity);
        free(m_pData);
        m_pData = block;
        m_nCapacity = need;
    }
    if (linkwire::CommandCarriesSecret(command)) m_bSecret = true;
    unsigned char* p = m_pData;
    int pos = 0;
    p[pos++] = FRAME_DELIMITER;
    unsigned char check = 0;
    const int lengthField = length + FRAME_LENGTH_OVERHEAD;
    const unsigned char header[FRAME_HEADER_SIZE] = {
        (unsigned char)(lengthField & 0xFF), (unsigned char)((lengthField >> 8) & 0xFF),
        (unsigned char)(command & 0xFF),     (unsigned char)((command >> 8) & 0xFF),
        (unsigned char)(subCode & 0xFF),     (unsigned char)((subCode >> 8) & 0xFF)};
    for (int i = 0; i < FRAME_HEADER_SIZE; ++i) pos += Escape(p + pos, header[i], check);
    // Eight bytes at a time while none needs escaping; copy and check in one pass.
    const unsigned char* src = (const unsigned char*)payload;
    uint32_t acc = 0;
    int i = 0;
#ifdef FRAME_RUNS_I386
    if (length >= 16) {
        // Windows end 15 bytes before the payload's end; the rest goes on below.
        uint32_t st[2] = {0, 0};
        const int k = FrameEscapeRunsI386(src + length - 15, p + pos + length - 15, -(length - 15), st);
        i = length - 15 + k;
        pos += i + (int)st[1];
        acc = st[0];
    }
#endif
    while (i < length) {
        while (i + 8 <= length) {
            uint32_t a, b;
            memcpy(&a, src + i, 4);
            memcpy(&b, src + i + 4, 4);
            if (HasSpecial2(a, b)) break;
            memcpy(p + pos, &a, 4);
            memcpy(p + pos + 4, &b, 4);
            acc ^= a ^ b;
            pos += 8;
            i += 8;
        }
        // A window with a byte to escape goes byte by byte.
        const int end = i + 8 < length ? i + 8 : length;
        for (; i < end; ++i) pos += Escape(p + pos, src[i], check);
    }
    check ^= Fold(acc);
    const unsigned char finalCheck = check;
    pos += Escape(p + pos, finalCheck, check);
    p[pos++] = FRAME_DELIMITER;
    // The block ends up zeroed behind the frame, as if cleared before writing.
    memset(p + pos, 0, need - pos);
    m_nLength = pos;
    return pos;
}
