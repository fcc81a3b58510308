// The state directory: the durable machine file, the transient channels
// file, the journal, and the lock that makes each load-act-save atomic
// across processes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "descriptor.h"
#include "zrsim/machine.h"

namespace zrsim::detail {

// The largest state file that is read: far above the largest preset's, far
// below what would strain a small machine's memory.
constexpr int64_t kMaxMachineFileSize = int64_t{8} << 20;

// Largest request a channel keeps while it waits for its reply read.
constexpr uint32_t kMaxPendingRequest = ZR_READ_REQUEST_SIZE;
constexpr uint32_t kChannelCount = 255;
constexpr size_t kChannelsHeaderSize = 32;

// What a data-returning disk command left for the next read 4116 on its
// channel: the disk (by route and ID) and the command whose page it answers.
struct StagedPage {
    uint32_t code = 0;
    uint64_t disk_id = 0;
    uint16_t device_route = 0;
    uint16_t core_route = 0;
};

struct ChannelSlot {
    bool pending = false;
    uint32_t last_refused = 0;  // 0 when nothing was refused
    std::vector<uint8_t> request;
    std::optional<StagedPage> staged;
};

// The machine for a pure query (opening a device, a control request) without
// taking the lock: the process's parsed copy when the state file has not
// changed since, else a locked load. Null when the state does not parse;
// the reason is then this thread's last_unreachable().
std::shared_ptr<const Machine> peek_machine(const std::string& dir);

// Calls `line` with each complete line of the journal as it was when the call
// began, reading it a piece at a time. The lock is held only while the journal
// is opened, so a slow consumer of the lines holds up nobody.
void stream_journal(const std::string& dir, const std::function<void(std::string_view)>& line);

// Holds the directory's lock from construction to destruction. The directory
// must be a real directory (not a link) of the effective user that no one
// else can write, and every file in it is opened relative to it, never
// through a link and only when it is a regular file; anything else throws
// Error naming the path and the reason.
class Session {
public:
    explicit Session(std::string dir);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const std::string& dir() const { return dir_; }

    // The stored machine, parsed once per process and change. A missing file
    // becomes the default preset only in a directory that has never held a
    // machine (its save counter is 0). A file that is missing after saves, is
    // no regular file, is too large or does not parse gives null and the
    // reason in *error.
    std::shared_ptr<const Machine> machine(std::string* error);
    // Like machine() but throws Error when the file does not parse.
    std::shared_ptr<const Machine> machine_or_throw();
    void save(const Machine& machine);

    // Channels: the hand-out counter and one slot per channel number.
    uint32_t next_channel();
    ChannelSlot read_slot(uint32_t channel, bool with_request);
    void write_slot(uint32_t channel, const ChannelSlot& slot);

    void journal_append(JournalEntry entry);
    // The journal for reading and its size now; no descriptor when there is
    // no journal.
    Descriptor open_journal(int64_t& size);
    // Forgets channels and the journal (a fresh machine has neither). Their
    // files are removed rather than emptied, so whatever stood in their place
    // (a link, a FIFO) is gone, never written through.
    void clear_transients();
    void clear_journal();

private:
    std::shared_ptr<const Machine> absent(const std::string& why, std::string* error);
    int channels_fd();
    std::array<uint8_t, kChannelsHeaderSize>& header();
    bool channels_valid();
    uint64_t read_header_word(uint32_t offset);
    void write_header_word(uint32_t offset, uint64_t value);

    std::string dir_;
    Descriptor dir_fd_;
    Descriptor lock_fd_;
    Descriptor channels_fd_;
    std::optional<std::array<uint8_t, kChannelsHeaderSize>> header_;
};

}  // namespace zrsim::detail
