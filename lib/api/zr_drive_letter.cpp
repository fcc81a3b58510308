// The drive-letter command: tells the driver which letter the operating
// system shows an array under.
#include <cstring>

#include "api/zr_api.h"
#include "api/zr_core_attempts.h"
#include "config/zr_packet.h"
#include "transport/zr_bytes.h"

namespace {

constexpr size_t kArrayId = 32;
constexpr size_t kWordA = 40;
constexpr size_t kLetter = 44;
constexpr size_t kWordB = 48;

// The array by its path or, without one, by its ID.
struct ArrayName {
    const char* path;
    uint64_t id;
};

struct LetterRequest {
    uint32_t word_a, letter, word_b, parameter;
};

// A path wins; the ID is used only when the path is null. Either lookup reports a miss as
// LogicalCount.
uint32_t find_array(const ZR_Core& core, const ArrayName& name)
{
    return name.path ? core.FindLogicalDevice(name.path) : core.FindLogicalDeviceById(name.id);
}

// The driver takes this command over the route of the array's first
// element rather than over the core's own channel.
uint32_t send_letter(ZR_Core& core, const ArrayName& name, const LetterRequest& r, uint8_t* packet)
{
    uint32_t index = find_array(core, name);
    if (index == core.LogicalCount)
        return ZR_STS_LOGICAL_DEVICE_NOT_FOUND;
    const ZR_C_LogicalDevice& array = *core.LogicalDevices[index];
    // An array without a first element has no route to send over, so it is reported as not found.
    const ZR_C_LogicalElement* first = array.Element(0);
    if (!first)
        return ZR_STS_LOGICAL_DEVICE_NOT_FOUND;
    std::memset(packet, 0, ZR_COMMAND_SIZE);
    ZR_ByteWriter fields(packet, ZR_COMMAND_SIZE);
    fields.put_u32(ZR_PKT_PARAMETER, r.parameter);
    fields.put_u64(kArrayId, array.ID);
    fields.put_u32(kWordA, r.word_a);
    // Only the low byte of the letter is sent: 0x143 goes out as 0x43.
    fields.put_u32(kLetter, r.letter & 0xFF);
    fields.put_u32(kWordB, r.word_b);
    return core.ZR_ConfigWriteRoute(packet, ZR_COMMAND_SIZE, ZR_FN_DRIVE_LETTER, first->CoreRoute);
}

// Under the lock, one command block serves every attempt, and each attempt rebuilds the packet
// from its fresh configuration.
uint32_t drive_letter(const ZR_CoreInstance& core, const ArrayName& name, const LetterRequest& r)
{
    ZRTL_LockGuard lock;
    ZRTL_AlignedBlock block(ZR_COMMAND_BLOCK_SIZE, "ZR_ApiDriveLetter");
    uint8_t* packet = block.data();
    if (!packet)
        return ZR_STS_NO_MEMORY_AVAILABLE;
    return ZR_AttemptOnFreshCore(
        core, [&](ZR_Core& opened) { return send_letter(opened, name, r, packet); });
}

}  // namespace

uint32_t ZR_ApiDriveLetter(const ZR_CoreInstance* core, const char* array, uint32_t word_a,
                           uint32_t letter, uint32_t word_b, uint32_t parameter)
{
    // The path form needs both a core and a path; the ID form below checks only the core.
    if (!core || !array)
        return ZRTL_STS_INVALID_PARAMETER;
    return drive_letter(*core, {array, 0}, {word_a, letter, word_b, parameter});
}

uint32_t ZR_ApiDriveLetterById(const ZR_CoreInstance* core, uint64_t array_id, uint32_t word_a,
                               uint32_t letter, uint32_t word_b, uint32_t parameter)
{
    if (!core)
        return ZRTL_STS_INVALID_PARAMETER;
    return drive_letter(*core, {nullptr, array_id}, {word_a, letter, word_b, parameter});
}
