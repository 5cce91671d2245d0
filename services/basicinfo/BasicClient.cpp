/*
 * Wraps five operations of the basic-information service in functions that turn SOAP replies into
 * the caller's records and a small integer status. A function creates a call context, points a
 * request at local variables, runs the generated soap_call function and copies the results out
 * before the context ends. Failures go to the debugger output, with the account's password masked.
 * Session state lives in the caller's LoginAccount: BasicGetLoginInfo must run first, because it
 * stores the LogID and LoginKey that the car queries send instead of the password.
 */
#include "BasicClient.h"

#include <cstring>
#include <ctime>
#include <new>

#include "BasicH.h"
#include "CodePageText.h"

const char kBasicNamespace[] = "http://localhost/Basic";
const char kBasicDefaultEndpoint[] = "http://localhost/Basic/Soap";

#include "BasicNamespaces.h"

namespace {

// Fault text buffers: the position exports keep less of it.
const size_t kPositionFaultBytes = 255;
// Both fault sizes count a terminator, so WriteFault keeps at most 499 bytes here and 254 for the
// position calls.
const size_t kAccountFaultBytes = 500;
const size_t kFaultLineChars = 600;
const size_t kFaultTextChars = 500;
const int kLastLocationMax = 499;

// The pointer is borrowed: the string must stay alive and unchanged until the SOAP call has
// returned.
char* Text(const std::string& s)
{
    // The request only reads through these pointers.
    return const_cast<char*>(s.c_str());
}

// Reads the fault from the context, so it must run before ctx is reused or destroyed. The position
// calls have no account and pass a null password, which turns masking off.
void WriteFault(CSoapCallContext& ctx, const char* label, size_t bufferBytes, const std::string* password)
{
    std::string text = ctx.FaultText();
    if (text.size() > bufferBytes - 1)
        text.resize(bufferBytes - 1);
    const std::wstring line = BasicFaultLine(label, text, password);
    OutputDebugStringW(line.c_str());
    OutputDebugStringW(L"\n");
}

// Login and the login check send the same request: the account's name and
// password, no login system.
bool CallGetLoginInfo(CSoapCallContext& ctx, const char* endpoint, const LoginAccount& account,
                      _ns3__GetLoginInfoResponse& resp)
{
    // The request stores the address of this variable, so it has to live until the call returns;
    // the same holds for info below.
    enum ns5__LoginSystem loginType = ns5__LoginSystem__None;
    ns6__DataLogin info;
    // Resets the members to null, so whatever is not assigned afterwards is left out of the
    // message. Without it the stack object would hold stray pointers that gSOAP would follow.
    info.soap_default(ctx.get());
    info.LogName = Text(account.LogName);
    info.Password = Text(account.Password);
    info.LoginType = &loginType;
    _ns3__GetLoginInfo req;
    req.soap_default(ctx.get());
    req.info = &info;
    // The null argument is the SOAPAction; the generated function then uses the method-action
    // given in Basic.gsoap.h.
    return soap_call___ns1__GetLoginInfo(ctx.get(), endpoint, nullptr, &req, resp) == SOAP_OK;
}

// Server texts are in the system code page: cut between their characters.
void CopyField(char* field, size_t width, const char* text)
{
    // A null text leaves the field as it was, which is why BasicGetCarsCompany zeroes its record
    // first.
    if (text)
        codepage::CopyAnsiField(field, width, text);
}

// Gives the local time, replacing only the year when one is passed; 0 keeps the current year.
SYSTEMTIME NowWithYear(WORD year)
{
    SYSTEMTIME st;
    GetLocalTime(&st);
    if (year)
        st.wYear = year;
    return st;
}

}  // namespace

std::wstring BasicFaultLine(const char* label, const std::string& faultText, const std::string* password)
{
    std::string text = faultText;
    // An empty password would match at every position and the loop would insert masks without end.
    if (password && !password->empty())
    {
        // The search resumes after the three mask characters, so a password containing an asterisk
        // cannot match its own mask. With password ab, xabab becomes x***ab and then x******.
        for (size_t p = text.find(*password); p != std::string::npos; p = text.find(*password, p + 3))
            text.replace(p, password->size(), "***");
    }
    const std::wstring wide = codepage::AnsiToWide(codepage::AnsiCut(text, kFaultTextChars));
    std::wstring wlabel;
    // Going through unsigned char stops a byte of 0x80 or above from being sign-extended: 0xE9
    // becomes 0x00E9, not 0xFFE9.
    for (const char* p = label; *p; ++p)
        wlabel += static_cast<wchar_t>(static_cast<unsigned char>(*p));
    std::wstring line = wlabel + L" = " + wide + L" \n";
    // The cut removes the end, so an overlong line loses its newline; WriteFault sends one of its
    // own.
    if (line.size() > kFaultLineChars - 1)
        line.resize(kFaultLineChars - 1);
    return line;
}

// Writes year, month, day, hour, minute and second in the machine's local time, with the year
// counted from 2000, so 2024 is stored as 24. If the conversion fails, st stays zero and the bytes
// are 48, 0, 0, 0, 0, 0, because -2000 keeps only its low eight bits. A month of 0 therefore marks
// an unusable time.
void BasicStopTimeBytes(long long utcSeconds, uint8_t out[6])
{
    SYSTEMTIME st = {};
    __time64_t t = utcSeconds;
    struct tm tmv = {};
    if (_localtime64_s(&tmv, &t) == 0)
    {
        // The tm structure counts years from 1900 and months from 0, so March 2024 arrives as 124
        // and 2.
        st.wYear = static_cast<WORD>(tmv.tm_year + 1900);
        st.wMonth = static_cast<WORD>(tmv.tm_mon + 1);
        st.wDayOfWeek = static_cast<WORD>(tmv.tm_wday);
        st.wDay = static_cast<WORD>(tmv.tm_mday);
        st.wHour = static_cast<WORD>(tmv.tm_hour);
        st.wMinute = static_cast<WORD>(tmv.tm_min);
        st.wSecond = static_cast<WORD>(tmv.tm_sec);
    }
    out[0] = static_cast<uint8_t>(st.wYear - 2000);
    out[1] = static_cast<uint8_t>(st.wMonth);
    out[2] = static_cast<uint8_t>(st.wDay);
    out[3] = static_cast<uint8_t>(st.wHour);
    out[4] = static_cast<uint8_t>(st.wMinute);
    out[5] = static_cast<uint8_t>(st.wSecond);
}

// Returns 1 on success, 0 when the call fails or the reply lacks a needed element, and -1 when the
// service reports -1. The out buffer is written only on success.
int BasicGetSinglePoint(const char* endpoint, int longitude, int latitude, bool flag, char* out,
                        int outSize, const SoapCallLimits& limits)
{
    CSoapCallContext ctx(limits);
    // The service's switch is the opposite of the caller's: flag true sends blOffset false.
    bool blOffset = !flag;
    _ns3__GetLocation req;
    req.soap_default(ctx.get());
    req.Latitude = &latitude;
    req.Longitude = &longitude;
    req.blOffset = &blOffset;
    _ns3__GetLocationResponse resp;
    if (soap_call___ns1__GetLocation(ctx.get(), endpoint, nullptr, &req, resp) != SOAP_OK)
    {
        WriteFault(ctx, "Zorbel_GetSinglePointPosition ret", kPositionFaultBytes, nullptr);
        return 0;
    }
    if (!resp.GetLocationResult || !resp.intReturn)
        return 0;
    if (*resp.intReturn == -1)
        return -1;
    // Without a usable buffer the text is dropped, but the call still counts as successful.
    if (out && outSize > 0)
        codepage::CopyAnsiField(out, static_cast<size_t>(outSize), resp.GetLocationResult);
    return 1;
}

// Returns the number of records placed in out, and 0 on failure.
int BasicGetMulPoint(const char* endpoint, const std::vector<PointPosition>* in,
                     std::vector<PointPosition>* out, bool flag, const SoapCallLimits& limits)
{
    if (!out)
        return 0;
    // Emptied before in is examined, so out must be a different vector; passing the same one would
    // discard the input and return 0.
    out->clear();
    if (!in || in->empty())
        return 0;
    try
    {
        CSoapCallContext ctx(limits);
        soap* s = ctx.get();
        const size_t n = in->size();
        // All four vectors get their full size at once because the loop stores addresses of their
        // elements. Growing them later could move the elements and leave the request with dangling
        // pointers.
        std::vector<int> lat(n), lon(n);
        std::vector<ns6__GPSLocationQuery> items(n);
        std::vector<ns6__GPSLocationQuery*> itemPtrs(n);
        for (size_t i = 0; i < n; ++i)
        {
            lat[i] = (*in)[i].Latitude;
            lon[i] = (*in)[i].Longitude;
            items[i].soap_default(s);
            items[i].Latitude = &lat[i];
            items[i].Longitude = &lon[i];
            itemPtrs[i] = &items[i];
        }
        ns6__ArrayOfGPSLocationQuery query;
        query.soap_default(s);
        query.__sizeGPSLocationQuery = static_cast<int>(n);
        query.GPSLocationQuery = itemPtrs.data();
        bool blOffset = !flag;
        _ns3__GetLocations req;
        req.soap_default(s);
        req.query = &query;
        req.blOffset = &blOffset;
        _ns3__GetLocationsResponse resp;
        const int status = soap_call___ns1__GetLocations(s, endpoint, nullptr, &req, resp);
        wchar_t line[64];
        // _snwprintf adds no terminator when the text fills the space, so the last element is set
        // by hand.
        _snwprintf(line, 63, L"Zorbel_GetMulPointPosition ret = %d\n", status);
        line[63] = 0;
        OutputDebugStringW(line);
        if (status != SOAP_OK)
        {
            WriteFault(ctx, "Zorbel_GetMulPointPosition ret", kPositionFaultBytes, nullptr);
            return 0;
        }
        const ns6__ArrayOfGPSLocationQuery* result = resp.GetLocationsResult;
        if (result && result->GPSLocationQuery && result->__sizeGPSLocationQuery > 0)
        {
            size_t m = static_cast<size_t>(result->__sizeGPSLocationQuery);
            // A reply longer than the request is cut to n, because the loop also indexes the input
            // with i.
            if (m > n)
                m = n;
            for (size_t i = 0; i < m; ++i)
            {
                const ns6__GPSLocationQuery* item = result->GPSLocationQuery[i];
                if (!item)
                    continue;   // the later records no longer line up with the input
                PointPosition r;
                if (item->LocationName)
                    r.Location = item->LocationName;
                // The coordinates are copied from the input, so only the location text depends on
                // the reply.
                r.Longitude = (*in)[i].Longitude;
                r.Latitude = (*in)[i].Latitude;
                out->push_back(std::move(r));
            }
        }
        return static_cast<int>(out->size());
    }
    catch (const std::bad_alloc&)
    {
        // Running out of memory keeps the records finished so far and reports their number.
        return static_cast<int>(out->size());
    }
}

// Returns -1 for a null account, 0 when the call fails and 1 when it succeeds. Optional reply
// elements that are missing leave the cleared values in place.
int BasicGetLoginInfo(const char* endpoint, LoginAccount* account, const SoapCallLimits& limits)
{
    if (!account)
        return -1;
    // The session fields are cleared before the call, so a failed login cannot leave an earlier
    // key behind. The year 1982 stays in LoginTime until the call succeeds.
    account->LoginTime = NowWithYear(1982);
    account->LogID = 0;
    account->CompanyID = 0;
    account->DeptID = 0;
    account->LoginKey.clear();

    CSoapCallContext ctx(limits);
    _ns3__GetLoginInfoResponse resp;
    if (!CallGetLoginInfo(ctx, endpoint, *account, resp))
    {
        WriteFault(ctx, "Zorbel_GetLoginInfo Error", kAccountFaultBytes, &account->Password);
        return 0;
    }
    account->LoginTime = NowWithYear(0);
    if (const ns6__DataLogin* got = resp.info)
    {
        if (got->Person)
        {
            if (got->Person->CompanyID)
                account->CompanyID = *got->Person->CompanyID;
            if (got->Person->DeptID)
                account->DeptID = *got->Person->DeptID;
        }
        // The reply's text belongs to the gSOAP context, so it is copied into the account while
        // ctx still exists.
        if (got->LoginKey)
            account->LoginKey = got->LoginKey;
        if (got->LogID)
            account->LogID = *got->LogID;
    }
    return 1;
}

// Repeats the login request with the stored name and password. A reply with a key renews LoginKey
// and LoginTime; LogID, CompanyID and DeptID stay unchanged, and a failure changes nothing in the
// account.
int BasicCheckLoginStatus(const char* endpoint, LoginAccount* account, const SoapCallLimits& limits)
{
    if (!account)
        return -1;
    CSoapCallContext ctx(limits);
    _ns3__GetLoginInfoResponse resp;
    if (!CallGetLoginInfo(ctx, endpoint, *account, resp))
    {
        WriteFault(ctx, "Zorbel_CheckLoginStatus Error", kAccountFaultBytes, &account->Password);
        return 0;
    }
    if (!resp.GetLoginInfoResult || *resp.GetLoginInfoResult < 0)
        return 0;
    if (resp.info && resp.info->LoginKey)
    {
        account->LoginKey = resp.info->LoginKey;
        account->LoginTime = NowWithYear(0);
    }
    return 1;
}

// Returns -1 for a null argument, 0 when the call fails and 1 otherwise, including for an empty
// list or one cut short by lack of memory. The caller has to look at out to see how many cars
// arrived.
int BasicGetCarsCompany(const char* endpoint, const LoginAccount* account, std::vector<CompanyCar>* out,
                        const SoapCallLimits& limits)
{
    if (!out)
        return -1;   // nothing to fill: refused like a missing account
    out->clear();
    if (!account)
        return -1;
    try
    {
        CSoapCallContext ctx(limits);
        enum ns5__LoginSystem loginType = ns5__LoginSystem__None;
        // The request needs a pointer to a modifiable int, but the account is const, so a local
        // copy is sent.
        int logId = account->LogID;
        ns6__DataLogin info;
        info.soap_default(ctx.get());
        info.LogID = &logId;
        info.LogName = Text(account->LogName);
        info.LoginKey = Text(account->LoginKey);
        info.LoginType = &loginType;
        _ns3__GetCars req;
        req.soap_default(ctx.get());
        req.info = &info;
        _ns3__GetCarsResponse resp;
        if (soap_call___ns1__GetCars(ctx.get(), endpoint, nullptr, &req, resp) != SOAP_OK)
        {
            WriteFault(ctx, "Zorbel_GetCars_Company Error", kAccountFaultBytes, &account->Password);
            return 0;
        }
        const ns6__ArrayOfCar* cars = resp.GetCarsResult;
        if (cars && cars->Car)
        {
            for (int i = 0; i < cars->__sizeCar; ++i)
            {
                const ns6__Car* car = cars->Car[i];
                // Cars with a missing or empty SimID are left out, so out can be shorter than the
                // service's list.
                if (!car || !car->SimID || !*car->SimID)
                    continue;
                CompanyCar c;
                memset(&c, 0, sizeof c);
                c.SOID = car->SOID ? *car->SOID : 0;
                CopyField(c.SimID, sizeof c.SimID, car->SimID);
                CopyField(c.CarBrand, sizeof c.CarBrand, car->CarBrand);
                CopyField(c.SelfNum, sizeof c.SelfNum, car->SelfNum);
                c.CompanyID = car->CompanyID ? *car->CompanyID : 0;
                c.DeptID = car->DeptID ? *car->DeptID : 0;
                if (car->Company)
                    CopyField(c.CompanyName, sizeof c.CompanyName, car->Company->Name);
                // The department name is kept only with a positive DeptID; otherwise the field
                // stays empty.
                if (c.DeptID > 0 && car->Dept)
                    CopyField(c.DeptName, sizeof c.DeptName, car->Dept->Name);
                out->push_back(c);
            }
        }
        return 1;
    }
    catch (const std::bad_alloc&)
    {
        return 1;
    }
}

// Returns -1 for bad arguments or a refusal by the service, -2 when the call or an allocation
// fails, and otherwise the number of reply entries gone through. Entry i updates records[i], so
// the order sent must match the order returned.
int BasicGetLastCarInfo(const char* endpoint, const LoginAccount* account, LastCarRecord* records,
                        int count, const SoapCallLimits& limits)
{
    if (!account)
        return -1;
    if (count < 0 || (!records && count > 0))
        return -1;   // no records to send or fill
    try
    {
        CSoapCallContext ctx(limits);
        // The caller's sign fields need not be terminated: read at most their width.
        std::vector<std::string> signs(count);
        // Both vectors are sized up front because signPtrs refers to text inside signs; a short
        // string may keep its characters in the string object itself, so moving it would break the
        // pointer.
        std::vector<char*> signPtrs(count);
        for (int i = 0; i < count; ++i)
        {
            signs[i].assign(records[i].TerminalSign,
                            strnlen(records[i].TerminalSign, sizeof records[i].TerminalSign));
            signPtrs[i] = Text(signs[i]);
        }
        ns7__ArrayOfstring terminalSigns;
        terminalSigns.soap_default(ctx.get());
        terminalSigns.__sizestring = count;
        terminalSigns.string = count ? signPtrs.data() : nullptr;
        ns6__DataLogin info;
        info.soap_default(ctx.get());
        info.LogName = Text(account->LogName);
        info.LoginKey = Text(account->LoginKey);
        _ns3__GetLastCarInfo req;
        req.soap_default(ctx.get());
        req.info = &info;
        req.TerminalSign = &terminalSigns;
        _ns3__GetLastCarInfoResponse resp;
        if (soap_call___ns1__GetLastCarInfo(ctx.get(), endpoint, nullptr, &req, resp) != SOAP_OK)
        {
            WriteFault(ctx, "Zorbel_GetLastCarInfo Error", kAccountFaultBytes, &account->Password);
            return -2;
        }
        if (!resp.GetLastCarInfoResult || !resp.intReturn || *resp.intReturn == -1)
            return -1;
        const ns6__ArrayOfGPSCarInfo* result = resp.GetLastCarInfoResult;
        // A missing array counts as zero entries. The limits below keep n between 0 and count, so
        // five entries for three records update three.
        int n = result->GPSCarInfo ? result->__sizeGPSCarInfo : 0;
        if (n > count)
            n = count;
        if (n < 0)
            n = 0;
        for (int i = 0; i < n; ++i)
        {
            const ns6__GPSCarInfo* item = result->GPSCarInfo[i];
            // A null entry still counts in the returned number and leaves its record unchanged, as
            // does a missing element for its own field.
            if (!item)
                continue;
            if (item->LastLoaction)
            {
                const size_t len = codepage::AnsiPrefixBytes(item->LastLoaction, strlen(item->LastLoaction),
                                                             kLastLocationMax);
                memcpy(records[i].LastLocation, item->LastLoaction, len);
            }
            if (item->StopTime)
                BasicStopTimeBytes(static_cast<long long>(*item->StopTime), records[i].StopTime);
            if (item->DayDistance)
                records[i].DayDistance = *item->DayDistance;
        }
        return n;
    }
    catch (const std::bad_alloc&)
    {
        return -2;
    }
}
