// The simulated driver's side of the configuration wire format: the bytes of
// a configuration reply, and the text form of the machine's state file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zrsim/model.h"

namespace zrsim {

// Record sizes as the driver writes them.
constexpr uint32_t kControllerRecordSize = 136;
constexpr uint32_t kDiskRecordSize = 256;
constexpr uint32_t kDiskRecordShortSize = 128;
constexpr uint32_t kSepRecordSize = 64;
constexpr uint32_t kArrayHeaderSize = 512;
constexpr uint32_t kElementEntrySize = 64;
constexpr uint32_t kReferenceEntrySize = 16;

// Length of one logical-device record: header, element table, parents and
// spares. An array in a transform has a second record, its destination's.
uint32_t array_record_size(const Array& array);
// Length of the whole reply: header, records, end tag.
size_t config_reply_size(const Config& config, bool short_disks);

// The reply to a configuration read: header (Function 1, generation at 52
// and 56), then controllers, disks (present ones only; 128-byte records
// when short_disks), arrays (each followed by its transform destination's
// record, if any) and SEPs, then a zero tag. Free space is derived.
std::vector<uint8_t> encode_config_reply(const Config& config, uint64_t generation,
                                         bool short_disks);

// The state file's text. format_machine's output always parses back to an
// equal machine; parse_machine accepts anything without crashing and
// explains in `error` what it could not read.
std::string format_machine(const Machine& machine);
bool parse_machine(std::string_view text, Machine& machine, std::string& error);

}  // namespace zrsim
