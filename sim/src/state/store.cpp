#include "state/store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>

#include "bytes.h"
#include "os/drive_folders.h"
#include "state/unreachable.h"
#include "zrsim/wire.h"

namespace zrsim {

std::string state_dir()
{
    if (const char* dir = std::getenv("ZRSIM_DIR"); dir && *dir)
        return dir;
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg)
        return std::string(xdg) + "/zrsim";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/state/zrsim";
}

namespace detail {

namespace {

constexpr const char* kMachineFile = "machine";
constexpr const char* kMachineTemp = "machine.tmp";
constexpr const char* kChannelsFile = "channels";
constexpr const char* kJournalFile = "journal";
constexpr const char* kLockFile = "lock";

// Channels file: a header, then fixed slots so one channel's update is one
// pwrite. It is scratch data: a missing or short file reads as all zeros.
constexpr uint32_t kChannelsMagic = 0x4843525A;  // "ZRCH"
constexpr uint32_t kHdrMagic = 0;
constexpr uint32_t kHdrLastChannel = 8;
constexpr uint32_t kHdrJournalSeq = 16;
constexpr uint32_t kSlotsStart = 4096;
constexpr uint32_t kSlotMetaSize = 16;
constexpr uint32_t kSlotFlags = 0;
constexpr uint32_t kSlotLastRefused = 4;
constexpr uint32_t kSlotRequestLength = 8;
constexpr uint32_t kSlotSize = kSlotMetaSize + kMaxPendingRequest;
constexpr uint32_t kSlotPending = 0x1;

[[noreturn]] void fail_errno(const std::string& what, const std::string& path)
{
    throw Error(what + " " + path + ": " + std::strerror(errno));
}

void make_dirs(const std::string& dir)
{
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos != dir.size() && dir[pos] != '/')
            continue;
        const std::string part = dir.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            fail_errno("cannot create", part);
    }
}

ssize_t full_pread(int fd, void* buf, size_t n, off_t off)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t r =
            ::pread(fd, static_cast<char*>(buf) + done, n - done, off + static_cast<off_t>(done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        done += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(done);
}

bool full_pwrite(int fd, const void* buf, size_t n, off_t off)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pwrite(fd, static_cast<const char*>(buf) + done, n - done,
                                   off + static_cast<off_t>(done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

bool read_whole(const std::string& path, std::string& out)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    out.clear();
    char buf[16384];
    for (;;) {
        const ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        out.append(buf, static_cast<size_t>(r));
    }
    ::close(fd);
    return true;
}

// The state file mapped for parsing: on a first access per process this is
// far cheaper than copying it into the heap.
class MappedFile {
public:
    explicit MappedFile(const std::string& path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_size > 0) {
            void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ,
                             MAP_PRIVATE | MAP_POPULATE, fd, 0);
            if (p != MAP_FAILED) {
                data_ = p;
                size_ = static_cast<size_t>(st.st_size);
            }
        }
        ok_ = data_ != nullptr || st.st_size == 0;
        ::close(fd);
    }
    ~MappedFile()
    {
        if (data_)
            ::munmap(data_, size_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool ok() const { return ok_; }
    std::string_view text() const { return {static_cast<const char*>(data_), size_}; }

private:
    void* data_ = nullptr;
    size_t size_ = 0;
    bool ok_ = false;
};

// The parsed machine of a directory, valid while the file keeps its identity.
// Saves replace the file by rename and give it a modification time later
// than the one before, so a new file never looks like an old one even when
// its inode number is reused. Under the lock the lock file's save counter is
// compared as well.
struct CacheKey {
    dev_t dev = 0;
    ino_t ino = 0;
    int64_t mtime_ns = 0;
    off_t size = 0;
    bool operator==(const CacheKey&) const = default;
};

struct CacheEntry {
    CacheKey key;
    uint64_t saves = 0;
    std::shared_ptr<const Machine> machine;
    std::string error;
};

std::mutex cache_mutex;
std::map<std::string, CacheEntry>& cache()
{
    static std::map<std::string, CacheEntry> entries;
    return entries;
}

int64_t mtime_ns(const struct stat& st)
{
    return int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
}

CacheKey key_of(const struct stat& st)
{
    return {st.st_dev, st.st_ino, mtime_ns(st), st.st_size};
}

std::shared_ptr<const Machine> cached(const std::string& dir, const CacheKey& key,
                                      std::optional<uint64_t> saves, bool& hit, std::string* error)
{
    std::lock_guard<std::mutex> hold(cache_mutex);
    auto it = cache().find(dir);
    hit = it != cache().end() && it->second.key == key && (!saves || *saves == it->second.saves);
    if (!hit)
        return nullptr;
    if (!it->second.machine && error)
        *error = it->second.error;
    return it->second.machine;
}

uint64_t read_save_counter(int lock_fd)
{
    uint8_t raw[8] = {};
    full_pread(lock_fd, raw, sizeof raw, 0);
    return ByteReader(raw, sizeof raw).u64(0);
}

}  // namespace

std::shared_ptr<const Machine> peek_machine(const std::string& dir)
{
    std::string error;
    std::shared_ptr<const Machine> machine;
    bool hit = false;
    struct stat st {};
    if (::stat((dir + "/" + kMachineFile).c_str(), &st) == 0)
        machine = cached(dir, key_of(st), std::nullopt, hit, &error);
    if (!hit) {
        Session session(dir);
        machine = session.machine(&error);
    }
    if (!machine)
        remember_unreachable(error);
    return machine;
}

Session::Session(std::string dir) : dir_(std::move(dir))
{
    const std::string lock_path = dir_ + "/" + kLockFile;
    lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd_ < 0 && errno == ENOENT) {
        make_dirs(dir_);
        lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    }
    if (lock_fd_ < 0)
        fail_errno("cannot open", lock_path);
    while (::flock(lock_fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(lock_fd_);
            fail_errno("cannot lock", lock_path);
        }
    }
}

Session::~Session()
{
    if (channels_fd_ >= 0)
        ::close(channels_fd_);
    ::close(lock_fd_);  // closing the only descriptor releases the lock
}

std::shared_ptr<const Machine> Session::machine(std::string* error)
{
    const std::string path = dir_ + "/" + kMachineFile;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT)
            fail_errno("cannot read", path);
        const Machine fresh = make_preset("default");
        save(fresh);
        clear_transients();
        install_drive_folders(dir_, fresh);
        if (::stat(path.c_str(), &st) != 0)
            fail_errno("cannot read", path);
    }
    const CacheKey key = key_of(st);
    const uint64_t saves = read_save_counter(lock_fd_);
    bool hit = false;
    auto machine = cached(dir_, key, saves, hit, error);
    if (hit)
        return machine;
    CacheEntry entry;
    entry.key = key;
    entry.saves = saves;
    Machine parsed;
    std::string why;
    const MappedFile file(path);
    if (!file.ok())
        fail_errno("cannot read", path);
    if (parse_machine(file.text(), parsed, why)) {
        entry.machine = std::make_shared<const Machine>(std::move(parsed));
    } else {
        entry.error = "the machine state " + path + " does not parse (" + why +
                      "); 'zrsim reset' starts a fresh machine";
        if (error)
            *error = entry.error;
    }
    std::lock_guard<std::mutex> hold(cache_mutex);
    cache()[dir_] = entry;
    return entry.machine;
}

std::shared_ptr<const Machine> Session::machine_or_throw()
{
    std::string error;
    auto m = machine(&error);
    if (!m)
        throw Error(error);
    return m;
}

void Session::save(const Machine& machine)
{
    const std::string text = format_machine(machine);
    const std::string temp = dir_ + "/" + kMachineTemp;
    const std::string path = dir_ + "/" + kMachineFile;
    struct stat old {};
    const int64_t old_mtime = ::stat(path.c_str(), &old) == 0 ? mtime_ns(old) : 0;
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const int64_t stamp = std::max(int64_t{now.tv_sec} * 1000000000 + now.tv_nsec, old_mtime + 1);
    const struct timespec times[2] = {{stamp / 1000000000, stamp % 1000000000},
                                      {stamp / 1000000000, stamp % 1000000000}};

    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        fail_errno("cannot write", temp);
    const bool written = full_pwrite(fd, text.data(), text.size(), 0) &&
                         ::futimens(fd, times) == 0 && ::fsync(fd) == 0;
    ::close(fd);
    if (!written)
        fail_errno("cannot write", temp);
    if (::rename(temp.c_str(), path.c_str()) != 0)
        fail_errno("cannot replace", path);
    const int dir_fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }

    const uint64_t saves = read_save_counter(lock_fd_) + 1;
    uint8_t raw[8];
    ByteWriter(raw, sizeof raw).u64(0, saves);
    full_pwrite(lock_fd_, raw, sizeof raw, 0);

    struct stat st {};
    std::lock_guard<std::mutex> hold(cache_mutex);
    if (::stat(path.c_str(), &st) == 0) {
        cache()[dir_] = CacheEntry{key_of(st), saves, std::make_shared<const Machine>(machine), {}};
    } else {
        cache().erase(dir_);
    }
}

int Session::channels_fd()
{
    if (channels_fd_ < 0) {
        const std::string path = dir_ + "/" + kChannelsFile;
        channels_fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (channels_fd_ < 0)
            fail_errno("cannot open", path);
    }
    return channels_fd_;
}

// The header is read once per session and written through.
std::array<uint8_t, kChannelsHeaderSize>& Session::header()
{
    if (!header_) {
        header_.emplace();
        header_->fill(0);
        full_pread(channels_fd(), header_->data(), header_->size(), 0);
        if (ByteReader(header_->data(), header_->size()).u32(kHdrMagic) != kChannelsMagic)
            header_->fill(0);
    }
    return *header_;
}

bool Session::channels_valid()
{
    return ByteReader(header().data(), header().size()).u32(kHdrMagic) == kChannelsMagic;
}

uint64_t Session::read_header_word(uint32_t offset)
{
    return ByteReader(header().data(), header().size()).u64(offset);
}

void Session::write_header_word(uint32_t offset, uint64_t value)
{
    auto& raw = header();
    ByteWriter w(raw.data(), raw.size());
    w.u32(kHdrMagic, kChannelsMagic);
    w.u64(offset, value);
    full_pwrite(channels_fd(), raw.data(), raw.size(), 0);
}

uint32_t Session::next_channel()
{
    const uint32_t last = static_cast<uint32_t>(read_header_word(kHdrLastChannel) % kChannelCount);
    const uint32_t channel = last + 1;
    write_header_word(kHdrLastChannel, channel);
    write_slot(channel, ChannelSlot{});
    return channel;
}

ChannelSlot Session::read_slot(uint32_t channel, bool with_request)
{
    ChannelSlot slot;
    if (!channels_valid())
        return slot;
    const off_t at = kSlotsStart + static_cast<off_t>(channel) * kSlotSize;
    uint8_t meta[kSlotMetaSize] = {};
    if (full_pread(channels_fd(), meta, sizeof meta, at) != static_cast<ssize_t>(sizeof meta))
        return slot;
    const ByteReader r(meta, sizeof meta);
    slot.pending = (r.u32(kSlotFlags) & kSlotPending) != 0;
    slot.last_refused = r.u32(kSlotLastRefused);
    if (slot.pending && with_request) {
        const uint32_t length = std::min(r.u32(kSlotRequestLength), kMaxPendingRequest);
        slot.request.resize(length);
        const ssize_t got =
            full_pread(channels_fd(), slot.request.data(), length, at + kSlotMetaSize);
        slot.request.resize(static_cast<size_t>(std::max<ssize_t>(got, 0)));
    }
    return slot;
}

void Session::write_slot(uint32_t channel, const ChannelSlot& slot)
{
    if (!channels_valid())
        write_header_word(kHdrLastChannel, 0);
    const uint32_t length =
        slot.pending
            ? static_cast<uint32_t>(std::min<size_t>(slot.request.size(), kMaxPendingRequest))
            : 0;
    std::vector<uint8_t> raw(kSlotMetaSize + length, 0);
    ByteWriter w(raw.data(), raw.size());
    w.u32(kSlotFlags, slot.pending ? kSlotPending : 0);
    w.u32(kSlotLastRefused, slot.last_refused);
    w.u32(kSlotRequestLength, length);
    std::copy_n(slot.request.begin(), length, raw.begin() + kSlotMetaSize);
    full_pwrite(channels_fd(), raw.data(), raw.size(),
                kSlotsStart + static_cast<off_t>(channel) * kSlotSize);
}

void Session::journal_append(JournalEntry entry)
{
    entry.seq = read_header_word(kHdrJournalSeq) + 1;
    write_header_word(kHdrJournalSeq, entry.seq);
    const std::string line = format_journal_entry(entry) + "\n";
    const std::string path = dir_ + "/" + kJournalFile;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        fail_errno("cannot open", path);
    const bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    if (!ok)
        fail_errno("cannot append to", path);
}

std::vector<std::string> Session::journal_read_lines()
{
    std::string text;
    std::vector<std::string> lines;
    if (!read_whole(dir_ + "/" + kJournalFile, text))
        return lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t nl = text.find('\n', start);
        if (nl == std::string::npos)
            break;  // a line cut short by a crash
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

void Session::clear_journal()
{
    const std::string path = dir_ + "/" + kJournalFile;
    if (::truncate(path.c_str(), 0) != 0 && errno != ENOENT)
        fail_errno("cannot clear", path);
    write_header_word(kHdrJournalSeq, 0);
}

void Session::clear_transients()
{
    if (::ftruncate(channels_fd(), 0) != 0)
        fail_errno("cannot clear", dir_ + "/" + kChannelsFile);
    header_.reset();
    clear_journal();
}

}  // namespace detail
}  // namespace zrsim
