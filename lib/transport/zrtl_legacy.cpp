// Enumeration of an older driver generation's configuration device, whose
// reply lists disks and arrays in its own record format. Kept as a library
// operation for tools that still meet that driver.
#include <cstdio>
#include <cstring>

#include "transport/zr_bytes.h"
#include "transport/zrtl.h"

namespace {

// The reply read is 256 KiB; its block is allocated one page larger so that the page-aligned start
// still leaves this many bytes.
constexpr uint32_t kReplySize = 256 * 1024;
constexpr uint32_t kChannelReadSize = 512;
constexpr uint32_t kRequestSize = 1024;
// The first 512 bytes of the reply are skipped; the walk starts at the first record.
constexpr size_t kFirstRecord = 512;
constexpr uint32_t kLegacyDiskRecord = 1024;
// A record whose device route is 0xFFFF is named as the configuration device, with identifier and
// number 0.
constexpr uint16_t kConfigRoute = 0xFFFF;

// Field offsets of the legacy records.
constexpr size_t kDiskCapacity = 28;
constexpr size_t kDiskDeviceRoute = 12;
constexpr size_t kDiskCoreRoute = 14;
constexpr size_t kArrayLength = 144;
constexpr size_t kArrayCapacity = 80;
constexpr size_t kArrayDeviceRoute = 52;
constexpr size_t kArrayCoreRoute = 54;

// Indexed by ZRTL_LegacyKind values 1, 3 and 4; the empty slots match no kind that is used.
const char* const kPrefixes[] = {"", "\\\\.\\config", "", "\\\\.\\array", "\\\\.\\disk"};

void fill_entry(ZRTL_LegacyEntry& entry, ZRTL_LegacyKind kind, uint64_t identifier, uint32_t route,
                uint32_t number)
{
    if (number == kConfigRoute) {
        kind = ZRTL_LEGACY_CONFIG;
        identifier = 0;
        number = 0;
    }
    entry.Kind = kind;
    entry.Identifier = identifier;
    entry.DigitGroups = 0;

    // The route is written three bits at a time from the low end, each group
    // as a digit and "_", until what remains is below 8.
    char groups[ZRTL_DEVICE_NAME_SIZE] = "";
    size_t used = 0;
    uint32_t rest = route;
    // Example: route 70 writes "6_", leaves 8, writes "0_", leaves 1 and stops, giving "6_0_" and
    // DigitGroups 2. The used bound keeps each snprintf inside groups.
    do {
        used += std::snprintf(groups + used, sizeof groups - used, "%u_", rest & 7);
        ++entry.DigitGroups;
        rest >>= 3;
    } while (rest >= 8 && used < sizeof groups - 3);
    std::snprintf(entry.Name, sizeof entry.Name, "%s%s%u", kPrefixes[kind], groups, number);
}

}  // namespace

uint32_t ZRTL_LegacyWalk(const uint8_t* reply, size_t size, ZRTL_LegacyEntry* entries,
                         uint32_t max_entries)
{
    ZR_ByteView view(reply, size);
    uint32_t filled = 0;
    size_t at = kFirstRecord;
    // The walk stops at max_entries, or when not even a 4-byte tag fits in the reply.
    while (filled < max_entries && view.contains(at, 4)) {
        uint32_t tag = view.u32(at);
        if (tag == ZR_TAG_PHYSICAL_DEVICE) {
            // Disk records are a fixed 1024 bytes, and a record cut off by the end of the reply
            // ends the walk.
            if (!view.contains(at, kLegacyDiskRecord))
                break;
            fill_entry(entries[filled++], ZRTL_LEGACY_DISK, view.u64(at + kDiskCapacity),
                       view.u16(at + kDiskCoreRoute), view.u16(at + kDiskDeviceRoute));
            at += kLegacyDiskRecord;
        } else if (tag == ZR_TAG_LOGICAL_DEVICE) {
            // An array record gives its own length in 4-byte words at offset 144: 40 means 160
            // bytes. A length of 0 could never advance the walk, so it ends it.
            uint64_t length = 4ull * view.u32(at + kArrayLength);
            if (length == 0 || !view.contains(at, length) ||
                !view.contains(at, kArrayDeviceRoute + 4))
                break;
            fill_entry(entries[filled++], ZRTL_LEGACY_ARRAY, view.u64(at + kArrayCapacity),
                       view.u16(at + kArrayCoreRoute), view.u16(at + kArrayDeviceRoute));
            at += length;
        } else {
            // Any other tag ends the walk, so the records must follow one another with no gap.
            break;
        }
    }
    return filled;
}

uint32_t ZRTL_LegacyEnumerate(ZRTL_LegacyEntry* entries, uint32_t max_entries)
{
    if (!entries || max_entries == 0)
        return 0;
    ZRTL_HANDLE channel =
        ZRTL_Open("\\\\.\\KXConfig0", ZRTL_OPEN_EXISTING, ZRTL_FLAGS_NO_BUFFERING);
    if (!channel)
        return 0;
    uint32_t filled = 0;
    // Allocated through the tracked allocator because ZRTL_Transfer refuses untracked buffers; the
    // extra page absorbs the alignment offset.
    void* block = ZRTL_AllocFunc(kReplySize + ZRTL_PAGE_SIZE, "ZRTL_LegacyEnumerate");
    auto* buffer = static_cast<uint8_t*>(ZRTL_PageAlign(block));
    if (buffer) {
        std::memset(buffer, 0, kReplySize);
        // The first 512 bytes read from the channel start with the channel id, which addresses the
        // reply.
        if (ZRTL_Transfer(ZRTL_READ, channel, buffer, 0, kChannelReadSize) == ZRTL_DONE) {
            uint32_t channel_id = ZR_ByteView(buffer, kReplySize).u32(0);
            // The request reuses the front of the same buffer and is zeroed so that fields it does
            // not set read as 0.
            std::memset(buffer, 0, kRequestSize);
            ZR_ByteWriter request(buffer, kRequestSize);
            request.put_u32(0, ZR_FN_READ);
            request.put_u32(4, channel_id);
            request.put_u32(32, ZR_CFG_READ_CONFIG);
            // Write the request, then read the reply at channel_id times ZR_MAILBOX_UNIT; if any
            // step fails, filled stays 0.
            if (ZRTL_Transfer(ZRTL_WRITE, channel, buffer, 0, kRequestSize) == ZRTL_DONE &&
                ZRTL_Transfer(ZRTL_READ, channel, buffer, uint64_t{channel_id} * ZR_MAILBOX_UNIT,
                              kReplySize) == ZRTL_DONE)
                filled = ZRTL_LegacyWalk(buffer, kReplySize, entries, max_entries);
        }
        // The original block is freed, not the aligned pointer, since only the block is in the
        // allocation table.
        ZRTL_Free(block);
    }
    ZRTL_Close(channel);
    return filled;
}
