#include "file_packet_dump.h"

#include "packet_record.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantor {

namespace {

// The folder a recording goes into, opened one folder at a time from the
// root (or the working folder): every folder on the way, links followed,
// must be this user's or root's. A folder of another user's could hold a
// link that leads the recording into a folder of this user's, where it
// would empty a file of theirs. The recording's own name comes back in
// leaf; -1 and why when the folder cannot be had.
int openRecordingFolder(const std::string &path, std::string &leaf, std::string &why)
{
    const std::size_t slash = path.rfind('/');
    leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
    const bool absolute = path[0] == '/';
    int at = ::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::string walked = absolute ? "" : ".";
    std::size_t from = 0;
    while (at >= 0 && from <= folder.size()) {
        const std::size_t to = std::min(folder.find('/', from), folder.size());
        const std::string name = folder.substr(from, to - from);
        from = to + 1;
        if (name.empty() || name == ".")
            continue;
        const int next = ::openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(at);
        if (next < 0) {
            why = std::strerror(errno);
            return -1;
        }
        walked += "/" + name;
        struct stat st {};
        if (::fstat(next, &st) != 0 || (st.st_uid != ::getuid() && st.st_uid != 0)) {
            ::close(next);
            why = "its folder " + walked + " belongs to another user";
            return -1;
        }
        at = next;
    }
    if (at < 0)
        why = std::strerror(errno);
    return at;
}

} // namespace

FilePacketDump::FilePacketDump(const std::string &path) : path_(path) {}

FilePacketDump::~FilePacketDump()
{
    if (file_)
        std::fclose(file_);
}

bool FilePacketDump::OpenStream()
{
    if (path_.empty())
        return false;
    // A recording often goes to a shared folder: a link planted there must
    // not send it elsewhere, and a file of another user is not overwritten.
    // The file is emptied only once it is known to be this user's own.
    std::string leaf, why;
    const int folder = openRecordingFolder(path_, leaf, why);
    if (folder < 0)
        return Refuse(why.c_str());
    const int fd = ::openat(folder, leaf.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    const int openError = errno;
    ::close(folder);
    if (fd < 0)
        return Refuse(std::strerror(openError));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_uid != ::getuid()) {
        ::close(fd);
        return Refuse("it belongs to another user");
    }
    // A pipe or a socket blocks the receiver's thread as soon as its reader
    // stops reading (one without a reader was refused by the open): a
    // recording goes to a file, or a device such as /dev/null.
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
        ::close(fd);
        return Refuse("it is a pipe");
    }
    if (::fcntl(fd, F_SETFL, 0) != 0 || (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0)
        || !(file_ = ::fdopen(fd, "wb"))) {
        const int error = errno;
        ::close(fd);
        return Refuse(std::strerror(error));
    }
    return true;
}

bool FilePacketDump::Refuse(const char *reason)
{
    std::fprintf(stderr, "cannot record to %s: %s; going on without recording\n", path_.c_str(), reason);
    return false;
}

int FilePacketDump::WritePacket(const Packet &packet)
{
    if (!file_)
        return 0;
    const auto now = std::chrono::system_clock::now();
    if (first_) {
        lastTime_ = now;
        first_ = false;
    }
    PacketRecord record{};
    record.delayMs = std::chrono::duration_cast<std::chrono::microseconds>(now - lastTime_).count() / 1000;
    std::memcpy(record.packet, packet.data(), std::size_t(std::min(packet.size(), kPacketSize)));
    lastTime_ = now;

    const bool written = std::fwrite(&record, sizeof record, 1, file_) == 1 && std::fflush(file_) == 0;
    if (!written) {
        // A full disk or a vanished medium: say so once and stop recording;
        // the pen goes on working.
        std::fprintf(stderr, "recording to %s stopped: %s\n", path_.c_str(), std::strerror(errno));
        std::fclose(file_);
        file_ = nullptr;
        return 0;
    }
    return int(sizeof record);
}

} // namespace vantor
