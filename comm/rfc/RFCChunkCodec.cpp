/*
 * Packs and unpacks the chunk payloads and rebuilds one answer from its chunks. The parsers decode
 * a 13-byte header, and the builders replace whatever their output vector held. A join first adds
 * up an upper bound, gives the archive one block of that size, then copies or inflates each chunk
 * at the write position. Chunks are taken in vector order, so the caller has to sort them and find
 * gaps beforehand.
 */
#include "RFCChunkCodec.h"
#include "RFCFunction.h"

#include <cstring>

namespace {

// Least significant byte first, whatever the host's order: 10 27 00 00 gives 10000. The caller has
// checked that four bytes exist.
unsigned GetU32(const unsigned char* p)
{
    return unsigned(p[0]) | (unsigned(p[1]) << 8) | (unsigned(p[2]) << 16) | (unsigned(p[3]) << 24);
}

void PutU32(std::vector<unsigned char>& out, unsigned v)
{
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
    out.push_back(static_cast<unsigned char>(v >> 16));
    out.push_back(static_cast<unsigned char>(v >> 24));
}

}  // namespace

bool RFCParseAck(const unsigned char* payload, int length, tagWarn_ReponseAck& out)
{
    // The size constant is unsigned, so without the cast to int a negative length would compare as
    // a huge one and pass.
    if (!payload || length < int(RFC_CHUNK_HEADER_SIZE))
        return false;
    out.nPackID = GetU32(payload);
    out.nReserved = GetU32(payload + 4);
    out.nIndex = static_cast<int>(GetU32(payload + 8));
    out.nStatus = payload[12];
    return true;
}

bool RFCParseDataResult(const unsigned char* payload, int length, tagWarn_ReponseDataResult& out)
{
    if (!payload || length < int(RFC_CHUNK_HEADER_SIZE))
        return false;
    out.nPackID = GetU32(payload);
    out.nCount = GetU32(payload + 4);
    // A wire value of 0x80000000 or more turns negative here, so an index needs checking at both
    // ends before use.
    out.nIndex = static_cast<int>(GetU32(payload + 8));
    out.nCompressed = payload[12];
    return true;
}

// The data must already be compressed; it is only copied behind the header, so 100 bytes give a
// 113-byte payload.
void RFCBuildRequestChunk(unsigned packId, unsigned chunkCount, unsigned index, const unsigned char* data,
                          unsigned length, std::vector<unsigned char>& out)
{
    out.clear();
    out.reserve(RFC_CHUNK_HEADER_SIZE + length);
    PutU32(out, packId);
    PutU32(out, chunkCount);
    PutU32(out, index);
    out.push_back(1);   // request chunks are always compressed
    if (data && length)
        out.insert(out.end(), data, data + length);
}

void RFCBuildReceipt(unsigned packId, unsigned chunkCount, int missingIndex, std::vector<unsigned char>& out)
{
    out.clear();
    PutU32(out, packId);
    PutU32(out, chunkCount);
    // The third field counts the indices that follow: 12 bytes in all when nothing is missing, 16
    // when one is. Index 0 is a real chunk, hence the test for >= 0.
    PutU32(out, missingIndex >= 0 ? 1u : 0u);
    if (missingIndex >= 0)
        PutU32(out, static_cast<unsigned>(missingIndex));
}

CRFCZipper::CRFCZipper() : m_bDeflateReady(false), m_bInflateReady(false)
{
    // Zeroed allocator fields make zlib use its own malloc and free; they must be set before the
    // init calls.
    std::memset(&m_deflate, 0, sizeof(m_deflate));
    std::memset(&m_inflate, 0, sizeof(m_inflate));
}

CRFCZipper::~CRFCZipper()
{
    if (m_bDeflateReady)
        deflateEnd(&m_deflate);
    if (m_bInflateReady)
        inflateEnd(&m_inflate);
}

int CRFCZipper::Compress(unsigned char* dest, unsigned long* destLen, const unsigned char* src, unsigned long srcLen)
{
    int rc;
    // A reset keeps the memory of the first init and sets total_out back to 0, so *destLen counts
    // this chunk alone. If init or reset fails, *destLen is left as it was.
    if (!m_bDeflateReady) {
        rc = deflateInit(&m_deflate, Z_DEFAULT_COMPRESSION);
        if (rc != Z_OK)
            return rc;
        m_bDeflateReady = true;
    } else if ((rc = deflateReset(&m_deflate)) != Z_OK) {
        return rc;
    }
    m_deflate.next_in = const_cast<Bytef*>(src);
    m_deflate.avail_in = static_cast<uInt>(srcLen);
    m_deflate.next_out = dest;
    m_deflate.avail_out = static_cast<uInt>(*destLen);
    rc = deflate(&m_deflate, Z_FINISH);
    *destLen = m_deflate.total_out;
    // Like compress(): anything short of the stream's end is a failure.
    return rc == Z_STREAM_END ? Z_OK : (rc == Z_OK ? Z_BUF_ERROR : rc);
}

int CRFCZipper::Uncompress(unsigned char* dest, unsigned long* destLen, const unsigned char* src, unsigned long srcLen)
{
    int rc;
    if (!m_bInflateReady) {
        rc = inflateInit(&m_inflate);
        if (rc != Z_OK)
            return rc;
        m_bInflateReady = true;
    } else if ((rc = inflateReset(&m_inflate)) != Z_OK) {
        return rc;
    }
    m_inflate.next_in = const_cast<Bytef*>(src);
    m_inflate.avail_in = static_cast<uInt>(srcLen);
    m_inflate.next_out = dest;
    m_inflate.avail_out = static_cast<uInt>(*destLen);
    rc = inflate(&m_inflate, Z_FINISH);
    *destLen = m_inflate.total_out;
    if (rc == Z_STREAM_END)
        return Z_OK;
    // As uncompress(): a stream that needs more room or more input is a buffer error.
    if (rc == Z_NEED_DICT || (rc == Z_BUF_ERROR && m_inflate.avail_in == 0 && m_inflate.avail_out > 0))
        return Z_DATA_ERROR;
    // Z_BUF_ERROR is what remains when dest is full; input that ended early with room to spare
    // became Z_DATA_ERROR above.
    return rc == Z_OK ? Z_BUF_ERROR : rc;
}

namespace {

// Bytes the joined chunks can take: compressed ones at most their inflate limit.
bool JoinedBound(const std::vector<tagRFCChunkView>& chunks, unsigned& total)
{
    // Summed in 64 bits so that the limit is tested before anything can wrap. Two compressed
    // chunks and a raw one of 500 bytes give 32500.
    std::uint64_t sum = 0;
    for (const tagRFCChunkView& c : chunks)
        sum += c.bCompressed ? RFC_ANSWER_INFLATE_MAX : c.nLength;
    if (sum > 0xFFFFFFFFull)
        return false;
    total = static_cast<unsigned>(sum);
    return true;
}

// Appends every chunk to out, whose block was sized by JoinedBound: each one
// is inflated straight into its place.
bool JoinInto(const std::vector<tagRFCChunkView>& chunks, CRFCZipper& zipper, CRFCArchive& out)
{
    out.Reset();
    for (const tagRFCChunkView& c : chunks) {
        if (!c.bCompressed) {
            out.Write(c.pData, c.nLength);
            continue;
        }
        // The room offered equals the share JoinedBound counted for this chunk, so inflating
        // cannot run into space the later chunks need.
        unsigned long produced = RFC_ANSWER_INFLATE_MAX;
        if (zipper.Uncompress(out.GetBuffer() + out.GetWritePos(), &produced, c.pData, c.nLength) != Z_OK) {
            RFCDebugOutput("uncompress error \xE3\x80\x82\n");
            return false;
        }
        // Uncompress wrote past the archive's own Write, so the position is moved by the bytes
        // really produced; the next chunk then follows without a gap.
        out.SeekWritePos(static_cast<int>(produced), 1);
    }
    return true;
}

}  // namespace

bool RFCJoinAnswerChunks(const std::vector<tagRFCChunkView>& chunks, CRFCZipper& zipper, CRFCArchive& out)
{
    unsigned total = 0;
    if (!JoinedBound(chunks, total))
        return false;
    // Sized once, before any byte is appended.
    out.Clear();
    out.SetBuffer(new unsigned char[total], total, true);
    return JoinInto(chunks, zipper, out);
}

bool RFCJoinAnswerChunks(const std::vector<tagRFCChunkView>& chunks, CRFCZipper& zipper,
                         std::vector<unsigned char>& block, CRFCArchive& out)
{
    unsigned total = 0;
    if (!JoinedBound(chunks, total))
        return false;
    // Growing can move the bytes, so data() is taken only afterwards. The archive gets total, not
    // the block's size, which may be larger from an earlier answer.
    if (block.size() < total)
        block.resize(total);
    out.Clear();
    out.SetBuffer(block.data(), total, false);
    return JoinInto(chunks, zipper, out);
}
