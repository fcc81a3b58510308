// Disk commands (Function 29): write-back cache, read-ahead and SMART
// polling switched in a disk's Features word, the identify LED and its
// extended patterns, and the data-returning commands, whose page read 4116
// answers on the channel the command came on. Each decodes its own packet:
// every listed disk is checked before any changes, so one packet gets one
// verdict. None of them moves the generation: they change the disks' own
// state, not the configuration's shape.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bytes.h"
#include "driver/create.h"
#include "state/store.h"
#include "zrsim/model.h"

namespace zrsim::detail {

struct DiskCommandOutcome {
    Verdict verdict;
    std::string detail;    // the decoded packet, for the journal
    bool changed = false;  // a disk's Features or LED changed: the machine is saved
    // A data-returning command replaces the channel's staged page: with
    // `page`, or with nothing when it is refused.
    bool stages = false;
    std::optional<StagedPage> page;
};

using DiskCommand = DiskCommandOutcome (*)(Machine& machine, const ByteReader& packet);

DiskCommandOutcome write_back_on(Machine& machine, const ByteReader& packet);
DiskCommandOutcome write_back_off(Machine& machine, const ByteReader& packet);
DiskCommandOutcome read_ahead_on(Machine& machine, const ByteReader& packet);
DiskCommandOutcome read_ahead_off(Machine& machine, const ByteReader& packet);
DiskCommandOutcome smart_poll_on(Machine& machine, const ByteReader& packet);
DiskCommandOutcome smart_poll_off(Machine& machine, const ByteReader& packet);
// Identify (0x4005) blinks the LED, 0x4020 + n shows extended pattern n,
// identify off (0x402B) puts it out.
DiskCommandOutcome identify(Machine& machine, const ByteReader& packet);
DiskCommandOutcome led_pattern(Machine& machine, const ByteReader& packet);
DiskCommandOutcome identify_off(Machine& machine, const ByteReader& packet);
// 0x400E-0x4014: the page of the first listed disk, staged when the disk
// has such a page.
DiskCommandOutcome stage_disk_page(Machine& machine, const ByteReader& packet);

// Read 4116: the staged page, 8192 bytes, or the status it is refused with.
struct StagedPageAnswer {
    uint32_t status = ZR_STS_SUCCESS;
    std::vector<uint8_t> page;
    std::string detail;
};
StagedPageAnswer answer_staged_page(const Machine& machine,
                                    const std::optional<StagedPage>& staged);

}  // namespace zrsim::detail
