// The Dahua platform's device-group list read by the driver's reader (one
// pass, TinyXML for each start tag) must take time linear in its bytes: the
// driver reads it again at every lookup of a Dahua device, holding the
// driver's lock. Each list is timed against a smaller one of the same kind
// read as many times as makes up its size, so a ratio near 1 is linear time:
// - ordinary entries, 64 MB (the most the driver takes from the platform);
// - one start tag of 100,000 attributes after the devices;
// - tags of as many attributes as a tag may hold, 64 MB, the worst case the
//   bound leaves, against the ordinary list of that size;
// - one value of bare ampersands over the whole list (each written out for
//   TinyXML), against the ordinary list of that size, with the memory the
//   reading takes at its peak (the working set's growth over the list held).
// What each reading gave is printed as the driver logs it.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <string>

#include "BenchSupport.h"
#include "DahuaGroupCore.h"

namespace {

const char kDevice[] = "2001";   // the device looked for, last in every list

const char kHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Organization>\r\n";

std::string Departments()
{
    std::string s = "<Department coding=\"001\" name=\"Head office\">\r\n";
    char line[256];
    for (int d = 1; d <= 20; ++d) {
        snprintf(line, sizeof line,
                 "  <Department coding=\"001%03d\" name=\"Fleet %d\"><Department coding=\"001%03d001\" "
                 "name=\"Depot %d\"/></Department>\r\n",
                 d, d, d, d);
        s += line;
    }
    return s + "</Department>\r\n";
}

const char kTail[] = "  <Device id=\"1000021\" name=\"2001\"/>\r\n</Devices>\r\n</Organization>\r\n";

// About bytes of devices as the platform lists them, each with its channels.
std::string OrdinaryList(size_t bytes)
{
    std::string s = kHead + Departments() + "<Devices>\r\n";
    char entry[512];
    for (int i = 0; s.size() + sizeof kTail < bytes; ++i) {
        snprintf(entry, sizeof entry,
                 "  <Device id=\"%d\" name=\"20%06d\" type=\"1\" manufacturer=\"1\" model=\"DVR-8\" "
                 "ip=\"10.%d.%d.%d\" port=\"37777\" user=\"admin\" status=\"%d\" channelNum=\"8\" "
                 "deviceSN=\"SN%08d\" desc=\"Bus &#x7CA4;B%05d\">\r\n",
                 1000100 + i, i, i >> 16 & 255, i >> 8 & 255, i & 255, i & 1, i, i % 100000);
        s += entry;
        for (int c = 0; c < 8; ++c) {
            snprintf(entry, sizeof entry, "    <Channel id=\"%d$1$0$%d\" name=\"CH%d\" status=\"1\"/>\r\n",
                     1000100 + i, c, c + 1);
            s += entry;
        }
        s += "  </Device>\r\n";
    }
    return s + kTail;
}

// n attributes, each of its own name, in one start tag after the devices.
std::string OneTagList(int n)
{
    std::string s = std::string(kHead) + "<Department coding=\"001\"/>\r\n<Devices>\r\n" + kTail;
    s.resize(s.size() - strlen("</Organization>\r\n"));
    s += "<Extra";
    char attribute[32];
    for (int i = 0; i < n; ++i) {
        snprintf(attribute, sizeof attribute, " a%d=\"%d\"", i, i);
        s += attribute;
    }
    return s + "/>\r\n</Organization>\r\n";
}

// About bytes of tags at the attribute bound, before the device.
std::string BoundTagsList(size_t bytes)
{
    std::string tag = "  <Unit";
    char attribute[32];
    for (int i = 0; i < kDahuaGroupMaxAttributes; ++i) {
        snprintf(attribute, sizeof attribute, " a%d=\"%d\"", i, i);
        tag += attribute;
    }
    tag += "/>\r\n";
    std::string s = kHead + Departments() + "<Devices>\r\n";
    while (s.size() + tag.size() + sizeof kTail < bytes) s += tag;
    return s + kTail;
}

// About bytes of list whose one quoted value is all bare ampersands, after
// the device. Built in place at its final size: the memory row compares the
// process's peak with its working set just before the read, and a copy or a
// doubling of the text on the way would have raised that peak by up to twice
// the list, which the read's own growth then hid under.
std::string AmpersandList(size_t bytes)
{
    std::string head = std::string(kHead) + "<Department coding=\"001\"/>\r\n<Devices>\r\n" + kTail;
    head.resize(head.size() - strlen("</Organization>\r\n"));
    head += "<Note text=\"";
    const std::string end = "\"/>\r\n</Organization>\r\n";
    std::string s;
    s.reserve(bytes);
    s += head;
    s.append(bytes - head.size() - end.size(), '&');
    s += end;
    return s;
}

// What a reading gave, as the driver's log line says it.
std::string Outcome(const DahuaGroupList& list, bool found)
{
    if (!list.refused.empty()) return "refused: " + list.refused;
    std::string s = found ? "device found" : "device not found";
    if (!list.stopped.empty()) s += ", read up to a fault: " + list.stopped;
    return s;
}

// Seconds for reading text `times` times: the least of a few rounds when a
// round is short, so a brief run is not one scheduler slice.
double TimeReads(const std::string& text, int times, std::string* outcome)
{
    double best = 0;
    for (int round = 0; round < 3; ++round) {
        const double t0 = Now();
        for (int i = 0; i < times; ++i) {
            DahuaGroupList list;
            const bool found = ParseDahuaGroupList(text, kDevice, &list);
            if (i == 0) *outcome = Outcome(list, found);
        }
        const double t = Now() - t0;
        if (round == 0 || t < best) best = t;
        if (t > 1.0) break;
    }
    return best;
}

struct Measured
{
    double ms;
    double baselineMs;
};

Measured Compare(const char* what, const std::string& big, const std::string& small, int times)
{
    std::string bigOutcome, smallOutcome;
    const double bigS = TimeReads(big, 1, &bigOutcome);
    const double smallS = TimeReads(small, times, &smallOutcome);
    printf("%s\n  %.2f MB: %.1f ms, %.1f ns/byte; %s\n  %d x %.3f MB: %.1f ms, %.1f ns/byte; %s\n", what,
           big.size() / 1048576.0, bigS * 1000, bigS * 1e9 / big.size(), bigOutcome.c_str(), times,
           small.size() / 1048576.0, smallS * 1000, smallS * 1e9 / ((double)small.size() * times),
           smallOutcome.c_str());
    return Measured{bigS * 1000, smallS * 1000};
}

}  // namespace

int main(int argc, char** argv)
{
    const bool shortRun = TakeShortSwitch(&argc, argv);
    const size_t listBytes = shortRun ? 4u << 20 : 64u << 20;
    const int attributes = shortRun ? 10000 : 100000;

    // First, while the process has held no more than this list: the most the
    // working set grows over what it is just before the read. The peak is the
    // process's since its start, so the baseline must be its peak too: how far
    // that peak already stood above the working set is printed, and is the
    // least the row can show.
    std::string ampersandOutcome;
    const std::string ampersands = AmpersandList(listBytes);
    PROCESS_MEMORY_COUNTERS m0 = {sizeof m0}, m1 = {sizeof m1};
    GetProcessMemoryInfo(GetCurrentProcess(), &m0, sizeof m0);
    const double ampersandMs = TimeReads(ampersands, 1, &ampersandOutcome) * 1000;
    GetProcessMemoryInfo(GetCurrentProcess(), &m1, sizeof m1);
    const double peakMb = m1.PeakWorkingSetSize > m0.WorkingSetSize
                              ? (m1.PeakWorkingSetSize - m0.WorkingSetSize) / 1048576.0
                              : 0.0;
    const double slackMb = m0.PeakWorkingSetSize > m0.WorkingSetSize
                               ? (m0.PeakWorkingSetSize - m0.WorkingSetSize) / 1048576.0
                               : 0.0;

    const std::string ordinary = OrdinaryList(listBytes);
    const Measured list = Compare("ordinary entries", ordinary, OrdinaryList(listBytes / 16), 16);
    const Measured tag = Compare("one start tag of many attributes", OneTagList(attributes),
                                 OneTagList(attributes / 10), 10);
    std::string boundOutcome;
    const double boundMs = TimeReads(BoundTagsList(listBytes), 1, &boundOutcome) * 1000;
    printf("tags of %d attributes\n  %.2f MB: %.1f ms, %.1f ns/byte; %s\n", kDahuaGroupMaxAttributes,
           listBytes / 1048576.0, boundMs, boundMs * 1e6 / listBytes, boundOutcome.c_str());

    printf("one value of bare ampersands\n  %.2f MB: %.1f ms, %.1f ns/byte, %.1f MB more at the peak "
           "(the peak before the read: %.1f MB over the working set); %s\n",
           listBytes / 1048576.0, ampersandMs, ampersandMs * 1e6 / listBytes, peakMb, slackMb,
           ampersandOutcome.c_str());

    printf("TABLE,device-group list of ordinary entries (%u MB),%.1f,ms,%.1f,ms (16 lists of 1/16),%.2f,"
           "linear: ratio near 1\n",
           (unsigned)(listBytes >> 20), list.ms, list.baselineMs, list.ms / list.baselineMs);
    printf("TABLE,device-group list with one start tag of %d attributes,%.2f,ms,%.2f,ms (10 tags of 1/10),%.2f,"
           "linear: ratio near 1\n",
           attributes, tag.ms, tag.baselineMs, tag.ms / tag.baselineMs);
    printf("TABLE,device-group list of tags of %d attributes (%u MB),%.1f,ms,%.1f,ms ordinary list,%.2f,"
           "a few times the ordinary list\n",
           kDahuaGroupMaxAttributes, (unsigned)(listBytes >> 20), boundMs, list.ms, boundMs / list.ms);
    printf("TABLE,device-group list of one value of bare ampersands (%u MB),%.1f,ms,%.1f,ms ordinary list,%.2f,"
           "at most the ordinary list\n",
           (unsigned)(listBytes >> 20), ampersandMs, list.ms, ampersandMs / list.ms);
    printf("TABLE,memory taken at the peak reading a list of one value of bare ampersands (%u MB),%.1f,MB,%u,"
           "MB the list itself,%.2f,a few MB whatever the size of the list\n",
           (unsigned)(listBytes >> 20), peakMb, (unsigned)(listBytes >> 20), peakMb / (listBytes >> 20));
    return 0;
}
