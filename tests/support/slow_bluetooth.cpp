// Preloaded into a program under test: a Bluetooth adapter whose every
// answer takes long to come and is a failure. An inquiry for the devices
// nearby, and a connect on an RFCOMM socket, each wait
// SKRIB_SLOW_BLUETOOTH_MS (10 s unless set) and fail; each says on standard
// error when it starts and when it gives up, so a test can tell whether the
// program answered while the adapter still held it.
#include <bluetooth/bluetooth.h>
#include <bluetooth/hci.h>
#include <bluetooth/hci_lib.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kDefaultDelayMs = 10000;

void takeLongAndFail(const char *what, int error)
{
    const char *setting = std::getenv("SKRIB_SLOW_BLUETOOTH_MS");
    const int delayMs = setting ? std::atoi(setting) : kDefaultDelayMs;
    std::fprintf(stderr, "slow bluetooth: %s started\n", what);
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    std::fprintf(stderr, "slow bluetooth: %s failed\n", what);
    errno = error;
}

template <typename Function>
Function next(const char *name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

int hci_get_route(bdaddr_t *)
{
    return 0;
}

int hci_open_dev(int)
{
    return ::open("/dev/null", O_RDWR | O_CLOEXEC);
}

int hci_inquiry(int, int, int, const uint8_t *, inquiry_info **, long)
{
    takeLongAndFail("inquiry", EHOSTDOWN);
    return -1;
}

// The RFCOMM socket is a local stream: only its connect matters here.
int socket(int domain, int type, int protocol)
{
    static const auto realSocket = next<int (*)(int, int, int)>("socket");
    if (domain == AF_BLUETOOTH)
        return realSocket(AF_UNIX, type, 0);
    return realSocket(domain, type, protocol);
}

int connect(int fd, const sockaddr *address, socklen_t length)
{
    static const auto realConnect = next<int (*)(int, const sockaddr *, socklen_t)>("connect");
    if (address && address->sa_family == AF_BLUETOOTH) {
        takeLongAndFail("connect", EHOSTUNREACH);
        return -1;
    }
    return realConnect(fd, address, length);
}

} // extern "C"
