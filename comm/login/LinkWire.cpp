/*
 * Turns byte payloads of the server link into records and builds the payloads the client sends.
 * Decoders compare the given length with the layout first and then read little-endian numbers at
 * fixed offsets, while the notice decoder walks its variable-length texts with a bounded cursor.
 * Builders zero or clear their output before they fill it, so short or null texts leave zeros or a
 * zero length. The index set tracks which record numbers of a download have arrived: Reset sizes
 * it, Mark fills it, and Missing yields the numbers that BuildDownloadRequest can ask for again.
 */
#include "login/LinkWire.h"

#include <cstring>

namespace linkwire {

namespace {

// Reads four little-endian bytes at any alignment. The bytes are widened to unsigned first,
// because shifting a high top byte by 24 as a plain int would overflow. Bytes 01 02 00 00 give
// 513.
inline int32_t I32(const unsigned char* p)
{
    return (int32_t)((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24));
}

inline uint16_t U16(const unsigned char* p) { return (uint16_t)(p[0] | (p[1] << 8)); }

inline void PutI32(unsigned char* p, int32_t v)
{
    // Going through unsigned keeps the shifts well defined for negative values; -1 is written as
    // four FF bytes and I32 reads it back as -1.
    uint32_t u = (uint32_t)v;
    p[0] = (unsigned char)u;
    p[1] = (unsigned char)(u >> 8);
    p[2] = (unsigned char)(u >> 16);
    p[3] = (unsigned char)(u >> 24);
}

// Copies at most maxChars bytes of a text (stopping at its terminator) into a
// zero-filled field.
void PutText(unsigned char* field, int fieldSize, const char* text, int maxChars)
{
    // The fill comes before the null check, so a null text still yields a field of zeros. A text
    // that takes up the whole field gets no terminator, and a reader has to stop at the field
    // width.
    memset(field, 0, (size_t)fieldSize);
    if (!text) return;
    int n = 0;
    while (n < maxChars && n < fieldSize && text[n] != '\0') ++n;
    memcpy(field, text, (size_t)n);
}

size_t TextLength(const char* text, size_t max)
{
    size_t n = 0;
    if (text)
        while (n < max && text[n] != '\0') ++n;
    return n;
}

size_t FieldLength(const unsigned char* field, size_t size)
{
    size_t n = 0;
    while (n < size && field[n] != 0) ++n;
    return n;
}

}  // namespace

// Numbers that are not listed return false, unknown ones included, so a further command to be
// ignored has to be added here.
bool IsDroppedCommand(int command)
{
    switch (command)
    {
    case 2: case 3: case 4:
    case 8: case 9: case 10: case 11: case 12: case 13: case 14:
    case 16: case 17: case 18: case 20:
    case 48: case 49:
    case CMD_MENU_REREQUEST:
    case 239: case 240:
        return true;
    default:
        return false;
    }
}

// The fields lie back to back: computer name at 2, time at 22, token at 38, MAC text at 58 and
// client version at 78, ending at byte 98. The name stops at 15 characters and the token at 16,
// which leaves zeros after them, whereas the last two texts may fill all 20 bytes.
void BuildVersionPacket(unsigned char out[VERSION_PACKET_BYTES], const char* computerName,
                        const unsigned char localTime[SYSTEMTIME_BYTES], const char* clientToken,
                        const char* macText, const char* clientVersion)
{
    memset(out, 0, VERSION_PACKET_BYTES);
    out[0] = VERSION_MARK;
    out[1] = VERSION_MARK;
    PutText(out + VERSION_OFF_COMPUTER, VERSION_COMPUTER_FIELD, computerName, VERSION_COMPUTER_MAX);
    if (localTime) memcpy(out + VERSION_OFF_TIME, localTime, SYSTEMTIME_BYTES);
    PutText(out + VERSION_OFF_TOKEN, VERSION_TEXT_FIELD, clientToken, CLIENT_TOKEN_DIGITS);
    // A null and an empty MAC text are treated alike, so this field is not sent blank.
    const char* mac = macText && *macText ? macText : NO_MAC_TEXT;
    PutText(out + VERSION_OFF_MAC, VERSION_TEXT_FIELD, mac, VERSION_TEXT_FIELD);
    PutText(out + VERSION_OFF_CLIENT, VERSION_TEXT_FIELD, clientVersion, VERSION_TEXT_FIELD);
}

// Needs 35 bytes, the echo being bytes 19 to 34. The update type at byte 35 is optional: a payload
// of exactly 35 bytes is accepted with type 0, one of 36 or more supplies the value.
bool DecodeVersionAnswer(const unsigned char* payload, int length, tagVersionAnswer* out)
{
    if (!payload || !out || length < VERSION_ANSWER_OFF_UPDATE) return false;
    out->byValue0 = payload[0];
    out->byValue1 = payload[1];
    memcpy(out->byEcho, payload + VERSION_ANSWER_OFF_ECHO, VERSION_ANSWER_ECHO_BYTES);
    out->nUpdateType = length > VERSION_ANSWER_OFF_UPDATE ? payload[VERSION_ANSWER_OFF_UPDATE] : 0;
    return true;
}

void BuildLoginRequest(std::vector<unsigned char>& out, const char* clientGuid, const char* logonName,
                       const char* password, const unsigned char echo[VERSION_ANSWER_ECHO_BYTES])
{
    // The packet holds the password: room for all of it is taken before the
    // first byte goes in, so no grown vector leaves a copy in a freed block;
    // an earlier packet in out is zeroed first. The caller zeroes the result.
    if (!out.empty()) {
        memset(out.data(), 0, out.size());
        // The empty asm statement claims to read the buffer, so the compiler cannot drop the
        // memset as a dead store ahead of clear().
        __asm__ __volatile__("" : : "r"(out.data()) : "memory");
    }
    out.clear();
    // Comes to 36 + 2 + 98 + 16 = 152 bytes, the longest packet possible. Raising a limit or
    // adding a field means raising this sum too, or the vector may reallocate after the password
    // is in it.
    out.reserve(CLIENT_GUID_BYTES + 2 + 2 * (size_t)LOGIN_TEXT_MAX + VERSION_ANSWER_ECHO_BYTES);
    unsigned char guid[CLIENT_GUID_BYTES];
    PutText(guid, CLIENT_GUID_BYTES, clientGuid, CLIENT_GUID_BYTES);
    out.insert(out.end(), guid, guid + CLIENT_GUID_BYTES);
    // Name and password each go out as one length byte followed by the characters without a
    // terminator. A null text counts as length 0, and the limit of 49 keeps the length within its
    // byte.
    const size_t nameLength = TextLength(logonName, LOGIN_TEXT_MAX);
    out.push_back((unsigned char)nameLength);
    out.insert(out.end(), logonName, logonName + nameLength);
    const size_t passLength = TextLength(password, LOGIN_TEXT_MAX);
    out.push_back((unsigned char)passLength);
    out.insert(out.end(), password, password + passLength);
    unsigned char zero[VERSION_ANSWER_ECHO_BYTES] = {0};
    // A null echo is sent as 16 zero bytes, so the packet keeps its trailing field.
    const unsigned char* e = echo ? echo : zero;
    out.insert(out.end(), e, e + VERSION_ANSWER_ECHO_BYTES);
}

// Resets the result, then reads either the refusal text or one of two accepted layouts. A false
// return can come after some fields are set, bAccepted among them, so the result counts only when
// this returns true.
bool DecodeLoginAnswer(const unsigned char* payload, int length, bool secondForm, tagLoginAnswer* out)
{
    if (!payload || !out || length < 1) return false;
    out->bAccepted = payload[0] != 0;
    out->bHasUpdateType = false;
    out->nUpdateType = 0;
    out->nUserID = 0;
    out->nValue1 = out->nValue2 = out->nValue3 = 0;
    out->nDepartmentCount = out->nVehicleCount = 0;
    // The array is one byte longer than the 300 copied below, so this fill supplies the terminator
    // of the rights text.
    memset(out->szRights, 0, sizeof out->szRights);
    out->strReason.clear();
    if (!out->bAccepted)
    {
        // The reason text ends at its terminator or at the payload's end.
        const unsigned char* text = payload + 1;
        // A refusal of a single byte leaves length - 1 at 0, which gives an empty reason and still
        // returns true.
        out->strReason.assign((const char*)text, FieldLength(text, (size_t)(length - 1)));
        return true;
    }
    if (!secondForm)
    {
        // Layout of command 53: user id at 1, a single byte at 5, numbers at 6 and 10, rights from
        // 14 to 313. A payload of 314 bytes is complete without an update type; a 315th byte
        // supplies it.
        if (length < LOGIN53_ACCEPTED_MIN) return false;
        out->nUserID = (unsigned int)I32(payload + 1);
        out->nValue1 = I32(payload + 10);
        out->nValue2 = payload[5];
        out->nValue3 = I32(payload + 6);
        memcpy(out->szRights, payload + 14, RIGHTS_LENGTH);
        if (length > LOGIN53_OFF_UPDATE)
        {
            out->bHasUpdateType = true;
            out->nUpdateType = payload[LOGIN53_OFF_UPDATE];
        }
    }
    else
    {
        // Layout of command 50: the two counts at 1 and 5, user id at 9, one number at 13, rights
        // from 17 to 316. The counts push the rights three bytes further than in the other form,
        // so the minimum is 317.
        if (length < LOGIN50_ACCEPTED_MIN) return false;
        out->nDepartmentCount = I32(payload + 1);
        out->nVehicleCount = I32(payload + 5);
        out->nUserID = (unsigned int)I32(payload + 9);
        out->nValue1 = I32(payload + 13);
        memcpy(out->szRights, payload + 17, RIGHTS_LENGTH);
        if (length > LOGIN50_OFF_UPDATE)
        {
            out->bHasUpdateType = true;
            out->nUpdateType = payload[LOGIN50_OFF_UPDATE];
        }
    }
    return true;
}

// Either output pointer may be null when the caller wants only the other count. The numbers are
// passed on unchecked and can be zero or negative; CRecvIndexSet::Reset refuses those.
bool DecodeCounts(const unsigned char* payload, int length, int* departments, int* vehicles)
{
    if (!payload || length < COUNTS_ANSWER_BYTES) return false;
    if (departments) *departments = I32(payload);
    if (vehicles) *vehicles = I32(payload + 4);
    return true;
}

// Types other than FROM and LIST consist of the type byte alone. FROM adds one number, or 0 when
// none is given.
void BuildDownloadRequest(std::vector<unsigned char>& out, int type, const int* numbers, int count)
{
    out.clear();
    out.push_back((unsigned char)type);
    unsigned char word[4];
    if (type == DOWN_REQUEST_FROM)
    {
        PutI32(word, numbers && count > 0 ? numbers[0] : 0);
        out.insert(out.end(), word, word + 4);
    }
    else if (type == DOWN_REQUEST_LIST)
    {
        int n = numbers && count > 0 ? count : 0;
        // A full list takes 1 + 4 + 4 * 1248 = 4997 bytes, within the 5000 of DOWN_REQUEST_BUFFER.
        // The limit is applied before the count is written, so the count in the packet matches the
        // numbers that follow.
        if (n > DOWN_REQUEST_LIST_MAX) n = DOWN_REQUEST_LIST_MAX;
        PutI32(word, n);
        out.insert(out.end(), word, word + 4);
        for (int i = 0; i < n; ++i)
        {
            PutI32(word, numbers[i]);
            out.insert(out.end(), word, word + 4);
        }
    }
}

// Reads just the record number and department id, for which 8 bytes suffice. A caller can thus see
// an id of 0 before it asks for the full record.
bool DecodeDepartmentHead(const unsigned char* payload, int length, int* recordNo, int* depID)
{
    if (!payload || length < 8) return false;
    if (recordNo) *recordNo = I32(payload);
    if (depID) *depID = I32(payload + 4);
    return true;
}

bool DecodeDepartmentRecord(const unsigned char* payload, int length, bool maskName, tagDepartmentInfo* rec)
{
    if (!payload || !rec || length < DEP_OFF_NAME) return false;
    const int nameLength = payload[DEP_OFF_NAME_LENGTH];
    // The name length comes from the payload, so the size is checked a second time with it
    // included. A 10-byte name needs 22 + 10 + 25 = 57 bytes.
    if (length < DEP_OFF_NAME + nameLength + DEP_TAIL_BYTES) return false;
    rec->nSeqNo = I32(payload);
    rec->nDepID = I32(payload + 4);
    rec->nParentID = I32(payload + 8);
    rec->nNodeValue2 = I32(payload + 12);
    rec->byKind = payload[16];
    rec->nCompanyID = I32(payload + 17);
    memset(rec->szName, 0, sizeof rec->szName);
    memset(rec->szText2, 0, sizeof rec->szText2);
    int stored = nameLength < DEP_NAME_STORED_MAX ? nameLength : DEP_NAME_STORED_MAX;
    memcpy(rec->szName, payload + DEP_OFF_NAME, (size_t)stored);
    if (maskName)
    {
        // As many '*' as the name has characters, never past the field.
        size_t n = FieldLength((const unsigned char*)rec->szName, sizeof rec->szName - 1);
        // The whole field is cleared before the asterisks go in, because bytes behind an early
        // terminator could still hold part of the original name.
        memset(rec->szName, 0, sizeof rec->szName);
        memset(rec->szName, '*', n);
    }
    // The tail starts after the full name as sent, not after the part that was stored. With a name
    // of 120 bytes, 99 are kept but the tail is still read at 142.
    const unsigned char* tail = payload + DEP_OFF_NAME + nameLength;
    rec->wServerValue = tail[0];
    memcpy(rec->byServerValue, tail + 1, 4);
    memset(rec->szText, 0, sizeof rec->szText);
    memcpy(rec->szText, tail + 5, DEP_TAIL_TEXT);
    return true;
}

// Changes the payload in place, so it has to run before DecodeVehicleFields copies the texts into
// a record.
void MaskVehicleTexts(unsigned char* payload)
{
    const int offsets[2] = {20, 40};   // vehicle number, plate
    for (int off : offsets)
    {
        // Counting stops at 19 so that the last byte of the 20-byte field stays zero. A
        // six-character plate becomes six asterisks and 14 zeros.
        size_t n = FieldLength(payload + off, BUS_MASKED_MAX);
        memset(payload + off, 0, BUS_TEXT_FIELD);
        memset(payload + off, '*', n);
    }
    memset(payload + 60, 0, BUS_TEXT_FIELD);   // third vehicle text
}

// Reads fields at fixed offsets of the 212-byte record, so it does not depend on how the record
// struct is laid out. Texts are copied at their full width on the wire, and no terminator is added
// here. The times pointer may be null.
bool DecodeVehicleFields(const unsigned char* p, int length, tagBusBasicInfo* rec, tagVehicleWireTimes* times)
{
    if (!p || !rec || length < BUS_RECORD_BYTES) return false;
    rec->nSeqNo = I32(p + 0);
    rec->nBusID = I32(p + 4);
    rec->nServerValue1 = I32(p + 8);
    memcpy(rec->bySIMID, p + 12, 8);
    memcpy(rec->szBusNumber, p + 20, 20);
    memcpy(rec->szBusBrand, p + 40, 20);
    memcpy(rec->szSIMNumber, p + 60, 20);
    memcpy(rec->szDriver, p + 80, 10);
    memcpy(rec->szVideoDeviceCode, p + 90, 20);
    rec->nServerValue2 = I32(p + 110);
    rec->nDepartmentID = I32(p + BUS_OFF_DEPARTMENT);
    rec->nServerValue3 = I32(p + 118);
    memcpy(rec->szServerText, p + 122, 60);
    if (times)
    {
        times->nServerDate = I32(p + 182);
        times->nACCChange = I32(p + 190);
    }
    rec->nServiceStatus = I32(p + 186);
    rec->nServerValue4 = I32(p + 194);
    rec->byBrandColor = p[198];
    memcpy(rec->byServerBytes, p + 199, 3);
    rec->nBusType = (short)U16(p + 202);
    rec->nOilTankVolume = I32(p + 204);
    rec->wOilFactor = U16(p + 208);
    rec->wServerValue5 = U16(p + 210);
    return true;
}

// The id is followed by three 20-byte fields: logon name at 4, new password at 24, current
// password at 44. The new one comes before the current one, and a text of 20 characters or more
// fills its field without a terminator.
void BuildPasswordChange(unsigned char out[PASSWORD_CHANGE_BYTES], unsigned int userID, const char* logonName,
                         const char* newPassword, const char* currentPassword)
{
    memset(out, 0, PASSWORD_CHANGE_BYTES);
    PutI32(out, (int32_t)userID);
    PutText(out + 4, PASSWORD_FIELD, logonName, PASSWORD_FIELD);
    PutText(out + 24, PASSWORD_FIELD, newPassword, PASSWORD_FIELD);
    PutText(out + 44, PASSWORD_FIELD, currentPassword, PASSWORD_FIELD);
}

namespace {

// A cursor over a payload that keeps m_pos between 0 and m_n. A failed read does not go past the
// end, but a failed Text may already have consumed its two length bytes, so the caller gives up at
// the first failure.
class NoticeReader
{
public:
    NoticeReader(const unsigned char* p, int n) : m_p(p), m_n(n), m_pos(0) {}
    bool Bytes(void* dest, int count)
    {
        // Comparing with the bytes left, rather than adding count to the position, avoids integer
        // overflow for a large count.
        if (count < 0 || count > m_n - m_pos) return false;
        memcpy(dest, m_p + m_pos, (size_t)count);
        m_pos += count;
        return true;
    }
    bool Text(std::string& out)
    {
        unsigned char len[2];
        if (!Bytes(len, 2)) return false;
        int n = U16(len);
        if (n > NOTICE_TEXT_LENGTH_MAX || n > m_n - m_pos) return false;
        out.assign((const char*)m_p + m_pos, (size_t)n);
        m_pos += n;
        return true;
    }

private:
    const unsigned char* m_p;
    int m_n;
    int m_pos;
};

}  // namespace

// Every output field gets its default first, so even a null payload leaves a defined result. A
// notice that is cut short returns 0 but keeps the fields read up to that point, with nLast still
// at its default.
int DecodeOnlineNotify(const unsigned char* payload, int length, tagOnlineNotifyWire* out)
{
    if (!out) return 0;
    out->byValue = 0;
    out->nNumber = 0;
    out->strText.clear();
    memset(out->byValue1, 0, 4);
    memset(out->byValue2, 0, 4);
    memset(out->bySix, 0, 6);
    memset(out->byValue3, 0, 4);
    memset(out->byValue4, 0, 4);
    memset(out->byValue5, 0, 4);
    memset(out->byValue6, 0, 4);
    out->byValue7 = 0;
    out->strText2.clear();
    out->strText3.clear();
    out->strText4.clear();
    out->nLast = NOTICE_LAST_DEFAULT;
    if (!payload || length < 0) return 0;

    NoticeReader r(payload, length);
    unsigned char number[NOTICE_NUMBER_BYTES];
    unsigned char text[NOTICE_TEXT_BYTES];
    unsigned char last = 0;
    // The order of the calls is the layout, and the first failure ends the chain. With three empty
    // texts the shortest complete notice is 83 bytes: 76 fixed, three 2-byte lengths and the last
    // byte.
    if (!r.Bytes(&out->byValue, 1) || !r.Bytes(number, NOTICE_NUMBER_BYTES) || !r.Bytes(text, NOTICE_TEXT_BYTES) ||
        !r.Bytes(out->byValue1, 4) || !r.Bytes(out->byValue2, 4) || !r.Bytes(out->bySix, 6) ||
        !r.Bytes(out->byValue3, 4) || !r.Bytes(out->byValue4, 4) || !r.Bytes(out->byValue5, 4) ||
        !r.Bytes(out->byValue6, 4) || !r.Bytes(&out->byValue7, 1) || !r.Text(out->strText2) ||
        !r.Text(out->strText3) || !r.Text(out->strText4) || !r.Bytes(&last, 1))
        return 0;
    // Up to eight decimal characters; the first other byte ends the number.
    for (int i = 0; i < NOTICE_NUMBER_BYTES && number[i] >= '0' && number[i] <= '9'; ++i)
        out->nNumber = out->nNumber * 10 + (unsigned)(number[i] - '0');
    // The number and this text are taken over only after the whole notice was read. Text of 36
    // characters without a terminator is kept whole.
    out->strText.assign((const char*)text, FieldLength(text, NOTICE_TEXT_BYTES));
    out->nLast = last;
    return 1;
}

// ---------------------------------------------------------------------------

bool CRecvIndexSet::Reset(int count)
{
    if (count < 1 || count > MAX_ANNOUNCED_RECORDS) return false;
    // With an old count of 100, a new count of 108 keeps the marks (109 < 110) and 109 starts
    // empty.
    const bool keep = m_nCount > 0 && count + 1 < m_nCount + 10;
    // Numbers start at 1 and bit 0 of the first word stays unused, so count / 32 + 1 words are
    // needed: number 32 already lies in the second word.
    if (!keep)
        m_bits.assign((size_t)count / 32 + 1, 0u);
    else if (m_bits.size() < (size_t)count / 32 + 1)
        m_bits.resize((size_t)count / 32 + 1, 0u);
    m_nCount = count;
    m_nSet = 0;
    // Kept marks are counted again over the new range, because a smaller count can leave some of
    // them outside it.
    if (keep)
        for (int i = 1; i <= count; ++i) m_nSet += IsSet(i) ? 1 : 0;
    return true;
}

void CRecvIndexSet::Free()
{
    // Swapping with an empty vector gives the memory back, while clear() would keep the capacity.
    std::vector<uint32_t>().swap(m_bits);
    m_nCount = 0;
    m_nSet = 0;
}

bool CRecvIndexSet::Mark(int number)
{
    if (number < 1 || number > m_nCount) return false;
    uint32_t& word = m_bits[(size_t)number / 32];
    const uint32_t bit = 1u << (number % 32);
    // A number that arrives twice still returns true but is counted once, so SetCount can be
    // compared with Count to see whether a download is complete.
    if (!(word & bit))
    {
        word |= bit;
        ++m_nSet;
    }
    return true;
}

bool CRecvIndexSet::IsSet(int number) const
{
    if (number < 1 || number > m_nCount) return false;
    return (m_bits[(size_t)number / 32] >> (number % 32)) & 1u;
}

int CRecvIndexSet::HighestSet() const
{
    for (int i = m_nCount; i >= 1; --i)
    {
        if (m_bits[(size_t)i / 32] == 0)
        {
            // With i at 70 and its word empty, i drops to 64 and the loop's decrement moves on to
            // 63, the top of the next lower word.
            i -= i % 32;   // skip the rest of an empty word
            continue;
        }
        if (IsSet(i)) return i;
    }
    return 0;
}

// The size limit ends the scan early, so a long gap costs no more than maxCollect entries; a limit
// of 0 gives an empty list.
std::vector<int> CRecvIndexSet::Missing(int maxCollect) const
{
    std::vector<int> out;
    for (int i = 1; i <= m_nCount && (int)out.size() < maxCollect; ++i)
        if (!IsSet(i)) out.push_back(i);
    return out;
}

// ---------------------------------------------------------------------------

bool DecodeForCommand(int command, int subCode, const unsigned char* payload, int length)
{
    switch (command)
    {
    case CMD_VERSION:
    {
        tagVersionAnswer a;
        return DecodeVersionAnswer(payload, length, &a);
    }
    case CMD_LOGIN:
    case CMD_LOGIN_SECOND_FORM:
    {
        tagLoginAnswer a;
        return DecodeLoginAnswer(payload, length, command == CMD_LOGIN_SECOND_FORM, &a);
    }
    case CMD_COUNTS:
    {
        // A failed counts answer is accepted on its subcode alone, without looking at the payload.
        if (subCode == COUNTS_SUBCODE_FAILED) return true;
        int d = 0, v = 0;
        if (!DecodeCounts(payload, length, &d, &v)) return false;
        CRecvIndexSet deps, buses;
        if (d > 0 && d <= 100000) deps.Reset(d);   // keep the fuzzer's allocations small
        if (v > 0 && v <= 100000) buses.Reset(v);
        return true;
    }
    case CMD_DEPARTMENT:
    {
        int no = 0, id = 0;
        if (!DecodeDepartmentHead(payload, length, &no, &id)) return false;
        // An id of 0 is accepted from the head alone, so such a payload need not hold a full
        // record.
        if (id == 0) return true;
        tagDepartmentInfo rec;
        memset(&rec, 0, sizeof rec);
        bool ok = DecodeDepartmentRecord(payload, length, (subCode & 1) != 0, &rec);
        if (ok && rec.szName[sizeof rec.szName - 1] != 0) return false;   // must stay terminated
        return ok;
    }
    case CMD_VEHICLE:
    {
        if (length < BUS_RECORD_BYTES) return false;
        // Masking writes into the buffer and the payload is const, so it works on a copy. The
        // length test above comes first because a negative length would give the vector an invalid
        // range.
        std::vector<unsigned char> copy(payload, payload + length);
        if (subCode & 1) MaskVehicleTexts(copy.data());
        tagBusBasicInfo rec;
        memset(&rec, 0, sizeof rec);
        tagVehicleWireTimes t;
        return DecodeVehicleFields(copy.data(), length, &rec, &t);
    }
    case CMD_ONLINE_WARN:
    {
        tagOnlineNotifyWire n;
        return DecodeOnlineNotify(payload, length, &n) == 1;
    }
    default:
        return true;
    }
}

}  // namespace linkwire
