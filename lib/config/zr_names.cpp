/*
 * Turns the driver's numeric codes into the names used for display. Most names come from small
 * code-to-name tables searched in order, with "Unknown" or "UNKNOWN" for codes not listed. A
 * logical device's layout name also depends on its two element counts, and an element's error name
 * depends on which flag bits are set. Cache policy comes from the top two bits of a word, and
 * progress becomes a percentage.
 */
#include "config/zr_names.h"

#include <cstddef>

#include "protocol/zr_wire.h"

namespace {

struct CodeName {
    uint32_t code;
    const char* name;
};

template <size_t N>
const char* lookup(const CodeName (&table)[N], uint32_t code, const char* otherwise)
{
    // The first matching row wins, so a code listed twice takes its earlier name.
    for (const CodeName& row : table)
        if (row.code == code)
            return row.name;
    return otherwise;
}

constexpr CodeName kPhysicalTypes[] = {
    {ZR_PD_TYPE_DISK, "Disk"},
    {ZR_PD_TYPE_CORE, "Core"},
    {ZR_PD_TYPE_LEGACY, "Legacy"},
    {ZR_PD_TYPE_PROMISE, "Promise"},
};

constexpr CodeName kPhysicalStates[] = {
    {ZR_PD_STATE_ONLINE, "Online"},
    {ZR_PD_STATE_OFFLINE, "Offline"},
    {ZR_PD_STATE_SMART_ERROR, "SMART_error"},
    {ZR_PD_STATE_LOCKED, "Locked"},
};

constexpr CodeName kLogicalStates[] = {
    {ZR_LD_STATE_NORMAL, "NORMAL"},   {ZR_LD_STATE_CRITICAL, "CRITICAL"},
    {ZR_LD_STATE_OFFLINE, "OFFLINE"}, {ZR_LD_STATE_OUTDATE, "OUTDATE"},
    {ZR_LD_STATE_LOCKED, "LOCKED"},
};

constexpr CodeName kTransformTypes[] = {
    {ZR_TASK_NONE, "NOT_ACTIVE"},
    {ZR_TASK_TRANSFORM, "TRANSFORM"},
    {ZR_TASK_CREATE, "CREATE"},
    {ZR_TASK_CHECK, "CHECK"},
    {ZR_TASK_COPY, "COPY"},
    {ZR_TASK_RESTORE, "RESTORE"},
    {ZR_TASK_CHECK_BITMAP, "CHECK_BITMAP"},
    {ZR_TASK_FLUSH_BITMAP, "FLUSH_BITMAP"},
    {ZR_TASK_ZERO, "ZERO"},
    {ZR_TASK_SECURE_ERASE, "SECURE_ERASE"},
    {ZR_TASK_TIER_MOVE, "TIER_MOVE"},
};

// The none and idle states both display as "NOT_ACTIVE".
constexpr CodeName kTransformStates[] = {
    {ZR_TASK_STATE_NONE, "NOT_ACTIVE"},     {ZR_TASK_STATE_STARTED, "STARTED"},
    {ZR_TASK_STATE_PAUSED, "PAUSED"},       {ZR_TASK_STATE_SHUTDOWN, "SHUTDOWN"},
    {ZR_TASK_STATE_FAILED, "FAILED"},       {ZR_TASK_STATE_STOPPED, "STOPPED"},
    {ZR_TASK_STATE_COMPLETED, "COMPLETED"}, {ZR_TASK_STATE_NOT_COMPLETED, "NOT_COMPLETED"},
    {ZR_TASK_STATE_REMOVED, "REMOVED"},     {ZR_TASK_STATE_IDLE, "NOT_ACTIVE"},
};

constexpr CodeName kFixedLayouts[] = {
    {ZR_LD_TYPE_VOLUME, "VOLUME"},     {ZR_LD_TYPE_LEGACY, "LEGACY"},
    {ZR_LD_TYPE_RAIDABLE, "RAIDABLE"}, {ZR_LD_TYPE_PROMISE, "PROMISE"},
    {ZR_LD_TYPE_RAIDTIER, "RAIDTIER"},
};

// Shape rules of the layouts whose name depends on the element table; the
// first matching row wins; kAny as an upper bound leaves it open.
struct ShapeRule {
    uint32_t type;
    uint32_t first_min, first_max;
    uint32_t second_min, second_max;
    const char* name;
};

// As an upper bound, this means no limit.
constexpr uint32_t kAny = 0xFFFFFFFF;

// A parity layout with counts 1 and 4 is RAID5, and with 2 and 3 it is RAID50. A stripe-mirror
// layout with counts 1 and 1 matches no row and falls through to the fixed-layout table.
constexpr ShapeRule kShapeRules[] = {
    {ZR_LD_TYPE_PARITY, 1, 1, 3, kAny, "RAID5"},
    {ZR_LD_TYPE_PARITY, 2, kAny, 3, kAny, "RAID50"},
    {ZR_LD_TYPE_STRIPE_MIRROR, 1, 1, 2, 2, "RAID1"},
    {ZR_LD_TYPE_STRIPE_MIRROR, 1, 1, 3, kAny, "RAID1N"},
    {ZR_LD_TYPE_STRIPE_MIRROR, 2, kAny, 1, 1, "RAID0"},
    {ZR_LD_TYPE_STRIPE_MIRROR, 2, kAny, 2, 2, "RAID10"},
    {ZR_LD_TYPE_STRIPE_MIRROR, 2, kAny, 3, kAny, "RAID10N"},
    {ZR_LD_TYPE_DUAL_PARITY, 1, 1, 3, kAny, "RAID6"},
    {ZR_LD_TYPE_DUAL_PARITY, 2, kAny, 3, kAny, "RAID60"},
};

struct ErrorRule {
    uint32_t all_of;
    const char* name;
};

// Checked in this order; the first rule whose bits are all set names the
// element's state.
constexpr ErrorRule kElementErrors[] = {
    {ZR_LE_FAILED | ZR_LE_OFFLINE, "Fail_Offline"},
    {ZR_LE_FAILED_NP | ZR_LE_OFFLINE, "Fail(NP)_Offline"},
    {ZR_LE_FAILED, "Fail"},
    {ZR_LE_OFFLINE, "Offline"},
    {ZR_LE_FAILED_NP, "Fail(NP)"},
};

}  // namespace

const char* ZR_PhysicalTypeName(uint32_t type)
{
    return lookup(kPhysicalTypes, type, "Unknown");
}

const char* ZR_PhysicalStateName(uint32_t state)
{
    return lookup(kPhysicalStates, state, "Unknown");
}

const char* ZR_GlobalSpareName(uint32_t global_spare)
{
    // Any value other than ZR_PD_GLOBAL_SPARE reads "N".
    return global_spare == ZR_PD_GLOBAL_SPARE ? "Y" : "N";
}

const char* ZR_LogicalStateName(uint32_t state)
{
    return lookup(kLogicalStates, state, "UNKNOWN");
}

const char* ZR_TransformTypeName(uint32_t transform_type)
{
    return lookup(kTransformTypes, transform_type, "UNKNOWN");
}

const char* ZR_TransformStateName(uint32_t transform_state)
{
    return lookup(kTransformStates, transform_state, "UNKNOWN");
}

const char* ZR_CacheName(uint32_t cache)
{
    static const char* const names[] = {"NC", "W", "R", "RW"};
    // Bits 31 and 30 index the names: 0x80000000 gives "R", 0xC0000000 gives "RW", and a word with
    // neither bit set gives "NC".
    return names[(cache >> 30) & 3];
}

const char* ZR_LogicalTypeName(uint32_t type, uint32_t first_count, uint32_t second_count)
{
    for (const ShapeRule& rule : kShapeRules) {
        if (rule.type == type && first_count >= rule.first_min && first_count <= rule.first_max &&
            second_count >= rule.second_min && second_count <= rule.second_max)
            return rule.name;
    }
    // Shape rules are tried first; a type that none of them matches is looked up among the layouts
    // named by type alone.
    return lookup(kFixedLayouts, type, "UNKNOWN");
}

const char* ZR_ElementErrorName(uint32_t error_flags)
{
    // The two-bit rules come first, so flags with both failed and offline set read "Fail_Offline"
    // rather than "Fail".
    for (const ErrorRule& rule : kElementErrors)
        if ((error_flags & rule.all_of) == rule.all_of)
            return rule.name;
    return "NoError";
}

float ZR_TransformPercentComplete(uint32_t progress)
{
    // Scaled against ZR_TASK_PROGRESS_FULL: half of it gives 50.0, and any value above it gives
    // more than 100.
    return static_cast<float>(progress) * 100.0f / static_cast<float>(ZR_TASK_PROGRESS_FULL);
}
