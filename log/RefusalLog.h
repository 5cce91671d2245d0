// A refusal a page can cause as often as it likes (a call, a message, a
// popup): the first is logged, then one line a thousand with the count, so a
// flood of them cannot fill the disk. One per place that refuses, as a
// function-local static; any thread.
#pragma once
#include "LogWriter.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

class RefusalLog
{
public:
    void Write(const char* format, ...)
    {
        const unsigned long n = ++count_;
        if (n % kEvery != 1) return;
        char line[kLineBytes];
        va_list args;
        va_start(args, format);
        vsnprintf(line, sizeof line, format, args);
        va_end(args);
        line[sizeof line - 1] = '\0';
        CLogWriter::WriteFormat("%s (%lu refused so far)", line, n);
    }
    unsigned long Count() const { return count_; }

private:
    static const unsigned long kEvery = 1000;
    static const size_t kLineBytes = 1024;   // a page's names and texts are cut here
    std::atomic<unsigned long> count_{0};
};
