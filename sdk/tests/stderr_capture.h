// Catches what the code under test writes to standard error, at the
// descriptor, so C stdio, iostreams and Qt's messages are all caught. The
// capture ends when take() is called or the object goes, whichever is first.
#pragma once

#include <cstdio>
#include <iostream>
#include <string>

#include <unistd.h>

namespace vantor::test {

class StderrCapture {
public:
    StderrCapture()
    {
        std::fflush(stderr);
        file_ = std::tmpfile();
        saved_ = ::dup(STDERR_FILENO);
        if (file_ && saved_ >= 0)
            ::dup2(::fileno(file_), STDERR_FILENO);
    }
    ~StderrCapture() { restore(); }
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;

    // Ends the capture, dropping what was written (a test kept quiet).
    void stop() { (void)take(); }

    // Ends the capture and returns what was written.
    std::string take()
    {
        restore();
        std::string text;
        if (!file_)
            return text;
        std::rewind(file_);
        char chunk[4096];
        while (const std::size_t n = std::fread(chunk, 1, sizeof chunk, file_))
            text.append(chunk, n);
        std::fclose(file_);
        file_ = nullptr;
        return text;
    }

private:
    void restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        std::cerr.flush();
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }

    std::FILE *file_ = nullptr;
    int saved_ = -1;
};

} // namespace vantor::test
