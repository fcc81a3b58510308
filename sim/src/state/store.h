// The state directory: the durable machine file, the transient channels
// file, the journal, and the lock that makes each load-act-save atomic
// across processes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zrsim/machine.h"

namespace zrsim::detail {

// Largest request a channel keeps while it waits for its reply read.
constexpr uint32_t kMaxPendingRequest = ZR_READ_REQUEST_SIZE;
constexpr uint32_t kChannelCount = 255;
constexpr size_t kChannelsHeaderSize = 32;

struct ChannelSlot {
    bool pending = false;
    uint32_t last_refused = 0;  // 0 when nothing was refused
    std::vector<uint8_t> request;
};

// The machine for a pure query (opening a device, a control request) without
// taking the lock: the process's parsed copy when the state file has not
// changed since, else a locked load. Null when the state does not parse;
// the reason is then this thread's last_unreachable().
std::shared_ptr<const Machine> peek_machine(const std::string& dir);

// Holds the directory's lock from construction to destruction.
class Session {
public:
    explicit Session(std::string dir);  // throws Error
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const std::string& dir() const { return dir_; }

    // The stored machine, parsed once per process and change. A missing file
    // becomes the default preset; a file that does not parse gives null and
    // the reason in *error.
    std::shared_ptr<const Machine> machine(std::string* error);
    // Like machine() but throws Error when the file does not parse.
    std::shared_ptr<const Machine> machine_or_throw();
    void save(const Machine& machine);

    // Channels: the hand-out counter and one slot per channel number.
    uint32_t next_channel();
    ChannelSlot read_slot(uint32_t channel, bool with_request);
    void write_slot(uint32_t channel, const ChannelSlot& slot);

    void journal_append(JournalEntry entry);
    std::vector<std::string> journal_read_lines();
    // Forgets channels and the journal (a fresh machine has neither).
    void clear_transients();
    void clear_journal();

private:
    int channels_fd();
    std::array<uint8_t, kChannelsHeaderSize>& header();
    bool channels_valid();
    uint64_t read_header_word(uint32_t offset);
    void write_header_word(uint32_t offset, uint64_t value);

    std::string dir_;
    int lock_fd_ = -1;
    int channels_fd_ = -1;
    std::optional<std::array<uint8_t, kChannelsHeaderSize>> header_;
};

}  // namespace zrsim::detail
