// Frame codec, receive queue, frame reader and the raw-data mask: byte-exact
// frames, streams cut at every byte, and the refusals of bad frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "transport/ByteQueue.h"
#include "transport/FrameCodec.h"
#include "transport/FrameReader.h"
#include "transport/OriginDataMask.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// Turns pairs of hex digits into bytes and skips the spaces between groups. The two digits of a
// byte must stand together: the loop takes two characters at a time, so an odd digit would pair
// with a space or with the end of the text.
Bytes Hex(const char* text)
{
    Bytes out;
    // Setting bit 0x20 turns an upper-case letter into lower case, so both A and a give 10.
    auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (const char* p = text; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        out.push_back((unsigned char)(nibble(p[0]) << 4 | nibble(p[1])));
        p += 2;
    }
    return out;
}

// Copies the frame out before the pack, which owns the buffer, is destroyed. BuildFrame returns
// the number of bytes on the wire, or 0 for a refusal, which gives an empty result here.
Bytes Build(int command, int subCode, const Bytes& payload)
{
    CClientPack pack;
    int n = pack.BuildFrame(command, subCode, payload.data(), (int)payload.size());
    return Bytes(pack.GetData(), pack.GetData() + n);
}

struct Frame
{
    int command;
    int subCode;
    Bytes payload;
    bool operator==(const Frame& o) const
    {
        return command == o.command && subCode == o.subCode && payload == o.payload;
    }
};

// Collects what the reader hands on, as the session's dispatch would see it.
struct Sink : IFrameSink
{
    std::vector<Frame> frames;
    std::vector<EM_FRAME_REFUSAL> refused;
    int cuts = 0;
    void OnFrameCut() override { ++cuts; }
    void OnFrame(unsigned char* f, int length) override
    {
        int declared = FrameU16(f, FRAME_OFFSET_LENGTH);
        // The length field counts itself, command, sub-code and check byte (2 + 2 + 2 + 1 = 7)
        // besides the payload, so the payload is declared - 7 bytes. Those bytes are already
        // unescaped when the frame arrives here.
        frames.push_back({FrameU16(f, FRAME_OFFSET_COMMAND), FrameU16(f, FRAME_OFFSET_SUBCODE),
                          Bytes(f + FRAME_OFFSET_PAYLOAD, f + FRAME_OFFSET_PAYLOAD + declared - 7)});
        // The two delimiters are in length but not in the length field: an empty payload declares
        // 7 and arrives as 9 bytes.
        EXPECT_EQ(declared, length - 2);
    }
    void OnFrameRefused(EM_FRAME_REFUSAL reason, int) override { refused.push_back(reason); }
};

// The queue outlives each Feed, so the bytes of a frame still open wait there for the next call; a
// test that needs a fresh stream needs a fresh Reader.
struct Reader
{
    CByteQueue queue;
    CFrameWorkBuffer work;
    Sink sink;
    void Feed(const Bytes& b)
    {
        // A failed ASSERT only returns from Feed, which must therefore stay void; the calling test
        // goes on.
        ASSERT_TRUE(queue.Append(b.data(), (int)b.size()));
        ReadFrames(queue, work, sink);
    }
};

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace

TEST(FrameCodec, BuildsByteExactFrames)
{
    // The check byte is the XOR of the unescaped bytes between the delimiters, and 16-bit fields
    // go low byte first. After that, 0xAA and 0xAB are sent as 0xAB and the byte XOR 0x20, that is
    // ab8a and ab8b. With payload a2 the length is 08, and 08 ^ a2 = aa, so the check byte itself
    // is escaped.
    struct Case
    {
        const char* name;
        int command, subCode;
        Bytes payload;
        const char* expected;
    } cases[] = {
        {"empty payload", 1, 0, {}, "aa 0700 0100 0000 06 aa"},
        {"delimiter and escape in header and payload", 0x00AA, 0xAB00, {0xAA, 0xAB, 0x00},
         "aa 0a00 ab8a00 00ab8b ab8aab8b00 0a aa"},
        {"check byte is a delimiter", 0, 0, {0xA2}, "aa 0800 0000 0000 a2 ab8a aa"},
        {"check byte is an escape", 0, 0, {0xA3}, "aa 0800 0000 0000 a3 ab8b aa"},
        {"high command byte and sub-code", 0x1234, 0xFFFF, {0x01}, "aa 0800 3412 ffff 01 2f aa"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Build(c.command, c.subCode, c.payload), Hex(c.expected));
    }
    // Length field low byte 0xAA (payload 163): escaped, and the check byte too.
    Bytes f = Build(0, 0, Bytes(163, 0));
    // 163 + 7 = 170 = 0xAA, and with all other bytes zero the check byte is 0xAA as well. Both
    // take two bytes on the wire, which the two 2s in the sum stand for; the 1 after the first is
    // the high length byte.
    ASSERT_EQ(f.size(), 1u + 2 + 1 + 4 + 163 + 2 + 1);
    EXPECT_EQ(f[1], 0xAB);
    EXPECT_EQ(f[2], 0x8A);
    EXPECT_EQ(f[f.size() - 3], 0xAB);
    EXPECT_EQ(f[f.size() - 2], 0x8A);
}

TEST(FrameCodec, EmptyPayloadUnescapesToLengthSevenAndNineBytes)
{
    Bytes f = Build(5, 1, {});
    int length = (int)f.size();
    // CheckFrame works in place: it takes the wire length, unescapes the buffer and leaves the
    // shorter length in the same variable. CheckFrameLength needs that new length, so it has to
    // come second.
    ASSERT_TRUE(CheckFrame(f.data(), length));
    EXPECT_EQ(length, 9);
    EXPECT_EQ(FrameU16(f.data(), FRAME_OFFSET_LENGTH), 7);
    EXPECT_TRUE(CheckFrameLength(f.data(), length));
}

TEST(FrameCodec, PayloadLimitIsTheLengthField)
{
    CClientPack pack;
    // The largest payload is 0xFFFF - 7 = 65528 bytes, as the seven other counted bytes share the
    // 16-bit length field.
    Bytes big(FRAME_MAX_PAYLOAD, 0xAA);  // worst case: every byte escaped
    int n = pack.BuildFrame(7, 0, big.data(), (int)big.size());
    // The length bytes ff ff cancel in the XOR, and so does the even number of 0xAA bytes, which
    // leaves the command 7 as the check byte.
    ASSERT_EQ(n, 2 + 2 * FRAME_MAX_PAYLOAD + 7);  // the header and check byte need no escape
    Bytes f(pack.GetData(), pack.GetData() + n);
    int length = n;
    ASSERT_TRUE(CheckFrame(f.data(), length));
    EXPECT_EQ(FrameU16(f.data(), FRAME_OFFSET_LENGTH), 0xFFFF);
    EXPECT_TRUE(CheckFrameLength(f.data(), length));

    // One byte more would need a length of 0x10000, which two bytes cannot hold; the builder
    // returns 0 instead of wrapping.
    big.push_back(0);
    EXPECT_EQ(pack.BuildFrame(7, 0, big.data(), (int)big.size()), 0);
    // A null payload is accepted only together with a length of 0, as in the reuse case below.
    EXPECT_EQ(pack.BuildFrame(7, 0, nullptr, 3), 0);
    EXPECT_EQ(pack.BuildFrame(7, 0, nullptr, -1), 0);
    // The pack is reused for a smaller frame.
    int m = pack.BuildFrame(1, 0, nullptr, 0);
    // Only the first m bytes count, since the pack held a far larger frame before.
    EXPECT_EQ(Bytes(pack.GetData(), pack.GetData() + m), Hex("aa 0700 0100 0000 06 aa"));
}

TEST(FrameCodec, CheckFrameRefusals)
{
    // An escape is undone by XOR 0x20 whatever byte follows it, other than a delimiter: ab21
    // becomes 01, and the check 08 ^ 01 = 09 holds. A delimiter after an escape is a refusal,
    // because an escaped 0xAA would have been sent as 8a.
    struct Case
    {
        const char* name;
        const char* raw;
        bool ok;
    } cases[] = {
        {"too short", "aa aa", false},
        {"no opening delimiter", "00 0700 0100 0000 06 aa", false},
        {"no closing delimiter", "aa 0700 0100 0000 06 00", false},
        {"bad check", "aa 0700 0100 0000 07 aa", false},
        {"escape swallowing the closing delimiter", "aa 0800 0000 0000 a2 ab aa", false},
        {"escape then delimiter inside", "aa 0800 ab aa 0000 00 aa", false},
        {"escaped plain byte is taken as is", "aa 0800 0000 0000 ab21 09 aa", true},
        {"good", "aa 0700 0100 0000 06 aa", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = Hex(c.raw);
        int length = (int)b.size();
        EXPECT_EQ(CheckFrame(b.data(), length), c.ok);
    }
    // The length is a plausible 10, so the refusal comes from the null pointer and not from the
    // size.
    int length = 10;
    EXPECT_FALSE(CheckFrame(nullptr, length));
}

TEST(FrameCodec, RandomPayloadsRoundTripThroughAStreamCutAnywhere)
{
    // The seed is fixed, and the members of a braced list are evaluated left to right, so a
    // failure repeats with the same frames and the same cuts.
    std::mt19937 rng(1234);
    std::vector<Frame> sent;
    Bytes stream;
    for (int i = 0; i < 200; ++i) {
        Frame f{(int)(rng() & 0xFFFF), (int)(rng() & 0xFFFF), Bytes(rng() % 600)};
        // Dense escapes, and long plain runs between rare ones.
        const unsigned density = i % 2 ? 4 : 200;
        for (unsigned char& b : f.payload) {
            // With density 4 about half the bytes become 0xAA or 0xAB; with 200 it is about one in
            // a hundred, besides the few that rng yields by itself.
            unsigned r = rng() % density;
            b = r == 0 ? 0xAA : r == 1 ? 0xAB : (unsigned char)rng();
        }
        Bytes wire = Build(f.command, f.subCode, f.payload);
        stream.insert(stream.end(), wire.begin(), wire.end());
        sent.push_back(f);
    }
    Reader r;
    for (size_t pos = 0; pos < stream.size();) {
        size_t n = 1 + rng() % 97;
        if (pos + n > stream.size()) n = stream.size() - pos;
        r.Feed(Bytes(stream.begin() + pos, stream.begin() + pos + n));
        pos += n;
    }
    EXPECT_TRUE(r.sink.refused.empty());
    EXPECT_EQ(r.sink.frames, sent);
    // An empty queue shows that the closing delimiters were consumed too, not kept as openings.
    EXPECT_EQ(r.queue.Size(), 0);
}

TEST(FrameReader, FrameSplitAtEveryByteIsDecodedOnceClosed)
{
    Bytes wire = Build(0xAA, 0xAB, {0xAA, 0xAB, 1, 2, 3});
    // Some of these cuts fall between 0xAB and the byte it escapes. The loop stops one byte short
    // of the full frame, so the first part never holds the closing delimiter and must yield
    // nothing.
    for (size_t cut = 1; cut < wire.size(); ++cut) {
        SCOPED_TRACE(cut);
        Reader r;
        r.Feed(Bytes(wire.begin(), wire.begin() + cut));
        EXPECT_TRUE(r.sink.frames.empty());
        r.Feed(Bytes(wire.begin() + cut, wire.end()));
        ASSERT_EQ(r.sink.frames.size(), 1u);
        EXPECT_EQ(r.sink.frames[0], (Frame{0xAA, 0xAB, {0xAA, 0xAB, 1, 2, 3}}));
    }
}

TEST(FrameReader, StreamCases)
{
    const Bytes a = Build(1, 0, {0x10});
    const Bytes b = Build(2, 3, {0xAA});
    const Bytes body = Bytes(a.begin() + 1, a.end());  // a without its opening delimiter
    struct Case
    {
        const char* name;
        Bytes stream;
        std::vector<int> commands;  // decoded, in order
        // The rows that expect a length refusal carry a correct check byte, for example 09 ^ 01 =
        // 08, because otherwise they would be refused for the check. In each refused row the
        // following good frame must still be decoded.
        std::vector<EM_FRAME_REFUSAL> refused;
        // In the row where the closing delimiter is not reused, the second body follows a frame
        // that is already closed. Its bytes are dropped as junk and its final 0xAA stays as a
        // possible opening, which leaves 1. Bytes with no delimiter behind them are kept, hence
        // the 4 in the last row.
        int left;  // bytes left in the queue
    } cases[] = {
        {"junk before the first delimiter", Cat({Hex("0102 0304"), a}), {1}, {}, 0},
        {"junk between frames", Cat({a, Hex("5566"), b}), {1, 2}, {}, 0},
        {"doubled delimiter opens the next frame", Cat({Hex("aa"), a}), {1}, {}, 0},
        {"many delimiters", Cat({Hex("aaaaaa"), a, Hex("aa"), b}), {1, 2}, {}, 0},
        {"closing delimiter is not reused", Cat({a, body}), {1}, {}, 1},
        {"bad check then good", Cat({Hex("aa 0800 0000 0000 a2 00 aa"), b}), {2}, {FRAME_REFUSED_CHECK}, 0},
        {"dangling escape then good", Cat({Hex("aa 0800 0000 0000 a2 ab aa"), b}), {2}, {FRAME_REFUSED_CHECK}, 0},
        {"length field too large", Cat({Hex("aa 0900 0100 0000 08 aa"), b}), {2}, {FRAME_REFUSED_LENGTH}, 0},
        {"length field below seven", Cat({Hex("aa 0600 0600 0000 00 aa"), b}), {2}, {FRAME_REFUSED_LENGTH}, 0},
        {"body shorter than a header", Cat({Hex("aa 0000 aa"), b}), {2}, {FRAME_REFUSED_LENGTH}, 0},
        {"open frame waits", Cat({a, Hex("aa 0700")}), {1}, {}, 3},
        {"bytes without a delimiter stay", Hex("0102 0304"), {}, {}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reader r;
        r.Feed(c.stream);
        std::vector<int> commands;
        for (const Frame& f : r.sink.frames) commands.push_back(f.command);
        EXPECT_EQ(commands, c.commands);
        EXPECT_EQ(r.sink.refused, c.refused);
        EXPECT_EQ(r.queue.Size(), c.left);
    }
}

// The longest possible frame has 65535 counted bytes, all escaped, and two delimiters: 2 * 65535 +
// 2 = 131072 bytes. Two chunks make 120000, which could still become a frame; the third makes
// 180000, which could not.
TEST(FrameReader, EndlessFrameIsDroppedOnceNoFrameCanBeThatLong)
{
    Reader r;
    Bytes chunk(60000, 0x11);
    chunk[0] = 0xAA;
    r.Feed(chunk);
    // The later chunks must hold no 0xAA, or they would close the frame and it would be refused
    // for another reason.
    chunk[0] = 0x11;
    r.Feed(chunk);
    EXPECT_GT(r.queue.Size(), 0);
    r.Feed(chunk);  // 180000 bytes after the delimiter: more than any escaped frame
    EXPECT_EQ(r.queue.Size(), 0);
    ASSERT_EQ(r.sink.refused.size(), 1u);
    EXPECT_EQ(r.sink.refused[0], FRAME_REFUSED_OVERSIZE);
    // The reader must start afresh after the drop and decode the next frame normally.
    r.Feed(Build(4, 4, {}));
    EXPECT_EQ(r.sink.frames.size(), 1u);
}

TEST(ByteQueue, GrowsInWholeStepsAndRefusesCountsAboveCapacity)
{
    CByteQueue q;
    EXPECT_EQ(q.Size(), 0);
    EXPECT_EQ(q.Find(0xAA, 0), -1);
    Bytes b(1500, 7);
    b[1200] = 0xAA;
    ASSERT_TRUE(q.Append(b.data(), (int)b.size()));
    EXPECT_EQ(q.Capacity(), 2048);
    EXPECT_EQ(q.Find(0xAA, 0), 1200);
    EXPECT_EQ(q.Find(0xAA, 1201), -1);
    // A start beyond the stored bytes gives -1, just like a byte that is not found.
    EXPECT_EQ(q.Find(0xAA, 5000), -1);
    // A count above the capacity is an error and removes nothing; a count above the size but
    // within the capacity is cut down to what is there, as the later TakeFront of 2048 shows by
    // returning 2000.
    EXPECT_EQ(q.TakeFront(nullptr, 2049), -1);
    EXPECT_EQ(q.DropFront(2049), -1);
    EXPECT_EQ(q.DropFront(1000), 1000);
    // Positions count from the current front: 1200 - 1000 = 200.
    EXPECT_EQ(q.Find(0xAA, 0), 200);
    // Room freed at the front is reused before the block grows.
    Bytes more(1500, 8);
    // 500 bytes are left and 1500 are added, which makes 2000 and fits the existing 2048 once the
    // remaining bytes use the freed room.
    ASSERT_TRUE(q.Append(more.data(), (int)more.size()));
    EXPECT_EQ(q.Capacity(), 2048);
    EXPECT_EQ(q.Size(), 2000);
    unsigned char out[2048];
    EXPECT_EQ(q.TakeFront(out, 2048), 2000);
    EXPECT_EQ(out[200], 0xAA);
    // Index 499 is the last of the old bytes and 500 the first of the new, so the order survived
    // the reuse of the room.
    EXPECT_EQ(out[499], 7);
    EXPECT_EQ(out[500], 8);
    EXPECT_EQ(q.Size(), 0);
}

TEST(OriginDataMask, PasswordFieldsOfEchoedPasswordChangeAreMaskedAcrossChunks)
{
    // Password change answer: user id, logon name, new password, current password.
    Bytes payload(64, 0);
    // In this layout the name starts at byte 4, the new password at 24 and the current one at 44,
    // the last two with 20 bytes each. The name is copied without its terminator; the payload is
    // zero already.
    const char name[] = "operator";
    memcpy(&payload[4], name, sizeof name - 1);
    // The passwords hold 0xAA and 0xAB on purpose: their escapes make the fields longer on the
    // wire than in the payload, and the mask has to keep its place in the field all the same.
    const unsigned char newPw[] = {'n', 0xAA, 'w', 0xAB, '1'};
    const unsigned char oldPw[] = {'o', 'l', 'd', 0xAA};
    memcpy(&payload[24], newPw, sizeof newPw);
    memcpy(&payload[44], oldPw, sizeof oldPw);
    const Bytes secret = Build(15, 1, payload);
    const Bytes plain = Build(7, 0, {0xAA, 'x', 0xAB});
    const Bytes stream = Cat({Hex("0102"), plain, secret, plain});

    // Small chunks split headers and escape pairs between calls, while 1000 passes the whole
    // stream at once. The mask carries its position from call to call, so each chunk size starts
    // with a new one.
    for (int chunk : {1, 3, 7, 1000}) {
        SCOPED_TRACE(chunk);
        COriginDataMask mask;
        Bytes out(stream.size());
        for (size_t pos = 0; pos < stream.size(); pos += chunk) {
            int n = (int)std::min<size_t>(chunk, stream.size() - pos);
            mask.Apply(&stream[pos], &out[pos], n);
        }
        // Before the first delimiter nothing is known: masked.
        EXPECT_EQ(out[0], '*');
        EXPECT_EQ(out[1], '*');
        // Plain frames pass unchanged, and the logon name of the secret one too.
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), out.begin() + 2));
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), out.end() - plain.size()));
        // Output and input have the same length, so cutting off the two junk bytes and the plain
        // frames on both sides leaves exactly the password frame.
        std::string logged(out.begin() + 2 + plain.size(), out.end() - plain.size());
        EXPECT_NE(logged.find("operator"), std::string::npos);
        EXPECT_EQ(logged.find("old"), std::string::npos);
        // One letter is enough here, because w occurs in the new password but nowhere else in this
        // frame.
        EXPECT_EQ(logged.find("w"), std::string::npos);
        // Every password byte became '*', escape pairs included.
        size_t stars = 0;
        for (char c : logged) stars += c == '*';
        // The zeros that fill up the two fields are masked as well, so the count is 2 * 20 field
        // bytes and not just the 9 typed ones.
        EXPECT_EQ(stars, 40u + 3);  // 40 field bytes, 3 of them escaped
        EXPECT_EQ(logged.size(), secret.size());
    }
}

namespace {
// The frame one byte at a time, as the wire defines it.
// Byte-by-byte form of the check: the unescaped frame, or false.
bool ReferenceCheck(Bytes& f)
{
    if (f.size() < 3 || f[0] != 0xAA || f.back() != 0xAA) return false;
    const size_t last = f.size() - 1;
    Bytes out(1, 0xAA);
    unsigned char sum = 0;
    for (size_t r = 1; r < last; ++r) {
        unsigned char b = f[r];
        // A delimiter inside ends the frame, and the bytes after it are ignored. With 0xAA at
        // index 1 the body is empty, the sum stays 0 and the result is aa aa, accepted; the length
        // field is not looked at here.
        if (b == 0xAA) break;
        if (b == 0xAB) {
            // An escape needs a byte after it that still belongs to the body and is not a
            // delimiter. This return leaves f as it was.
            if (r + 1 >= last || f[r + 1] == 0xAA) return false;
            b = (unsigned char)(f[++r] ^ 0x20);
        }
        out.push_back(b);
        sum ^= b;
    }
    out.push_back(0xAA);
    f = out;
    // The sum runs over the check byte too, and the XOR of a body with its own XOR is 0.
    return sum == 0;
}

Bytes ReferenceFrame(int command, int subCode, const Bytes& payload)
{
    // The check byte is taken over this unescaped body; escaping comes after it, so that the check
    // byte can be escaped as well.
    Bytes body = {(unsigned char)(payload.size() + 7), (unsigned char)((payload.size() + 7) >> 8),
                  (unsigned char)command, (unsigned char)(command >> 8), (unsigned char)subCode,
                  (unsigned char)(subCode >> 8)};
    body.insert(body.end(), payload.begin(), payload.end());
    unsigned char x = 0;
    for (unsigned char b : body) x ^= b;
    body.push_back(x);
    Bytes out = {0xAA};
    for (unsigned char b : body) {
        if (b == 0xAA || b == 0xAB) {
            out.push_back(0xAB);
            out.push_back((unsigned char)(b ^ 0x20));
        } else {
            out.push_back(b);
        }
    }
    out.push_back(0xAA);
    return out;
}
}  // namespace

TEST(FrameCodec, EscapesAtEveryPositionOfLongAndShortRunsMatchTheByteByByteForm)
{
    // Runs are copied in blocks of 8 and 16 bytes: a byte to escape at every
    // offset of payloads around those sizes, alone, doubled, and at both ends.
    const int lengths[] = {1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 48, 49, 64};
    const unsigned char specials[] = {0xAA, 0xAB};
    for (int length : lengths)
        for (unsigned char special : specials)
            for (int at = 0; at < length; ++at)
                for (int run = 1; run <= 2 && at + run <= length; ++run) {
                    Bytes payload(length);
                    // The filler runs from 0x30 to at most 0x30 + 63 = 0x6F, so only the planted
                    // bytes need an escape.
                    for (int i = 0; i < length; ++i) payload[i] = (unsigned char)(0x30 + i);
                    for (int k = 0; k < run; ++k) payload[at + k] = special;
                    SCOPED_TRACE(testing::Message() << "length " << length << " special " << (int)special << " at "
                                                    << at << " run " << run);
                    Bytes wire = Build(0x0106, 0x0203, payload);
                    ASSERT_EQ(ReferenceFrame(0x0106, 0x0203, payload), wire);
                    int n = (int)wire.size();
                    ASSERT_TRUE(CheckFrame(wire.data(), n));
                    // After unescaping, the size is the payload plus 9: seven counted bytes and
                    // two delimiters, however many escapes there were.
                    ASSERT_EQ(length + 9, n);
                    EXPECT_EQ(payload, Bytes(wire.begin() + 7, wire.begin() + 7 + length));
                    EXPECT_EQ(0xAA, wire[n - 1]);
                }
    // A wrong check byte is caught whichever block the changed byte lies in.
    for (int at = 0; at < 48; ++at) {
        Bytes payload(48, 0x11);
        Bytes wire = Build(1, 0, payload);
        // 0x11 becomes 0x10, which is neither delimiter nor escape, so the frame keeps its shape
        // and only the check can refuse it. The offset 7 holds because nothing in this header is
        // escaped.
        wire[7 + at] ^= 0x01;
        int n = (int)wire.size();
        EXPECT_FALSE(CheckFrame(wire.data(), n)) << at;
    }
}

TEST(FrameCodec, RunsWithEscapesAtAnyDensityAndAlignmentMatchTheByteByByteForm)
{
    // The run copy works on 16-byte windows that start wherever the last
    // escape left off: payloads and frames at each of four byte alignments,
    // escapes from none to every byte (single, doubled, in long strings), and
    // frames cut short by a delimiter or spoilt by a bad escape in any window.
    struct Density
    {
        const char* name;
        unsigned everyNth;  // roughly one byte in n is 0xAA/0xAB; 0: none
    } densities[] = {{"none", 0}, {"sparse", 40}, {"typical", 128}, {"dense", 3}, {"all", 1}};
    const int lengths[] = {16, 17, 30, 31, 32, 33, 63, 100, 257, 1000};
    std::mt19937 rng(11);
    for (const Density& d : densities)
        for (int length : lengths)
            for (int align = 0; align < 4; ++align) {
                SCOPED_TRACE(testing::Message() << d.name << " length " << length << " align " << align);
                Bytes payload(length);
                for (unsigned char& b : payload) {
                    b = (unsigned char)rng();
                    // The mask matches both 0xAA and 0xAB. Random hits are replaced so that the
                    // density alone decides how many there are; otherwise "none" would still
                    // contain some.
                    if ((b & 0xFE) == 0xAA) b = 0x55;
                    if (d.everyNth && rng() % d.everyNth == 0) b = (rng() & 1) ? 0xAA : 0xAB;
                }
                // The filler in front shifts the start of the payload by align bytes within its
                // block; the calls get the address behind it.
                Bytes source(align, 0x77);
                source.insert(source.end(), payload.begin(), payload.end());
                CClientPack pack;
                const int n = pack.BuildFrame(0x0106, 0x0203, source.data() + align, length);
                const Bytes expected = ReferenceFrame(0x0106, 0x0203, payload);
                ASSERT_EQ(expected, Bytes(pack.GetData(), pack.GetData() + n));

                Bytes frame(align, 0x77);
                frame.insert(frame.end(), expected.begin(), expected.end());
                int m = n;
                ASSERT_TRUE(CheckFrame(frame.data() + align, m));
                ASSERT_EQ(length + 9, m);
                ASSERT_EQ(payload, Bytes(frame.begin() + align + 7, frame.begin() + align + 7 + length));

                // One changed byte at each position of the escaped body: a
                // delimiter (the frame ends there), an escape (it swallows the
                // next byte, or spoils the frame before a delimiter) or a flip
                // (the check fails, or an escape turns plain).
                const unsigned char changes[] = {0xAA, 0xAB, 0x01};
                // The first and last byte stay, so the frame still has both delimiters. Frames of
                // more than 200 bytes are sampled at each seventh position.
                for (int at = 1; at < n - 1; at += (n > 200 ? 7 : 1))
                    for (unsigned char change : changes) {
                        Bytes bad = expected;
                        // Here 0x01 stands for flipping the lowest bit, while the other two values
                        // are written as they are.
                        bad[at] = change == 0x01 ? (unsigned char)(bad[at] ^ 0x01) : change;
                        Bytes reference = bad;
                        // Both checks unescape in place, so the reference and CheckFrame each get
                        // their own copy of the spoilt frame, and k starts again from the wire
                        // length.
                        const bool referenceOk = ReferenceCheck(reference);
                        Bytes work(align, 0x77);
                        work.insert(work.end(), bad.begin(), bad.end());
                        int k = n;
                        const bool ok = CheckFrame(work.data() + align, k);
                        ASSERT_EQ(referenceOk, ok) << "byte " << at << " set to " << (int)bad[at];
                        if (ok) {
                            // k can be well below n when a planted delimiter ends the frame early.
                            // The buffers are compared only when the frame is accepted; for a
                            // refusal the verdict alone has to agree.
                            ASSERT_EQ(reference, Bytes(work.begin() + align, work.begin() + align + k))
                                << "byte " << at;
                        }
                    }
            }
}
