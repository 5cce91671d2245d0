// Lines a page or another process can cause as often as it likes: the first
// few are written, then one a thousand with the count, so a flood of them
// cannot fill the disk. One per place that writes, as a function-local static
// or a member; any thread.
#pragma once
#include "LogWriter.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

class RateLimitedLog
{
public:
    // first: how many are written before one a thousand is; counted: the
    // words after the count (the count is on every line when first is 1)
    RateLimitedLog(unsigned long first, const char* counted) : first_(first), counted_(counted) {}

    void Write(const char* format, ...)
    {
        const unsigned long n = ++count_;
        if (n > first_ && n % kEvery != 1) return;
        char line[kLineBytes];
        va_list args;
        va_start(args, format);
        vsnprintf(line, sizeof line, format, args);
        va_end(args);
        line[sizeof line - 1] = '\0';
        if (n <= first_ && first_ > 1) CLogWriter::WriteFormat("%s", line);
        else CLogWriter::WriteFormat("%s (%lu %s)", line, n, counted_);
    }
    unsigned long Count() const { return count_; }

private:
    static const unsigned long kEvery = 1000;
    static const size_t kLineBytes = 1024;   // a page's names and texts are cut here
    const unsigned long first_;
    const char* const counted_;
    std::atomic<unsigned long> count_{0};
};

// A refusal (a call, a message, a popup): the first, then one a thousand.
class RefusalLog : public RateLimitedLog
{
public:
    RefusalLog() : RateLimitedLog(1, "refused so far") {}
};

// A line that is no refusal (a page call, a window message): the first
// hundred, then one a thousand.
class BoundedLog : public RateLimitedLog
{
public:
    BoundedLog() : RateLimitedLog(100, "such lines so far") {}
};
