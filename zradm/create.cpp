/*
 * Carries out the create command once its request is parsed. It checks the level's disk-count and
 * option rules, turns disk numbers into device paths, asks the library for the largest possible
 * size, settles the requested size and then creates the array. run_create fixes this order, and
 * each step prints its own refusal, after which run_create returns 0. A result of 1 means the
 * array was created or, with MaxSize, the size was only reported. The snapshot passed in serves
 * the membership, usability and spare-size checks, and both library calls go to
 * zradm_current_core().
 */
#include "zradm/create.h"

#include <cinttypes>
#include <cstring>

#include "api/zr_api.h"
#include "protocol/zr_wire.h"
#include "zradm/array_levels.h"
#include "zradm/cli_print.h"
#include "zradm/config_lookup.h"
#include "zradm/device_paths.h"
#include "zradm/option_tables.h"
#include "zradm/state.h"

namespace {

// The options the non-redundant levels refuse, in the order they are checked.
bool refuses_redundancy_options(const CreateRequest& r, const char* name)
{
    // Checks run in this order, so when several redundancy options are given only the first one
    // found is named; true means none was given.
    if (!r.Spares.empty())
        return option_not_available("spare-disk", name);
    if (r.Priority)
        return option_not_available("priority", name);
    if (r.SubMemberGiven)
        return option_not_available("sub-member", name);
    if (r.NoSync)
        return option_not_available("no-sync", name);
    return true;
}

bool level_rules(const ZR_ConfigInfo& config, const CreateRequest& r, const Level& l)
{
    const int n = static_cast<int>(r.Disks.size());
    const int64_t s = r.SubMember;
    // Each rule is written as condition || refuse_with(message), so a message is reached only when
    // its condition fails, and && stops the chain at the first rule that refuses.
    switch (l.level) {
    case LEVEL_LINEAR: return refuses_redundancy_options(r, l.name);
    case LEVEL_VOLUME:
        return refuses_redundancy_options(r, l.name) &&
               (n <= 8 || refuse_with("VOLUME is limited to 8 drives\n"));
    case LEVEL_RAIDABLE:
        // The single disk must also belong to no array yet; disk_in_no_array names the array that
        // holds it.
        return (n == 1 || refuse_with("--disk must be one for RAIDAble\n")) &&
               refuses_redundancy_options(r, l.name) && disk_in_no_array(config, r.Disks[0]);
    case LEVEL_RAID0:
        return refuses_redundancy_options(r, l.name) &&
               ((n >= 2 && n <= 8) || refuse_with("RAID0 requires at least 2 to 8 drives\n"));
    case LEVEL_RAID1:
        return no_sub_member(r.SubMemberGiven, l.name) &&
               (n == 2 || refuse_with("RAID1 requires 2 drives\n"));
    case LEVEL_RAID1N:
        return no_sub_member(r.SubMemberGiven, l.name) &&
               (n >= 3 || refuse_with("RAID1n requires 3 or more drives\n")) &&
               (n <= 8 || refuse_with("RAID1n is limited to 8 drives\n"));
    case LEVEL_RAID10:
        // The disk count is tested first here: 5 disks get the even-count message, while 6 go on
        // to the sub-member test.
        return (n >= 4 && n <= 8 && n % 2 == 0)
                   ? no_sub_member(r.SubMemberGiven, l.name)
                   : refuse_with("RAID10 must have an even number of 4 to 8 disks\n");
    case LEVEL_RAID10N:
        // The sub-member count must be 2 or more and must pass divisible against the disk count,
        // so 6 disks with no usable sub-member count are still refused.
        return (n >= 6 || refuse_with("RAID10n requires a minimum of 6 disks\n")) &&
               (s >= 2 || refuse_with("sub-member must be 2 or greater for RAID10n\n")) &&
               divisible(n, s);
    case LEVEL_RAID5:
        return (n >= 3 ||
                refuse_with("must select at least 3 drives for a RAID5, zradm -C -? for help\n")) &&
               (n <= 8 || refuse_with("RAID5 is limited to 8 drives, zradm -C -? for help\n")) &&
               no_sub_member(r.SubMemberGiven, l.name);
    case LEVEL_RAID50:
        return (n >= 6 ||
                refuse_with(
                    "must select at least 6 drives for a RAID50, zradm -C -? for help\n")) &&
               (s >= 3 || refuse_with("--sub-member must be 3 or greater for RAID50\n")) &&
               divisible(n, s);
    case LEVEL_RAID6:
        return (n >= 4 ||
                refuse_with("must select at least 4 drives for a RAID6, zradm -C -? for help\n")) &&
               (n <= 8 || refuse_with("RAID6 is limited to 8 drives, zradm -C -? for help\n")) &&
               no_sub_member(r.SubMemberGiven, l.name);
    case LEVEL_RAID60:
        return (n >= 8 ||
                refuse_with(
                    "must select at least 8 drives for a RAID60, zradm -C -? for help\n")) &&
               (s >= 4 || refuse_with("--sub-member must be 4 or greater for RAID60\n")) &&
               divisible(n, s);
    default: return refuse_with("error, no RAID type specified\n");
    }
}

bool contains(const std::vector<int>& list, int value)
{
    for (int v : list)
        if (v == value)
            return true;
    return false;
}

// The cache-tag chunk sizes the library takes, in KiB; 0 lets it choose.
constexpr int64_t kChunkSizesTaken[] = {0, 64, 128, 256};

// Separates a chunk-size refusal from other invalid parameters in query_largest_size.
bool chunk_size_taken(int64_t kib)
{
    for (int64_t taken : kChunkSizesTaken)
        if (taken == kib)
            return true;
    return false;
}

bool settle_size(const CreateRequest& r, uint64_t largest, uint64_t& size, bool& only_report)
{
    only_report = false;
    size = r.SizeMib;
    // Percent wins over every other size option: 25 percent of a 4000 MiB largest size gives 1000
    // MiB.
    if (r.Percent) {
        size = static_cast<uint64_t>(r.Percent) * largest / 100;
        return true;
    }
    // MaxSize prints the largest size and sets only_report, so run_create returns success without
    // creating anything.
    if (r.MaxSize) {
        cli_print("Maximum Possible Size: %" PRId64 " MB\n", mib_to_megabytes(largest));
        only_report = true;
        return true;
    }
    // A size typed in megabytes is checked against the largest size and converted into size by
    // size_within_largest; a MiB size is used as given.
    if (r.SizeMegabytes != 0 && !size_within_largest(r.SizeMegabytes, largest, &size)) {
        cli_print("size entered is larger than maximum possible size of %" PRId64 "\n",
                  mib_to_megabytes(largest));
        return false;
    }
    // With no size given, the array takes the whole largest size, unless that size is below
    // ZRADM_MIN_ARRAY_MIB.
    if (size == 0) {
        size = largest;
        if (largest < ZRADM_MIN_ARRAY_MIB) {
            cli_print("there is insufficient free space (%" PRId64
                      "MB) to create the requested array\n",
                      static_cast<int64_t>(largest));
            return false;
        }
    }
    return true;
}

bool flags_agree(const CreateRequest& r)
{
    if (r.NoSync && r.Zero)
        return refuse_with("--no-sync and --zero options can't both be specified\n");
    if (r.LeaveExistingData && r.Zero)
        return refuse_with(
            "--leave-existing-data and --zero options can not be specified at the same time\n");
    return true;
}

uint32_t flags_of(const CreateRequest& r, const Level& l)
{
    // The no-sync flag is passed only for redundant levels; the other flags pass exactly as
    // requested.
    return (r.Zero ? ZR_CREATE_FAST_ZERO : 0) | (r.LeaveExistingData ? ZR_CREATE_KEEP_DATA : 0) |
           (r.NoSync && l.redundant ? ZR_CREATE_NO_SYNC : 0) |
           (r.ScanArray ? ZR_CREATE_BACKGROUND_SCAN : 0);
}

}  // namespace

bool disk_in_no_array(const ZR_ConfigInfo& config, int disk)
{
    // Reports the first array, in table order, that holds the disk.
    for (int a = 0; a < config_array_count(config); ++a) {
        if (disk_is_member(config.Arrays[a], disk)) {
            cli_print("--disk %d is already part of array %d\n", disk,
                      config.Arrays[a].Parts[0].DeviceRoute);
            return false;
        }
    }
    return true;
}

bool new_array_members(const ZR_ConfigInfo& config, const CreateRequest& r, const Level& level,
                       DiskPaths& disks, SparePaths& spares)
{
    // Spares are collected only for redundant levels, and before the disks, so a spare error is
    // reported first. A spare that is also listed as a disk is refused before its usability is
    // checked.
    if (level.redundant) {
        for (int number : r.Spares) {
            if (contains(r.Disks, number)) {
                cli_print("spare disk %d is in array disk list\n", number);
                return false;
            }
            const ZR_DiskInfo* disk = usable_disk(config, number);
            // usable_disk has already printed the reason; this line adds which list the number
            // came from.
            if (!disk) {
                cli_print("spare disk %d not present or valid\n", number);
                return false;
            }
            spares.add(disk->Name);
        }
    }
    for (int number : r.Disks) {
        const ZR_DiskInfo* disk = usable_disk(config, number);
        if (!disk) {
            cli_print("disk %d not present or valid\n", number);
            return false;
        }
        disks.add(disk->Name);
    }
    return true;
}

bool query_largest_size(const CreateRequest& r, const Level& l, uint32_t spans, uint32_t members,
                        const DiskPaths& disks, const SparePaths& spares, uint64_t& largest)
{
    uint8_t result[ZR_CREATE_INFO_RESULT_SIZE] = {};
    // Passes the same layout, shape, disk and spare paths and chunk size that run_create later
    // passes to ZR_ApiCreateLogicalDevice.
    uint32_t status =
        ZR_ApiGetCreateInfo(zradm_current_core(), l.layout, disks.count, spares.count, 0,
                            static_cast<uint32_t>(r.CacheTagSize), 0, 0, spans, members,
                            disks.data(), spares.data(), 0, 0, 0, 0, 1, result);
    if (status == ZR_STS_DEVICE_SMART_ERROR)
        return refuse_with(
            "The command failed because one of the drives is displaying SMART errors\n");
    if (status == ZR_STS_UNSUPPORT_FEATURE_SET)
        return refuse_with("Support for the selected raid level is disabled\n");
    // The library has named the chunk size it refused; that is the message.
    if (status == ZRTL_STS_INVALID_PARAMETER && !chunk_size_taken(r.CacheTagSize))
        return false;
    // Any other failure, including an invalid parameter when the chunk size is a listed one, gets
    // the general size message.
    if (status != ZR_STS_SUCCESS)
        return refuse_with(
            "error determining maximum possible size, check command arguments to make sure "
            "you have "
            "enough space on the selected disks for provided size parameter\n");
    // The largest size sits at a fixed offset in the result buffer and is copied out with memcpy,
    // which works for any alignment of that offset.
    std::memcpy(&largest, result + ZR_CREATE_INFO_LARGEST_SIZE, sizeof largest);
    return true;
}

// Each spare must hold what one member of the array holds: the array's size
// over the members that carry data in one span, times one span's share.
bool spares_large_enough(const ZR_ConfigInfo& config, const CreateRequest& r, const Level& l,
                         uint64_t size_mib, uint32_t spans, uint32_t members)
{
    // With no spares, or fewer than two members per span, there is nothing to check.
    if (r.Spares.empty() || members < 2)
        return true;
    // Example: spans 2, members 3 and parity 1 give 2 * (3 - 1) = 4 data members, so a 1000 MiB
    // array needs 250 MiB per spare, rounded up. Without parity each span counts as one member, so
    // a one-span mirror needs the whole size.
    uint64_t data_members = uint64_t{spans} * (l.parity ? members - l.parity : 1);
    // data_members is 0 only when spans is 0; the share is then the whole size.
    uint64_t share = data_members ? (size_mib + data_members - 1) / data_members : size_mib;
    for (int number : r.Spares) {
        const ZR_DiskInfo* disk = find_disk(config, number);
        // Capacity is converted from sectors to MiB; a spare missing from the snapshot counts as
        // zero capacity and is refused.
        uint64_t capacity_mib = disk ? disk->Capacity * ZR_SECTOR_SIZE / 1048576 : 0;
        if (capacity_mib < share) {
            cli_print("spare disk %d is too small for the array\n", number);
            return false;
        }
    }
    return true;
}

int run_create(const ZR_ConfigInfo& config, const CreateRequest& r)
{
    const Level* level = level_of(r.Level);
    if (!level)
        return refuse_with("error, no RAID type specified\n");
    if (r.Disks.empty())
        return refuse_with("no disks were selected, zradm -C -? for help\n");
    if (!level_rules(config, r, *level))
        return 0;

    SparePaths spares;
    DiskPaths disks;
    if (!new_array_members(config, r, *level, disks, spares))
        return 0;

    uint32_t spans = 0, members = 0;
    // shape_of derives spans and members from the level, the disk count and the sub-member count,
    // and both library calls use them.
    shape_of(*level, static_cast<int>(r.Disks.size()), static_cast<int>(r.SubMember), spans,
             members);
    uint64_t largest = 0, size = 0;
    bool only_report = false;
    if (!query_largest_size(r, *level, spans, members, disks, spares, largest) ||
        !settle_size(r, largest, size, only_report))
        return 0;
    if (only_report)
        return 1;
    // Spare sizes can only be checked once the final size is known; the flag-conflict check runs
    // last, just before the create.
    if (!spares_large_enough(config, r, *level, size, spans, members) || !flags_agree(r))
        return 0;

    char path[ZR_PATH_SIZE] = "";
    uint32_t status = ZR_ApiCreateLogicalDevice(
        zradm_current_core(), level->layout, disks.count, spares.count, r.Cache,
        static_cast<uint32_t>(r.CacheTagSize), flags_of(r, *level), size, spans, members,
        disks.data(), spares.data(), r.Name, static_cast<uint32_t>(std::strlen(r.Name)), r.Priority,
        0, 0, r.PreferredId, 0, path);
    // Every failure status of the create gets this one message.
    if (status != ZR_STS_SUCCESS)
        return refuse_with("error creating array, check arguments\n");
    cli_print("created successfully\n");
    return 1;
}
