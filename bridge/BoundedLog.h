// A line a page or another process can cause as often as it likes that is no
// refusal (a page call, a window message): the first few are written, then
// one a thousand with the count, so a flood of them cannot fill the disk.
// Any thread.
#pragma once
#include "LogWriter.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

class BoundedLog
{
public:
    void Write(const char* format, ...)
    {
        const unsigned long n = ++count_;
        if (n > kFirst && n % kEvery != 0) return;
        char line[kLineBytes];
        va_list args;
        va_start(args, format);
        vsnprintf(line, sizeof line, format, args);
        va_end(args);
        line[sizeof line - 1] = '\0';
        if (n <= kFirst) CLogWriter::WriteFormat("%s", line);
        else CLogWriter::WriteFormat("%s (%lu such lines so far)", line, n);
    }

private:
    static const unsigned long kFirst = 100;
    static const unsigned long kEvery = 1000;
    static const size_t kLineBytes = 1024;   // a page's names and texts are cut here
    std::atomic<unsigned long> count_{0};
};
