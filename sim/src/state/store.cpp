#include "state/store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

namespace {

[[noreturn]] void no_state_dir(const std::string& reason)
{
    throw Error("no state directory: " + reason + "; set ZRSIM_DIR or XDG_STATE_HOME");
}

// The default below HOME is taken only from an absolute path to an existing
// directory: otherwise the state would land in the working directory, or a
// HOME that does not exist would be created (as root, for zradm).
std::string home_state_dir()
{
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        no_state_dir("HOME is not set");
    const std::string named = std::string("HOME (") + home + ")";
    if (*home != '/')
        no_state_dir(named + " is not an absolute path");
    struct stat st {};
    if (::stat(home, &st) != 0)
        no_state_dir(named + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode))
        no_state_dir(named + " is not a directory");
    return std::string(home) + "/.local/state/zrsim";
}

}  // namespace

std::string state_dir()
{
    if (const char* dir = std::getenv("ZRSIM_DIR"); dir && *dir)
        return dir;
    // A relative XDG_STATE_HOME is invalid and ignored, as the base directory
    // convention says.
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg == '/')
        return std::string(xdg) + "/zrsim";
    return home_state_dir();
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
constexpr uint32_t kChannelsMagic = 0x3243525A;  // "ZRC2": slots with a staged page
constexpr uint32_t kHdrMagic = 0;
constexpr uint32_t kHdrLastChannel = 8;
constexpr uint32_t kHdrJournalSeq = 16;
constexpr uint32_t kSlotsStart = 4096;
constexpr uint32_t kSlotMetaSize = 32;
constexpr uint32_t kSlotFlags = 0;
constexpr uint32_t kSlotLastRefused = 4;
constexpr uint32_t kSlotRequestLength = 8;
constexpr uint32_t kSlotStagedCode = 12;
constexpr uint32_t kSlotStagedDiskId = 16;
constexpr uint32_t kSlotStagedRoute = 24;
constexpr uint32_t kSlotStagedCore = 26;
constexpr uint32_t kSlotSize = kSlotMetaSize + kMaxPendingRequest;
constexpr uint32_t kSlotPending = 0x1;
constexpr uint32_t kSlotStaged = 0x2;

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

std::string state_path(const std::string& dir, const char* name)
{
    return dir + "/" + name;
}

// What stands at a name instead of a regular file, for a message.
std::string kind_of(int dir_fd, const char* name, mode_t mode)
{
    struct Kind {
        mode_t type;
        const char* text;
    };
    static constexpr Kind kKinds[] = {
        {S_IFDIR, "a directory"},        {S_IFIFO, "a FIFO"},         {S_IFSOCK, "a socket"},
        {S_IFCHR, "a character device"}, {S_IFBLK, "a block device"},
    };
    if (S_ISLNK(mode)) {
        char target[4096];
        const ssize_t n = ::readlinkat(dir_fd, name, target, sizeof target);
        return n > 0 ? "a symbolic link (to " + std::string(target, static_cast<size_t>(n)) + ")"
                     : "a symbolic link";
    }
    for (const Kind& kind : kKinds) {
        if ((mode & S_IFMT) == kind.type)
            return kind.text;
    }
    return "no regular file";
}

std::string refusal_text(const std::string& path, const std::string& kind)
{
    return "the state file " + path + " is " + kind + ", not a regular file";
}

// Opens a state file relative to the state directory: never through a link,
// never blocking (a FIFO or a device opens at once and is then refused), and
// only a regular file. Returns the descriptor; no descriptor with errno
// ENOENT when there is no file and `flags` do not create one; no descriptor
// with the reason in `refusal` for anything else.
Descriptor open_state_file(int dir_fd, const std::string& dir, const char* name, int flags,
                           std::string& refusal)
{
    const std::string path = state_path(dir, name);
    Descriptor fd(::openat(dir_fd, name, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    struct stat st {};
    if (!fd) {
        const int open_error = errno;
        if (open_error == ENOENT)
            return fd;
        if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
            refusal = refusal_text(path, kind_of(dir_fd, name, st.st_mode));
        } else {
            refusal = "cannot open " + path + ": " + std::strerror(open_error);
        }
        return fd;
    }
    if (::fstat(fd.get(), &st) != 0) {
        refusal = "cannot read " + path + ": " + std::strerror(errno);
        fd.reset();
    } else if (!S_ISREG(st.st_mode)) {
        refusal = refusal_text(path, kind_of(dir_fd, name, st.st_mode));
        fd.reset();
    }
    return fd;
}

Descriptor open_state_file_or_throw(int dir_fd, const std::string& dir, const char* name, int flags)
{
    std::string refusal;
    Descriptor fd = open_state_file(dir_fd, dir, name, flags, refusal);
    if (!refusal.empty())
        throw Error(refusal);
    return fd;
}

void remove_state_file(int dir_fd, const std::string& dir, const char* name)
{
    if (::unlinkat(dir_fd, name, 0) != 0 && errno != ENOENT)
        fail_errno("cannot remove", state_path(dir, name));
}

// Why the state directory, as stat describes it, is not to be used; empty
// when it is. It holds what every process trusts, and `zradm` runs as root: a
// directory that another user owns or can write could hold links or special
// files planted for root to write through.
std::string state_dir_refusal(const std::string& dir, const struct stat& st)
{
    if (st.st_uid != ::geteuid()) {
        return "the state directory " + dir + " is owned by user " + std::to_string(st.st_uid) +
               ", not by this user (" + std::to_string(::geteuid()) + "); refused";
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return "the state directory " + dir + " is writable by group or others (mode " + mode +
               "); refused";
    }
    return {};
}

// The state directory, created when missing. A link in its place could
// point anywhere, so the directory itself is never reached through one.
Descriptor open_state_dir(const std::string& dir)
{
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    Descriptor fd(::open(dir.c_str(), flags));
    if (!fd && errno == ENOENT) {
        make_dirs(dir);
        fd.reset(::open(dir.c_str(), flags));
    }
    struct stat st {};
    if (!fd) {
        const int open_error = errno;
        if (::lstat(dir.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            throw Error("the state directory " + dir +
                        " is a symbolic link; refused (name the directory itself)");
        }
        errno = open_error;
        fail_errno("cannot open the state directory", dir);
    }
    if (::fstat(fd.get(), &st) != 0)
        fail_errno("cannot read the state directory", dir);
    if (const std::string refusal = state_dir_refusal(dir, st); !refusal.empty())
        throw Error(refusal);
    return fd;
}

// The state file mapped for parsing: on a first access per process this is
// far cheaper than copying it into the heap. Only a file within
// kMaxMachineFileSize is mapped, so populating the mapping at once is cheap.
class MappedFile {
public:
    MappedFile(int fd, size_t size) : size_(size)
    {
        if (size_ == 0)
            return;
        void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (p != MAP_FAILED)
            data_ = p;
    }
    ~MappedFile()
    {
        if (data_)
            ::munmap(data_, size_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool ok() const { return data_ != nullptr || size_ == 0; }
    std::string_view text() const
    {
        return data_ ? std::string_view(static_cast<const char*>(data_), size_)
                     : std::string_view();
    }

private:
    void* data_ = nullptr;
    size_t size_ = 0;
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

constexpr const char* kResetHint = "; 'zrsim reset' starts a fresh machine";

}  // namespace

std::shared_ptr<const Machine> peek_machine(const std::string& dir)
{
    // The parsed copy serves only while the directory is still one this
    // process may use; otherwise the session below says why not.
    struct stat dir_st {};
    struct stat st {};
    if (::lstat(dir.c_str(), &dir_st) == 0 && S_ISDIR(dir_st.st_mode) &&
        state_dir_refusal(dir, dir_st).empty() &&
        ::lstat(state_path(dir, kMachineFile).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        bool hit = false;
        std::string error;
        auto machine = cached(dir, key_of(st), std::nullopt, hit, &error);
        if (hit) {
            if (!machine)
                remember_unreachable(error);
            return machine;
        }
    }
    std::string error;
    Session session(dir);
    std::shared_ptr<const Machine> machine = session.machine(&error);
    if (!machine)
        remember_unreachable(error);
    return machine;
}

Session::Session(std::string dir) : dir_(std::move(dir)), dir_fd_(open_state_dir(dir_))
{
    lock_fd_ = open_state_file_or_throw(dir_fd_.get(), dir_, kLockFile, O_RDWR | O_CREAT);
    while (::flock(lock_fd_.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            fail_errno("cannot lock", state_path(dir_, kLockFile));
    }
}

// Closing the lock's only descriptor releases the lock.
Session::~Session() = default;

std::shared_ptr<const Machine> Session::absent(const std::string& why, std::string* error)
{
    if (error)
        *error = why;
    return nullptr;
}

std::shared_ptr<const Machine> Session::machine(std::string* error)
{
    const std::string path = state_path(dir_, kMachineFile);
    std::string refusal;
    Descriptor file = open_state_file(dir_fd_.get(), dir_, kMachineFile, O_RDONLY, refusal);
    if (!refusal.empty())
        return absent(refusal + kResetHint, error);
    const uint64_t saves = read_save_counter(lock_fd_.get());
    if (!file) {
        // Only a directory that never held a machine starts with the default
        // one; a machine that went missing (deleted, on a disk that is gone)
        // must not be silently replaced.
        if (saves != 0)
            return absent("the machine state " + path + " is missing" + kResetHint, error);
        const Machine fresh = make_preset("default");
        save(fresh);
        clear_transients();
        install_drive_folders(dir_, fresh);
        return machine(error);
    }
    struct stat st {};
    if (::fstat(file.get(), &st) != 0)
        fail_errno("cannot read", path);
    if (st.st_size > kMaxMachineFileSize) {
        return absent("the machine state " + path + " is too large (" + std::to_string(st.st_size) +
                          " bytes, at most " + std::to_string(kMaxMachineFileSize) + ")" +
                          kResetHint,
                      error);
    }
    const CacheKey key = key_of(st);
    bool hit = false;
    auto machine = cached(dir_, key, saves, hit, error);
    if (hit)
        return machine;
    CacheEntry entry;
    entry.key = key;
    entry.saves = saves;
    Machine parsed;
    std::string why;
    const MappedFile mapped(file.get(), static_cast<size_t>(st.st_size));
    if (!mapped.ok())
        fail_errno("cannot read", path);
    if (parse_machine(mapped.text(), parsed, why)) {
        entry.machine = std::make_shared<const Machine>(std::move(parsed));
    } else {
        entry.error = "the machine state " + path + " does not parse (" + why + ")" + kResetHint;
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

// Written to machine.tmp, synced and renamed over machine. The temporary
// file is always a new one (a leftover, or whatever stands in its name, is
// removed first), so a save never writes through anything planted there.
void Session::save(const Machine& machine)
{
    const std::string text = format_machine(machine);
    const std::string temp = state_path(dir_, kMachineTemp);
    const std::string path = state_path(dir_, kMachineFile);
    struct stat old {};
    const int64_t old_mtime =
        ::fstatat(dir_fd_.get(), kMachineFile, &old, AT_SYMLINK_NOFOLLOW) == 0 ? mtime_ns(old) : 0;
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const int64_t stamp = std::max(int64_t{now.tv_sec} * 1000000000 + now.tv_nsec, old_mtime + 1);
    const struct timespec times[2] = {{stamp / 1000000000, stamp % 1000000000},
                                      {stamp / 1000000000, stamp % 1000000000}};

    remove_state_file(dir_fd_.get(), dir_, kMachineTemp);
    const Descriptor fd(::openat(dir_fd_.get(), kMachineTemp,
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        fail_errno("cannot write", temp);
    struct stat st {};
    if (!full_pwrite(fd.get(), text.data(), text.size(), 0) || ::futimens(fd.get(), times) != 0 ||
        ::fsync(fd.get()) != 0 || ::fstat(fd.get(), &st) != 0) {
        fail_errno("cannot write", temp);
    }
    if (::renameat(dir_fd_.get(), kMachineTemp, dir_fd_.get(), kMachineFile) != 0)
        fail_errno("cannot replace", path);
    ::fsync(dir_fd_.get());

    const uint64_t saves = read_save_counter(lock_fd_.get()) + 1;
    uint8_t raw[8];
    ByteWriter(raw, sizeof raw).u64(0, saves);
    full_pwrite(lock_fd_.get(), raw, sizeof raw, 0);

    std::lock_guard<std::mutex> hold(cache_mutex);
    cache()[dir_] = CacheEntry{key_of(st), saves, std::make_shared<const Machine>(machine), {}};
}

int Session::channels_fd()
{
    if (!channels_fd_) {
        channels_fd_ =
            open_state_file_or_throw(dir_fd_.get(), dir_, kChannelsFile, O_RDWR | O_CREAT);
    }
    return channels_fd_.get();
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
    if (r.u32(kSlotFlags) & kSlotStaged) {
        slot.staged = StagedPage{r.u32(kSlotStagedCode), r.u64(kSlotStagedDiskId),
                                 r.u16(kSlotStagedRoute), r.u16(kSlotStagedCore)};
    }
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
    w.u32(kSlotFlags, (slot.pending ? kSlotPending : 0) | (slot.staged ? kSlotStaged : 0));
    w.u32(kSlotLastRefused, slot.last_refused);
    w.u32(kSlotRequestLength, length);
    if (slot.staged) {
        w.u32(kSlotStagedCode, slot.staged->code);
        w.u64(kSlotStagedDiskId, slot.staged->disk_id);
        w.u16(kSlotStagedRoute, slot.staged->device_route);
        w.u16(kSlotStagedCore, slot.staged->core_route);
    }
    std::copy_n(slot.request.begin(), length, raw.begin() + kSlotMetaSize);
    full_pwrite(channels_fd(), raw.data(), raw.size(),
                kSlotsStart + static_cast<off_t>(channel) * kSlotSize);
}

void Session::journal_append(JournalEntry entry)
{
    entry.seq = read_header_word(kHdrJournalSeq) + 1;
    write_header_word(kHdrJournalSeq, entry.seq);
    const std::string line = format_journal_entry(entry) + "\n";
    const Descriptor fd =
        open_state_file_or_throw(dir_fd_.get(), dir_, kJournalFile, O_WRONLY | O_CREAT | O_APPEND);
    if (::write(fd.get(), line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        fail_errno("cannot append to", state_path(dir_, kJournalFile));
}

Descriptor Session::open_journal(int64_t& size)
{
    Descriptor fd = open_state_file_or_throw(dir_fd_.get(), dir_, kJournalFile, O_RDONLY);
    struct stat st {};
    if (fd && ::fstat(fd.get(), &st) != 0)
        fail_errno("cannot read", state_path(dir_, kJournalFile));
    size = st.st_size;
    return fd;
}

void Session::clear_journal()
{
    remove_state_file(dir_fd_.get(), dir_, kJournalFile);
    write_header_word(kHdrJournalSeq, 0);
}

void Session::clear_transients()
{
    channels_fd_.reset();
    header_.reset();
    remove_state_file(dir_fd_.get(), dir_, kChannelsFile);
    clear_journal();
}

void stream_journal(const std::string& dir, const std::function<void(std::string_view)>& line)
{
    // No line the machine writes comes near this; a longer one is damage and
    // is skipped rather than gathered in memory.
    constexpr size_t kMaxLine = 64 * 1024;
    int64_t size = 0;
    Descriptor fd;
    {
        Session session(dir);
        fd = session.open_journal(size);
    }
    if (!fd)
        return;
    std::string pending;
    bool skipping = false;
    std::vector<char> buf(64 * 1024);
    for (int64_t at = 0; at < size;) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(size - at, buf.size()));
        const ssize_t got = full_pread(fd.get(), buf.data(), want, at);
        if (got <= 0)
            break;  // cut short meanwhile (a clear)
        at += got;
        std::string_view piece(buf.data(), static_cast<size_t>(got));
        for (size_t nl; (nl = piece.find('\n')) != std::string_view::npos;) {
            if (!skipping) {
                pending.append(piece.substr(0, nl));
                line(pending);
            }
            pending.clear();
            skipping = false;
            piece.remove_prefix(nl + 1);
        }
        if (!skipping)
            pending.append(piece);
        if (pending.size() > kMaxLine) {
            pending.clear();
            skipping = true;
        }
    }
    // What follows the last newline is a line cut short by a crash.
}

}  // namespace detail
}  // namespace zrsim
