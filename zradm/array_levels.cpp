/*
 * Maps each level value to one row of kLevels. level_of searches the rows in order and gives null
 * when no row has the value. shape_of turns a disk count into spans and members per span by the
 * row's Shape. The refusal helpers print through cli_print and return false, or return true when
 * nothing is wrong.
 */
#include "zradm/array_levels.h"

#include "protocol/zr_wire.h"
#include "zradm/cli_print.h"

namespace {

constexpr Level kLevels[] = {
    {LEVEL_LINEAR, ZR_LD_TYPE_VOLUME, Shape::NByOne, "LINEAR", false, 0},
    {LEVEL_VOLUME, ZR_LD_TYPE_VOLUME, Shape::NByOne, "VOLUME", false, 0},
    {LEVEL_RAIDABLE, ZR_LD_TYPE_RAIDABLE, Shape::OneByOne, "RAIDAble", false, 0},
    {LEVEL_RAID0, ZR_LD_TYPE_STRIPE_MIRROR, Shape::NByOne, "RAID0", false, 0},
    {LEVEL_RAID1, ZR_LD_TYPE_STRIPE_MIRROR, Shape::OneByTwo, "RAID1", true, 0},
    {LEVEL_RAID1N, ZR_LD_TYPE_STRIPE_MIRROR, Shape::OneByN, "RAID1n", true, 0},
    {LEVEL_RAID10, ZR_LD_TYPE_STRIPE_MIRROR, Shape::HalfByTwo, "RAID10", true, 0},
    {LEVEL_RAID10N, ZR_LD_TYPE_STRIPE_MIRROR, Shape::NBySub, "RAID10n", true, 0},
    {LEVEL_RAID5, ZR_LD_TYPE_PARITY, Shape::OneByN, "RAID5", true, 1},
    {LEVEL_RAID50, ZR_LD_TYPE_PARITY, Shape::NBySub, "RAID50", true, 1},
    {LEVEL_RAID6, ZR_LD_TYPE_DUAL_PARITY, Shape::OneByN, "RAID6", true, 2},
    {LEVEL_RAID60, ZR_LD_TYPE_DUAL_PARITY, Shape::NBySub, "RAID60", true, 2},
};

}  // namespace

const Level* level_of(int32_t level)
{
    for (const Level& l : kLevels)
        if (l.level == level)
            return &l;
    return nullptr;
}

void shape_of(const Level& l, int n, int s, uint32_t& spans, uint32_t& members)
{
    switch (l.shape) {
    case Shape::NByOne:
        spans = n;
        members = 1;
        break;
    case Shape::OneByOne:
        spans = 1;
        members = 1;
        break;
    case Shape::OneByTwo:
        spans = 1;
        members = 2;
        break;
    case Shape::OneByN:
        spans = 1;
        members = n;
        break;
    case Shape::HalfByTwo:
        // An odd count loses a disk: 5 disks make 2 spans of 2.
        spans = n / 2;
        members = 2;
        break;
    case Shape::NBySub:
        // 8 disks with s = 3 make 2 spans of 3, and 2 disks are left over; an s of 0 gives 0 spans
        // of 0.
        spans = s > 0 ? n / s : 0;
        members = s;
        break;
    }
}

bool refuse_with(const char* message)
{
    // The message is printed as data through "%s", so a "%" in it is not read as a format.
    cli_print("%s", message);
    return false;
}

bool option_not_available(const char* option, const char* level)
{
    cli_print("--%s option not available for %s\n", option, level);
    return false;
}

bool no_sub_member(bool sub_member_given, const char* level)
{
    return sub_member_given ? option_not_available("sub-member", level) : true;
}

bool divisible(int n, int64_t s)
{
    // An s of 0 or less is refused with the same message. 8 disks pass with s = 4 and fail with s
    // = 3.
    return s > 0 && n % s == 0 ? true
                               : refuse_with("number of disks not evenly divisible by sub count\n");
}
