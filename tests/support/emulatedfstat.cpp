// Preloaded, after umockdev's own library, into a program that reaches an
// emulated device node: fstat() on the node's descriptor reports the
// emulated device's number, as stat() on its path already does. umockdev
// makes a character device of a pseudo-terminal and keeps which device
// each terminal stands for in $UMOCKDEV_DIR/dev/.ptymap (_dev_pts_N ->
// "MAJOR:MINOR"); its stat() answers from there, fstat() here does too.
// libinput compares the two before it takes a device.
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void emulated_number(int fd, struct stat *status)
{
    const char *root = getenv("UMOCKDEV_DIR");
    if (!root || !S_ISCHR(status->st_mode))
        return;
    char link[64], terminal[256], map[512], number[32];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, terminal, sizeof terminal - 1);
    if (length <= 0 || strncmp(terminal, "/dev/pts/", 9) != 0)
        return;
    terminal[length] = '\0';
    snprintf(map, sizeof map, "%s/dev/.ptymap/_dev_pts_%s", root, terminal + 9);
    const ssize_t got = readlink(map, number, sizeof number - 1);
    unsigned major_number, minor_number;
    if (got <= 0)
        return;
    number[got] = '\0';
    if (sscanf(number, "%u:%u", &major_number, &minor_number) == 2)
        status->st_rdev = makedev(major_number, minor_number);
}

} // namespace

extern "C" int fstat(int fd, struct stat *status)
{
    static int (*real)(int, struct stat *);
    if (!real)
        real = reinterpret_cast<int (*)(int, struct stat *)>(dlsym(RTLD_NEXT, "fstat"));
    const int result = real(fd, status);
    if (result == 0)
        emulated_number(fd, status);
    return result;
}

extern "C" int fstat64(int fd, struct stat64 *status)
{
    static int (*real)(int, struct stat64 *);
    if (!real)
        real = reinterpret_cast<int (*)(int, struct stat64 *)>(dlsym(RTLD_NEXT, "fstat64"));
    const int result = real(fd, status);
    if (result == 0)
        emulated_number(fd, reinterpret_cast<struct stat *>(status));
    return result;
}
