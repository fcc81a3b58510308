// Which disks a disk command acts on: the disks a caller lists (list mode)
// or every disk of a core (all mode), resolved in one configuration.
#pragma once

#include <cstdint>

#include "config/zr_core.h"

// The longest disk list a caller may pass: far more than any configuration
// holds, and short enough that its packet stays one transfer.
constexpr uint32_t ZR_MAX_LISTED_DISKS = 65536;

struct ZR_DiskSelection {
    const ZR_DevicePath* paths;
    uint32_t count;
    bool all;
};

// True for the physical devices all mode selects: disks, never the
// records that stand for the core itself.
bool ZR_IsSelectableDisk(const ZR_C_PhysicalDevice& disk);

// The core the selection is sent to: in list mode the caller's; in all mode
// the library's own core, named by any of the paths (63 when none is).
uint32_t ZR_DiskSelectionCore(const ZR_DiskSelection& selection, const ZR_CoreInstance& given,
                              ZR_CoreInstance& core);

// A caller's disk arguments checked and made a selection with the core it
// goes to: 7 without a core, for arguments that select nothing (no disk
// listed and all 0), for a list without paths and for one longer than
// ZR_MAX_LISTED_DISKS; otherwise as ZR_DiskSelectionCore.
uint32_t ZR_DiskCommandTarget(const ZR_CoreInstance* given, uint32_t disk_count,
                              const ZR_DevicePath* disks, uint32_t all, ZR_DiskSelection& selection,
                              ZR_CoreInstance& core);

// The selected disks of one configuration, in the caller's order (list
// mode) or in configuration order (all mode), held in a tracked block.
class ZR_SelectedDisks {
public:
    explicit ZR_SelectedDisks(const char* tag) : tag_(tag) {}
    ~ZR_SelectedDisks() { release(); }
    ZR_SelectedDisks(const ZR_SelectedDisks&) = delete;
    ZR_SelectedDisks& operator=(const ZR_SelectedDisks&) = delete;

    // 11 when a listed path names no disk of this configuration: the disks
    // listed before it stay resolved. 48 when the list cannot be held.
    uint32_t resolve(const ZR_Core& core, const ZR_DiskSelection& selection);

    uint32_t count() const { return count_; }
    const ZR_C_PhysicalDevice& at(uint32_t index) const { return *disks_[index]; }

private:
    void release();

    const char* tag_;
    const ZR_C_PhysicalDevice** disks_ = nullptr;
    uint32_t count_ = 0;
};
