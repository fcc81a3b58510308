/*
 * Carries out zradm -CC once its words are parsed. The request is checked against the level's disk
 * counts and option limits, and the source array is looked up. Then the disks and spares become
 * device paths, the driver is asked for the largest size, and the destination size is settled from
 * the source's capacity. The destination is created without a sync and flagged as a copy target,
 * the configuration is read again until the new array shows up under the chosen ID, and the copy
 * from the source onto it is started. The source's path, capacity and busy state are copied out
 * before the create, because the configuration is read again afterwards.
 */
#include "zradm/create_copy.h"

#include <cinttypes>
#include <cstring>

#include "platform/zr_platform.h"
#include "zradm/array_id.h"
#include "zradm/array_levels.h"
#include "zradm/cli_print.h"
#include "zradm/config_lookup.h"
#include "zradm/create.h"
#include "zradm/device_paths.h"
#include "zradm/manage/items.h"
#include "zradm/options.h"
#include "zradm/state.h"

namespace {

// 2048 sectors make one MiB, so a sector here is 512 bytes.
constexpr uint64_t kSectorsPerMib = 2048;
// The destination is written by the copy: it is not initialised, and the
// driver is told what it is for.
constexpr uint32_t kCopyTarget = 0x8000;
// The background-scan flag is added to these in run_create_copy when the request asks for it.
constexpr uint32_t kCopyFlags = ZR_CREATE_NO_SYNC | kCopyTarget;
// How often, a second apart, the configuration is read for the new array.
constexpr int kLooksForNewArray = 10;
// With 10 looks at 1000 ms each, the wait for the new array lasts at least ten seconds before it
// gives up.
constexpr uint32_t kLookIntervalMs = 1000;

// Spares, a task priority and sub-members mean nothing to the levels
// without redundancy.
bool refuses_redundancy_options(const CreateRequest& r, const char* name)
{
    // The checks stop at the first option found, so only one is named even when several were
    // given.
    if (!r.Spares.empty())
        return option_not_available("spare-disk", name);
    if (r.Priority)
        return option_not_available("priority", name);
    if (r.SubMemberGiven)
        return option_not_available("sub-member", name);
    return true;
}

// The create rules, with the copy's help hint and limits: a volume and
// RAID10n take any number of disks, RAID60 spans of three.
bool level_rules(const ZR_ConfigInfo& config, const CreateRequest& r, const Level& l)
{
    // The sub-member count stays 64-bit as parsed, so a large or negative value is compared as
    // given.
    const int n = static_cast<int>(r.Disks.size());
    const int64_t s = r.SubMember;
    switch (l.level) {
    case LEVEL_LINEAR:
    case LEVEL_VOLUME: return refuses_redundancy_options(r, l.name);
    case LEVEL_RAIDABLE:
        // The count check runs before disk_in_no_array, so r.Disks[0] is read only when exactly
        // one disk is listed.
        return refuses_redundancy_options(r, l.name) &&
               (n == 1 || refuse_with("--disk must be one for RAIDAble\n")) &&
               disk_in_no_array(config, r.Disks[0]);
    case LEVEL_RAID0:
        return refuses_redundancy_options(r, l.name) &&
               (n >= 2 || refuse_with("RAID0 requires at least two drives\n")) &&
               (n <= 8 || refuse_with("RAID0 allows a maximum of eight drives\n"));
    case LEVEL_RAID1:
        return no_sub_member(r.SubMemberGiven, l.name) &&
               (n == 2 || refuse_with("RAID1 requires 2 drives\n"));
    case LEVEL_RAID1N:
        return no_sub_member(r.SubMemberGiven, l.name) &&
               (n >= 3 || refuse_with("RAID1n requires 3 or more drives\n")) &&
               (n <= 8 || refuse_with("RAID1n is limited to 8 drives\n"));
    case LEVEL_RAID10:
        // The count is checked before the sub-member. For example, 6 disks go on to the sub-member
        // check, while 5 or 10 are refused.
        return (n >= 4 && n <= 8 && n % 2 == 0)
                   ? no_sub_member(r.SubMemberGiven, l.name)
                   : refuse_with("RAID10 must have an even number of 4 to 8 disks\n");
    case LEVEL_RAID10N:
        // divisible is reached only once s is at least 2, so it never sees a zero or negative
        // count. RAID10n has no upper disk limit here apart from the disk list's own.
        return (s >= 2 || refuse_with("sub-member must be 2 or greater for RAID10n\n")) &&
               divisible(n, s);
    case LEVEL_RAID5:
        return (n >= 3 ||
                refuse_with(
                    "must select at least 3 drives for a RAID5, zradm -CC -? for help\n")) &&
               (n <= 8 || refuse_with("RAID5 is limited to 8 drives, zradm -CC -? for help\n")) &&
               no_sub_member(r.SubMemberGiven, l.name);
    case LEVEL_RAID50:
        // RAID50 and RAID60 set only a lower disk count. The upper bound comes from the disk
        // list's limit.
        return (n >= 6 ||
                refuse_with(
                    "must select at least 6 drives for a RAID50, zradm -CC -? for help\n")) &&
               (s >= 3 || refuse_with("--sub-member must be 3 or greater for RAID50\n")) &&
               divisible(n, s);
    case LEVEL_RAID6:
        return (n >= 4 ||
                refuse_with(
                    "must select at least 4 drives for a RAID6, zradm -CC -? for help\n")) &&
               (n <= 8 || refuse_with("RAID6 is limited to 8 drives, zradm -CC -? for help\n")) &&
               no_sub_member(r.SubMemberGiven, l.name);
    case LEVEL_RAID60:
        return (n >= 8 ||
                refuse_with(
                    "must select at least 8 drives for a RAID60, zradm -CC -? for help\n")) &&
               (s >= 3 || refuse_with("--sub-member must be 3 or greater for RAID60\n")) &&
               divisible(n, s);
    // A level that level_of accepts but that has no case above is refused here.
    default: return refuse_with("error, no RAID type specified\n");
    }
}

// Returns null after printing why. A negative number means the array option was never given, since
// that option's range starts at 1.
const ZR_ArrayInfo* source_array(const ZR_ConfigInfo& config, const CreateRequest& r)
{
    if (r.SourceArray < 0) {
        cli_print("no array specified for create copy operation\n");
        return nullptr;
    }
    const ZR_ArrayInfo* source = find_array(config, r.SourceArray);
    if (!source) {
        cli_print("array %d not found\n", r.SourceArray);
        return nullptr;
    }
    // Arrays that foreign_array reports cannot be copied.
    if (foreign_array(*source)) {
        print_foreign_array(r.SourceArray);
        return nullptr;
    }
    return source;
}

// What the copy needs of its source once the configuration is read again.
struct Source {
    // The source's device name, passed to the copy call.
    ZR_DevicePath path;
    // The source's capacity, taken from Parts[0].Capacity. settle_size turns it into MiB.
    uint64_t sectors;
    // Whether task_active reported a task on the source when the request was checked.
    bool busy;
};

// The destination holds at least the whole source: by default exactly that,
// rounded up to a whole MiB.
bool settle_size(const CreateRequest& r, const Source& source, uint64_t largest, uint64_t& size)
{
    // Rounds up to a whole MiB. For example, 204801 sectors need (204801 + 2047) / 2048 = 101 MiB,
    // while 204800 sectors need exactly 100.
    const uint64_t needed = (source.sectors + kSectorsPerMib - 1) / kSectorsPerMib;
    size = needed;
    // An explicit size replaces the default through size_within_largest. The refusal shows the
    // largest size converted back to megabytes.
    if (r.SizeMegabytes != 0 && !size_within_largest(r.SizeMegabytes, largest, &size)) {
        cli_print("size entered is larger than maximum possible size of %" PRId64 "\n",
                  mib_to_megabytes(largest));
        return false;
    }
    // The 50 MiB minimum is checked before the busy source, so a tiny size is reported first.
    if (size < ZRADM_MIN_ARRAY_MIB) {
        cli_print("there is insufficient free space (%" PRIu64
                  "MB) to create the requested array\n",
                  size);
        return false;
    }
    if (source.busy)
        return refuse_with("can't copy while a task is active\n");
    // Without a size the copy takes the whole source, which must fit.
    if (r.SizeMegabytes == 0 && largest < size) {
        cli_print("there is insufficient free space (%" PRIu64
                  "MB) to create the requested array\n",
                  largest);
        return false;
    }
    // An explicit size must still hold the source. The message shows the source size rounded down,
    // so 204801 sectors are reported as 100MB even though 101 MiB are needed.
    if (size < needed) {
        cli_print("size specified %" PRIu64 "MB is smaller than current size of %" PRIu64
                  "MB, create copy not possible\n",
                  size, source.sectors / kSectorsPerMib);
        return false;
    }
    return true;
}

// The driver lists a new array a moment after it made it: the configuration
// is read again, a second apart, until the array with that ID is there.
bool find_new_array(uint64_t id, ZR_DevicePath& path)
{
    // Each look sleeps first, so the first read comes a second after the create.
    for (int look = 0; look < kLooksForNewArray; ++look) {
        ZRPF_Sleep(kLookIntervalMs);
        zradm_read_config(false);
        // The configuration is taken fresh from zradm_config() after each read, not from the
        // caller's, which was read before the array existed.
        const ZR_ConfigInfo& config = *zradm_config();
        for (int a = 0; a < config_array_count(config); ++a)
            if (config.Arrays[a].Parts[0].ID == id) {
                copy_device_path(path, config.Arrays[a].Parts[0].Name);
                return true;
            }
        // One dot per unsuccessful look, as progress.
        cli_print(".");
    }
    // Converted so it matches %llx on every platform, whatever type uint64_t is.
    const unsigned long long shown = id;
    cli_print("can't find id (0x%012llx) of newly created array\n", shown);
    return false;
}

}  // namespace

int run_create_copy(const ZR_ConfigInfo& config, const CreateRequest& r)
{
    const Level* level = level_of(r.Level);
    if (!level)
        return refuse_with("error, no RAID type specified\n");
    // The empty check comes before level_rules, which reads r.Disks[0] for RAIDAble.
    if (r.Disks.empty())
        return refuse_with("no disks were selected, zradm -CC -? for help\n");
    if (!level_rules(config, r, *level))
        return 0;
    const ZR_ArrayInfo* found = source_array(config, r);
    if (!found)
        return 0;
    // The capacity and busy state are taken from the caller's configuration. The path is copied in
    // the next step.
    Source source{{}, found->Parts[0].Capacity, task_active(*found)};
    copy_device_path(source.path, found->Parts[0].Name);
    // A preferred ID wins over a drawn one. The same ID is how find_new_array later recognises the
    // destination.
    const uint64_t id = r.PreferredId ? r.PreferredId : draw_array_id(config);

    DiskPaths disks;
    SparePaths spares;
    if (!new_array_members(config, r, *level, disks, spares))
        return 0;
    uint32_t spans = 0, members = 0;
    // shape_of derives the span and member counts that are passed to the size query, the spare
    // check and the create.
    shape_of(*level, static_cast<int>(r.Disks.size()), static_cast<int>(r.SubMember), spans,
             members);
    uint64_t largest = 0;
    if (!query_largest_size(r, *level, spans, members, disks, spares, largest))
        return 0;
    // A max-size request stops here with 0, after showing the size, and nothing is created.
    if (r.MaxSize) {
        cli_print("Maximum Possible Size: %" PRId64 " MB\n", mib_to_megabytes(largest));
        return 0;
    }
    uint64_t size = 0;
    // Spares are checked only against the settled size, since each must hold one member's share of
    // it.
    if (!settle_size(r, source, largest, size) ||
        !spares_large_enough(config, r, *level, size, spans, members))
        return 0;

    const uint32_t flags = kCopyFlags | (r.ScanArray ? ZR_CREATE_BACKGROUND_SCAN : 0);
    char created[ZR_PATH_SIZE] = "";
    // The size is in MiB. The name length is given explicitly, and the ID is the one chosen above.
    uint32_t status = ZR_ApiCreateLogicalDevice(
        zradm_current_core(), level->layout, disks.count, spares.count, r.Cache, 0, flags, size,
        spans, members, disks.data(), spares.data(), r.Name,
        static_cast<uint32_t>(std::strlen(r.Name)), r.Priority, 0, 0, id, 0, created);
    if (status != ZR_STS_SUCCESS)
        return refuse_with("error creating array for copy, check arguments\n");
    cli_print("destination array created successfully\n");

    ZR_DevicePath target;
    // The copy needs the destination's device path, which exists only once the driver lists the
    // array.
    if (!find_new_array(id, target))
        return 0;
    // The copy runs from the source path to the new target. Unlink is passed as 1 or 0, with the
    // same task priority as the create.
    status = ZR_ApiCopyLogicalDevice(zradm_current_core(), source.path, target, 0, 0,
                                     r.Unlink ? 1 : 0, r.Priority, 0);
    if (status != ZR_STS_SUCCESS)
        return refuse_with("error starting copy operation\n");
    cli_print("copy started\n");
    return 1;
}
