#pragma once

// What the tests' FUSE programs (faultfs, lyingdrive) share: how they run.
#define FUSE_USE_VERSION 31

#include <fuse.h>

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

// libfuse gives each thread serving requests a context of its own (fuse_get_context), which a
// thread still serving when the program ends by a signal, its volume gone lazily, never hands back:
// LeakSanitizer, where the tests run under it, names those 120 bytes, libfuse's and not the
// program's. Only what libfuse allocates is let off, and only in these programs.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfuse3.so\n";
}

// And quietly: a report file that only counts what was let off would fail the tests' run as well.
extern "C" const char *__lsan_default_options()
{
    return "print_suppressions=0";
}

// Serves `operations` over `mountpoint` until it is unmounted: in the foreground, for the test to
// own the process, and with a thread per request, so that a slow one does not hold up the others.
// A test killed for taking too long leaves no volume behind: the program ends with it (FUSE
// unmounts on SIGTERM), and fusermount3 unmounts should the program itself be killed. `options`
// are mount options besides.
inline int serveUntilUnmounted(char *program, char *mountpoint, const fuse_operations &operations, const std::string &options = {})
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() == 1)
        return 1;
    std::string mountOptions = options.empty() ? "auto_unmount" : "auto_unmount," + options;
    std::vector<char *> arguments{program, mountpoint, const_cast<char *>("-f"), const_cast<char *>("-o"), mountOptions.data()};
    return fuse_main(int(arguments.size()), arguments.data(), &operations, nullptr);
}
