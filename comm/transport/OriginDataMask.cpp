#include "transport/OriginDataMask.h"

#include "transport/FrameCodec.h"

namespace {

// Received frames that carry a password, and where it sits in the body
// (body offset = FRAME_HEADER_SIZE + payload offset).
struct SecretField
{
    int command;
    int payloadOffset;
    int size;
};
// Password change answer: the server echoes the request, new and current password.
const SecretField kSecretFields[] = {
    {15, 24, 40},
};

bool IsSecret(int command, int bodyPos)
{
    if (bodyPos < FRAME_HEADER_SIZE) return false;
    for (const SecretField& f : kSecretFields) {
        const int from = FRAME_HEADER_SIZE + f.payloadOffset;
        if (command == f.command && bodyPos >= from && bodyPos < from + f.size) return true;
    }
    return false;
}

}  // namespace

void COriginDataMask::Reset()
{
    m_bSynced = false;
    m_bEscape = false;
    m_bMaskEscape = false;
    m_nBodyPos = 0;
    m_nCommand = 0;
}

void COriginDataMask::Apply(const unsigned char* in, unsigned char* out, int n)
{
    for (int i = 0; i < n; ++i) {
        const unsigned char b = in[i];
        if (b == FRAME_DELIMITER) {
            // Every frame the reader can cut starts right after a delimiter.
            m_bSynced = true;
            m_bEscape = false;
            m_nBodyPos = 0;
            m_nCommand = 0;
            out[i] = b;
            continue;
        }
        if (!m_bSynced) {
            out[i] = MASK_BYTE;
            continue;
        }
        if (m_bEscape) {
            m_bEscape = false;
            out[i] = m_bMaskEscape ? (unsigned char)MASK_BYTE : b;
            const unsigned char plain = (unsigned char)(b ^ FRAME_ESCAPE_XOR);
            if (m_nBodyPos == 2) m_nCommand = plain;
            if (m_nBodyPos == 3) m_nCommand |= plain << 8;
            ++m_nBodyPos;
            continue;
        }
        const bool secret = IsSecret(m_nCommand, m_nBodyPos);
        if (b == FRAME_ESCAPE) {
            m_bEscape = true;
            m_bMaskEscape = secret;
            out[i] = secret ? (unsigned char)MASK_BYTE : b;
            continue;
        }
        out[i] = secret ? (unsigned char)MASK_BYTE : b;
        if (m_nBodyPos == 2) m_nCommand = b;
        if (m_nBodyPos == 3) m_nCommand |= b << 8;
        if (m_nBodyPos < 0x7FFFFFFF) ++m_nBodyPos;
    }
}
