/*
 * Carries out the transform command: it checks the destination level against the disk count, works
 * out the destination's shape in spans and members, resolves each disk to a device name and picks
 * an idle source array. It then asks the driver how large the destination could be. With
 * --max-size that figure is reported and nothing changes; otherwise the destination size is
 * settled against it and the source's current capacity before the transform is started. A failed
 * check prints its own reason and run_transform returns 0.
 */
#include "zradm/transform.h"

#include <cinttypes>
#include <cstring>

#include "zradm/array_levels.h"
#include "zradm/cli_print.h"
#include "zradm/config_lookup.h"
#include "zradm/create.h"
#include "zradm/device_paths.h"
#include "zradm/manage/items.h"
#include "zradm/options.h"
#include "zradm/state.h"

namespace {

// Array capacity is counted in sectors; 2048 of them make one MiB.
constexpr uint64_t kSectorsPerMib = 2048;

// The disk counts each destination level takes. RAID50 and RAID60 leave the
// disks past the last whole span unused rather than refuse them.
bool level_rules(const ZR_ConfigInfo& config, const TransformRequest& r, const Level& l)
{
    // n is the number of listed disks and s the sub-member value.
    const int n = static_cast<int>(r.Disks.size());
    const int64_t s = r.SubMember;
    switch (l.level) {
    case LEVEL_LINEAR:
    case LEVEL_VOLUME: return no_sub_member(r.SubMemberGiven, l.name);
    // Each clause either passes or prints through refuse_with; && stops at the first failing
    // clause, so only one reason is printed.
    case LEVEL_RAIDABLE:
        return no_sub_member(r.SubMemberGiven, l.name) &&
               (n == 1 || refuse_with("--disk must be one for RAIDAble\n")) &&
               disk_in_no_array(config, r.Disks[0]);
    case LEVEL_RAID0:
        return no_sub_member(r.SubMemberGiven, l.name) &&
               (n >= 2 || refuse_with("RAID0 requires at least two drives\n")) &&
               (n <= 8 || refuse_with("RAID0 allows a maximum of eight drives\n"));
    case LEVEL_RAID1:
        return no_sub_member(r.SubMemberGiven, l.name) &&
               (n == 2 || refuse_with("RAID1 requires 2 drives\n"));
    case LEVEL_RAID1N:
        return no_sub_member(r.SubMemberGiven, l.name) &&
               (n >= 3 || refuse_with("RAID1n requires 3 or more drives\n"));
    // RAID10 checks its disk count before the sub-member rule: 4, 6 or 8 disks pass, while 5 or 10
    // are refused.
    case LEVEL_RAID10:
        return (n >= 4 && n <= 8 && n % 2 == 0)
                   ? no_sub_member(r.SubMemberGiven, l.name)
                   : refuse_with("RAID10 must have an even number of 4 to 8 disks\n");
    case LEVEL_RAID10N:
        // RAID10N needs a sub-member of at least 2 that divides the disk count; divisible gives
        // the reason when it does not.
        return (n >= 6 || refuse_with("RAID10n requires a minimum of 6 disks\n")) &&
               (s >= 2 || refuse_with("sub-member must be 2 or greater for RAID10n\n")) &&
               divisible(n, s);
    case LEVEL_RAID5:
        return (n >= 3 || refuse_with("RAID5 requires at least 3 disks\n")) &&
               no_sub_member(r.SubMemberGiven, l.name) &&
               (n <= 8 || refuse_with("RAID5 allows a maximum of 8 drives\n"));
    // RAID50 and RAID60 take a sub-member but have no divisibility check.
    case LEVEL_RAID50:
        return (n >= 6 || refuse_with("RAID50 requires at least 6 disks\n")) &&
               (s >= 3 || refuse_with("--sub-member must be 3 or greater for RAID50\n"));
    case LEVEL_RAID6:
        return (n >= 4 || refuse_with("RAID6 requires at least 4 disks\n")) &&
               no_sub_member(r.SubMemberGiven, l.name) &&
               (n <= 8 || refuse_with("RAID6 allows a maximum of 8 drives\n"));
    case LEVEL_RAID60:
        return (n >= 8 || refuse_with("RAID60 requires at least 8 disks\n")) &&
               (s >= 4 || refuse_with("--sub-member must be 4 or greater for RAID60\n"));
    default: return refuse_with("error, no RAID type specified\n");
    }
}

// The first `count` listed disks, each a usable disk.
bool element_paths(const ZR_ConfigInfo& config, const TransformRequest& r, uint32_t count,
                   DiskPaths& paths)
{
    // Only spans × members disks are resolved, so listed disks past the last whole span are never
    // looked up.
    for (uint32_t i = 0; i < count; ++i) {
        const ZR_DiskInfo* disk = usable_disk(config, r.Disks[i]);
        if (!disk) {
            cli_print("disk %d not present or valid\n", r.Disks[i]);
            return false;
        }
        paths.add(disk->Name);
    }
    return true;
}

// The array to transform: given, idle and of a type the driver reshapes.
const ZR_ArrayInfo* source_array(const ZR_ConfigInfo& config, const TransformRequest& r)
{
    // A negative SourceArray means none was given; the task check applies only to an array that
    // was found.
    const ZR_ArrayInfo* source = r.SourceArray >= 0 ? find_array(config, r.SourceArray) : nullptr;
    if (source && task_active(*source)) {
        cli_print("can't transform while %s task is active\n", task_name(*source));
        return nullptr;
    }
    if (!source) {
        cli_print("no valid array selected\n");
        return nullptr;
    }
    // LEGACY arrays are refused and the create-copy command is suggested instead.
    if (array_type_is(*source, "LEGACY")) {
        cli_print("can't transform %s type array, use create-copy command\n",
                  source->Parts[0].Type);
        return nullptr;
    }
    return source;
}

// level comes from level_of, spans and members from shape_of, and elements holds the destination's
// disk names in listed order.
struct Destination {
    const Level* level;
    uint32_t spans;
    uint32_t members;
    DiskPaths elements;
};

bool query_largest_size(const ZR_DevicePath& source, const Destination& d, uint64_t& largest)
{
    // The driver fills a byte buffer; the largest size is copied out of it at
    // ZR_TRANSFORM_INFO_LARGEST_SIZE with memcpy, so no alignment is assumed.
    uint8_t result[ZR_TRANSFORM_INFO_RESULT_SIZE] = {};
    const uint32_t status = ZR_ApiGetTransformInfo(zradm_current_core(), source, d.level->layout,
                                                   d.elements.count, 0, 0, 0, d.spans, d.members,
                                                   d.elements.data(), nullptr, 0, 0, 0, 0, result);
    // A SMART error on one of the disks gets its own message instead of the generic one.
    if (status == ZR_STS_DEVICE_SMART_ERROR)
        return refuse_with(
            "The command failed because one of the drives is displaying SMART errors\n");
    if (status != ZR_STS_SUCCESS)
        return refuse_with(
            "error determining maximum possible size, check command arguments to make sure "
            "you have enough space on the selected disks for provided size parameter\n");
    std::memcpy(&largest, result + ZR_TRANSFORM_INFO_LARGEST_SIZE, sizeof largest);
    return true;
}

uint64_t capacity_mib(const ZR_ArrayInfo& array)
{
    // Integer division drops a partial MiB: 4,194,304 sectors give 2048 MiB.
    return array.Parts[0].Capacity / kSectorsPerMib;
}

// --max-size: what the destination could hold, or that it cannot hold what
// is asked of it.
void report_largest_size(const TransformRequest& r, const ZR_ArrayInfo& source, uint64_t largest)
{
    if (r.SameSize)
        cli_print("--same-size and --max-size not allowed at the same time\n");
    // The size compared is the one typed, else the source's current capacity.
    const uint64_t wanted = r.SizeMib ? r.SizeMib : capacity_mib(source);
    if (largest < wanted)
        cli_print("No transform is possible due to insufficient space left on the selected "
                  "drive(s).\n");
    else
        cli_print("Maximum Possible Size: %" PRId64 " MB\n", mib_to_megabytes(largest));
}

// The destination's size in MiB: the source's, or the size typed. A size
// the destination cannot hold, or one smaller than the array already is, is
// refused here rather than by the driver.
bool settle_size(const TransformRequest& r, const ZR_ArrayInfo& source, uint64_t largest,
                 uint64_t& size)
{
    const uint64_t current = capacity_mib(source);
    // A typed size counts only when it is nonzero and --same-size is not given; otherwise size
    // stays at the source's capacity.
    const bool typed = r.SizeMegabytes != 0 && !r.SameSize;
    size = current;
    // For a typed size, size_within_largest does the check and writes the size; otherwise the
    // source capacity is compared with the largest size directly.
    if (typed ? !size_within_largest(r.SizeMegabytes, largest, &size) : largest < size) {
        cli_print("size entered is larger than maximum possible size of %" PRId64 "\n",
                  mib_to_megabytes(largest));
        return false;
    }
    // Shrinking is refused: typing 1000 MB for a 2048 MiB array stops here.
    if (size < current) {
        cli_print("size specified %" PRIu64 "MB is smaller than current size of %" PRIu64
                  "MB, transform not possible\n",
                  size, current);
        return false;
    }
    // A zero result, such as from a source whose capacity is under one MiB, is refused.
    return size != 0 || refuse_with("size cannot be 0 or negative\n");
}

}  // namespace

int run_transform(const ZR_ConfigInfo& config, const TransformRequest& r)
{
    // spans and members start at zero and are filled in by shape_of.
    Destination d{level_of(r.Level), 0, 0, {}};
    if (!d.level)
        return refuse_with("error, no RAID type specified\n");
    if (r.Disks.empty())
        return refuse_with("no disks were selected, zradm -T -? for help\n");
    if (!level_rules(config, r, *d.level))
        return 0;
    // The shape must be known first, because element_paths resolves exactly spans × members disks.
    shape_of(*d.level, static_cast<int>(r.Disks.size()), static_cast<int>(r.SubMember), d.spans,
             d.members);
    if (!element_paths(config, r, d.spans * d.members, d.elements))
        return 0;
    // The source is looked up only after the disks check out, so disk errors are reported first.
    const ZR_ArrayInfo* source = source_array(config, r);
    if (!source)
        return 0;
    ZR_DevicePath source_path;
    copy_device_path(source_path, source->Parts[0].Name);

    uint64_t largest = 0;
    if (!query_largest_size(source_path, d, largest))
        return 0;
    // With --max-size, 1 is returned after the report, even when it says no transform is possible.
    if (r.MaxSize) {
        report_largest_size(r, *source, largest);
        return 1;
    }
    uint64_t size = 0;
    if (!settle_size(r, *source, largest, size))
        return 0;
    // The settled size in MiB, the shape and the disk names go to the driver together with the
    // requested priority.
    const uint32_t status = ZR_ApiTransformLogicalDevice(
        zradm_current_core(), source_path, d.level->layout, d.elements.count, 0, 0, size, d.spans,
        d.members, d.elements.data(), nullptr, r.Priority, 0, 0, 0);
    if (status != ZR_STS_SUCCESS)
        return refuse_with("error transforming array, check arguments\n");
    cli_print("transform started successfully\n");
    return 1;
}
