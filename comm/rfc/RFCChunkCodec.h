// Wire side of the remote calls (commands 32 and 33): the chunk headers, the
// payloads the client builds, the zlib streams and the joining of answer
// chunks. Plain C++ over bytes (no windows.h) so it is fuzzed natively.
#pragma once
#include "RFCArchive.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include <zlib.h>

// Constants of the chunk protocol, shared by writer and reader.
enum : unsigned
{
    RFC_CMD_REQUEST = 32,             // request chunks out, acknowledgements in
    RFC_CMD_ANSWER = 33,              // answer chunks in, receipts out
    RFC_CHUNK_HEADER_SIZE = 13,       // pack id, count, index, flag
    RFC_CHUNK_PIECE_MAX = 15000,      // request bytes per chunk before compression
    RFC_CHUNK_BLOCK_EXTRA = 1000,     // room zlib may need beyond the piece
    RFC_ANSWER_INFLATE_MAX = 16000,   // an answer chunk inflates to at most this
    RFC_PACKID_WRAP = 999999999,      // above this the next pack id is 1
    RFC_ANSWER_STATUS_ONLY_1 = 1,     // answer sub-codes that end a call without data
    RFC_ANSWER_STATUS_ONLY_2 = 2,
    // Bound on the chunk count an answer may announce: the receive side gets one
    // record per announced chunk and the joined archive 16000 bytes per chunk,
    // so an unchecked count would let one frame exhaust the address space.
    RFC_ANSWER_CHUNKS_MAX = 16384,
};

#pragma pack(push, 1)
// Acknowledgement of one request chunk (command 32).
struct tagWarn_ReponseAck
{
    unsigned int nPackID;
    unsigned int nReserved;   // not read
    int nIndex;
    unsigned char nStatus;    // stored with the chunk, not interpreted
};

// Header of one answer chunk (command 33); the chunk's bytes follow it.
struct tagWarn_ReponseDataResult
{
    unsigned int nPackID;
    unsigned int nCount;
    int nIndex;
    unsigned char nCompressed;   // 1 = zlib stream, any other value = raw bytes
};
#pragma pack(pop)
static_assert(sizeof(tagWarn_ReponseAck) == RFC_CHUNK_HEADER_SIZE, "acknowledgement is 13 bytes on the wire");
static_assert(sizeof(tagWarn_ReponseDataResult) == RFC_CHUNK_HEADER_SIZE, "answer header is 13 bytes on the wire");

// Header decoders: false (nothing read) for payloads shorter than 13 bytes.
CORBISK_API bool RFCParseAck(const unsigned char* payload, int length, tagWarn_ReponseAck& out);
CORBISK_API bool RFCParseDataResult(const unsigned char* payload, int length, tagWarn_ReponseDataResult& out);

// Request chunk payload (command 32, sub-code 0): header with flag 1, then the zlib bytes.
CORBISK_API void RFCBuildRequestChunk(unsigned packId, unsigned chunkCount, unsigned index,
                                      const unsigned char* data, unsigned length, std::vector<unsigned char>& out);
// Answer receipt (command 33, sub-code 0); missingIndex < 0 lists no index.
CORBISK_API void RFCBuildReceipt(unsigned packId, unsigned chunkCount, int missingIndex, std::vector<unsigned char>& out);

// One deflate and one inflate stream kept for reuse: set up once, reset per
// chunk, giving the same bytes as zlib's compress()/uncompress(). Not
// thread-safe: its owner serialises the calls.
class CORBISK_API CRFCZipper
{
public:
    CRFCZipper();
    ~CRFCZipper();
    CRFCZipper(const CRFCZipper&) = delete;
    CRFCZipper& operator=(const CRFCZipper&) = delete;

    // As compress(): default level; *destLen in: room, out: bytes produced.
    int Compress(unsigned char* dest, unsigned long* destLen, const unsigned char* src, unsigned long srcLen);
    // As uncompress(): Z_OK only when the whole stream ended inside dest.
    int Uncompress(unsigned char* dest, unsigned long* destLen, const unsigned char* src, unsigned long srcLen);

private:
    z_stream m_deflate;
    z_stream m_inflate;
    bool m_bDeflateReady;
    bool m_bInflateReady;
};

// One received answer chunk as the join sees it.
struct tagRFCChunkView
{
    bool bCompressed;
    const unsigned char* pData;
    unsigned nLength;
};

// Joins the chunks in index order into out (sized once: 16000 per compressed
// chunk, the length of a raw one). False when a chunk does not inflate, or
// does not fit in 16000 bytes: such an answer must not be decoded.
CORBISK_API bool RFCJoinAnswerChunks(const std::vector<tagRFCChunkView>& chunks, CRFCZipper& zipper, CRFCArchive& out);
// The same into a block the caller keeps between answers (grown when short,
// never shrunk): out borrows it and is valid while the block is untouched.
CORBISK_API bool RFCJoinAnswerChunks(const std::vector<tagRFCChunkView>& chunks, CRFCZipper& zipper,
                                     std::vector<unsigned char>& block, CRFCArchive& out);
