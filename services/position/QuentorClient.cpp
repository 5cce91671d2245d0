/*
 * Turns vehicle positions into address texts through SOAP requests to the position service, each
 * bounded by the caller's limits. QuentorGetSinglePoint asks for one position and passes the text
 * to CopyTextBounded. QuentorGetMulPoint repeats that for each record, while QuentorGetMulPointJP
 * sends the whole batch as two parallel arrays of degrees. Both append to the caller's vector, so
 * the size they return after a completed run includes the records it held before.
 */
#include "QuentorClient.h"

#include <cstring>
#include <new>

#include "CodePageText.h"
#include "QuentorH.h"

const char kQuentorHost[] = "localhost";
const char kQuentorDefaultEndpoint[] = "http://localhost/Quentor";

#include "QuentorNamespaces.h"

// An address longer than the caller's buffer is cut between its characters:
// half a double-byte character would show as another one.
void CopyTextBounded(const char* text, char* out, int outSize)
{
    if (!out || outSize < 1)
        return;
    codepage::CopyAnsiField(out, static_cast<size_t>(outSize), text);
}

int QuentorGetSinglePoint(const char* endpoint, int longitude, int latitude, bool flag, char* out,
                          int outSize, const SoapCallLimits& limits)
{
    CSoapCallContext ctx(limits);
    // The service takes the offset switch the other way round.
    bool blOffset = !flag;
    _ns3__GetLocation req;
    req.soap_default(ctx.get());
    req.Latitude = &latitude;
    req.Longitude = &longitude;
    req.blOffset = &blOffset;
    _ns3__GetLocationResponse resp;
    if (soap_call___ns7__GetLocation(ctx.get(), endpoint, nullptr, &req, resp) != SOAP_OK)
        return 0;
    // A reply can be well formed and still lack the result element; that counts as a failure and
    // leaves out untouched. An empty element is a success with an empty text.
    if (!resp.GetLocationResult)
        return 0;
    CopyTextBounded(resp.GetLocationResult, out, outSize);
    return 1;
}

int QuentorGetMulPoint(const char* endpoint, const std::vector<PointPosition>* in,
                       std::vector<PointPosition>* out, bool flag, const SoapCallLimits& limits)
{
    if (!in || !out)
        return 0;
    try
    {
        for (const PointPosition& p : *in)
        {
            // Cleared for each record: a failed lookup writes nothing here, so its record gets an
            // empty Location instead of the previous address.
            char text[1000] = {};
            QuentorGetSinglePoint(endpoint, p.Longitude, p.Latitude, flag, text, sizeof(text), limits);
            PointPosition r;
            r.Location = text;
            r.Longitude = p.Longitude;
            r.Latitude = p.Latitude;
            out->push_back(std::move(r));
        }
    }
    catch (const std::bad_alloc&)
    {
        // Keep what was appended; no exception leaves the DLL.
    }
    return static_cast<int>(out->size());
}

int QuentorGetMulPointJP(const char* endpoint, const std::vector<PointPosition>* in,
                         std::vector<PointPosition>* out, const SoapCallLimits& limits)
{
    if (!in || !out || in->empty())
        return 0;
    try
    {
        const size_t n = in->size();
        std::vector<double> lat(n), lon(n);
        for (size_t i = 0; i < n; ++i)
        {
            // The batch operation takes degrees where the single one takes the raw integers:
            // 108000000 becomes 30 and -360000 becomes -0.1.
            lat[i] = (*in)[i].Latitude / kPointPositionUnitsPerDegree;
            lon[i] = (*in)[i].Longitude / kPointPositionUnitsPerDegree;
        }
        CSoapCallContext ctx(limits);
        ns5__ArrayOfdouble latArray, lonArray;
        latArray.soap_default(ctx.get());
        lonArray.soap_default(ctx.get());
        latArray.__sizedouble = static_cast<int>(n);
        // The request only points into lat and lon, so both vectors must keep their storage until
        // the call returns.
        latArray.double_ = lat.data();
        lonArray.__sizedouble = static_cast<int>(n);
        lonArray.double_ = lon.data();
        _ns3__GetLoactions req;
        req.soap_default(ctx.get());
        req.Latitude = &latArray;
        req.Longitude = &lonArray;
        _ns3__GetLoactionsResponse resp;
        // A failed call gives 0 even when out already holds records.
        if (soap_call___ns7__GetLoactions(ctx.get(), endpoint, nullptr, &req, resp) != SOAP_OK)
            return 0;
        const ns6__ArrayOfReturnValue* result = resp.GetLoactionsResult;
        if (result && result->ReturnValue && result->__sizeReturnValue > 0)
        {
            // Items line up with the input by position only; extra items are ignored.
            size_t m = static_cast<size_t>(result->__sizeReturnValue);
            if (m > n)
                m = n;
            out->reserve(out->size() + m);
            for (size_t i = 0; i < m; ++i)
            {
                const ns6__ReturnValue* item = result->ReturnValue[i];
                PointPosition r;
                // A nil item or one without Location still gets a record with an empty text, which
                // keeps the later ones aligned with their inputs.
                if (item && item->Location)
                    r.Location = item->Location;
                r.Longitude = (*in)[i].Longitude;
                r.Latitude = (*in)[i].Latitude;
                out->push_back(std::move(r));
            }
        }
        return static_cast<int>(out->size());
    }
    catch (const std::bad_alloc&)
    {
        return out ? static_cast<int>(out->size()) : 0;
    }
}
