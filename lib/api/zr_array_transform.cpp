// Transforming an array into another layout or size, and asking the driver
// how large the result could be.
#include <cstring>

#include "api/zr_api.h"
#include "api/zr_core_attempts.h"
#include "api/zr_device_ref.h"
#include "config/zr_core.h"
#include "config/zr_packet.h"
#include "config/zr_paths.h"
#include "transport/zr_bytes.h"

namespace {

// Layouts a transform or query may ask for; any other is refused before a packet is built.
constexpr uint32_t kAcceptedLayouts[] = {
    ZR_LD_TYPE_PARITY,      ZR_LD_TYPE_STRIPE_MIRROR, ZR_LD_TYPE_VOLUME,
    ZR_LD_TYPE_DUAL_PARITY, ZR_LD_TYPE_RAIDABLE,
};

// The command has room for this many spare entries before its elements.
constexpr uint32_t kSpareRoom = 4;

// Where the description sits in the transform command and in the
// transform-information query.
struct DescriptionLayout {
    size_t layout, source, element_count, option, size, first_count, second_count, elements;
};
// Each of the query's fields lies 4 bytes later than the same field in the command.
constexpr DescriptionLayout kTransformCommand = {32, 36, 52, 60, 64, 72, 76, 156};
constexpr DescriptionLayout kTransformQuery = {36, 40, 56, 64, 68, 76, 80, 160};

namespace command {
constexpr size_t kSpareCount = 56;
constexpr size_t kWordC = 80;
constexpr size_t kWordB = 84;
constexpr size_t kPriority = 88;
constexpr size_t kSpares = 92;
// The four spare references fill the 64 bytes between the spare list at 92 and the elements at
// 156.
static_assert(kSpares + kSpareRoom * ZR_DEVICE_REF_SIZE == kTransformCommand.elements);
}  // namespace command

namespace query {
constexpr size_t kWordC = 84;
constexpr size_t kWordB = 88;
constexpr size_t kWordA = 92;
constexpr uint32_t kBufferSize = ZR_READ_REQUEST_SIZE;
// The answer is copied out of the same buffer the request was built in, so the result must fit
// inside it.
static_assert(ZR_TRANSFORM_INFO_RESULT_SIZE <= kBufferSize);
}  // namespace query

bool layout_accepted(uint32_t layout)
{
    for (uint32_t accepted : kAcceptedLayouts)
        if (accepted == layout)
            return true;
    return false;
}

struct TransformRequest {
    const ZR_CoreInstance* core;
    const char* source;
    uint32_t layout, element_count, spare_count, option;
    uint64_t size_mib;
    uint32_t first_count, second_count;
    const ZR_DevicePath* elements;
    const ZR_DevicePath* spares;
};

// Argument checks shared by the transform and the query: everything a
// packet could not carry is refused before the driver is asked.
uint32_t check_description(const TransformRequest& r)
{
    // The counts must multiply to element_count in 64 bits, so 65536 by 65536 can't wrap to 0; a
    // spare list longer than kSpareRoom has no room in the command.
    if (!r.core || !r.source || !r.elements || r.first_count == 0 || r.second_count == 0 ||
        uint64_t{r.first_count} * r.second_count != r.element_count || !layout_accepted(r.layout) ||
        r.element_count > ZR_MAX_ELEMENTS || r.spare_count > kSpareRoom ||
        (r.spare_count && !r.spares))
        return ZRTL_STS_INVALID_PARAMETER;
    uint32_t list_core = 0;
    // list_core is compared with the caller's core below; a status other than success is passed on
    // unchanged.
    uint32_t status = ZR_ValidateCoreDeviceLists(r.core, r.element_count, r.spare_count, r.elements,
                                                 r.spares, &list_core);
    if (status != ZR_STS_SUCCESS)
        return status;
    // The lists must lie on the caller's core, since every packet goes to that core.
    return list_core == r.core->Number ? ZR_STS_SUCCESS : ZR_STS_INVALID_LOGICAL_DEVICE;
}

void put_description(ZR_ByteWriter& fields, const DescriptionLayout& at, const TransformRequest& r)
{
    // Writes only the fixed words; the source and elements are filled in by resolve_source and
    // resolve_elements, which need an opened core.
    fields.put_u32(at.layout, r.layout);
    fields.put_u32(at.element_count, r.element_count);
    fields.put_u32(at.option, r.option);
    // The size is a 64-bit field, at offset 64 in the command and 68 in the query.
    fields.put_u64(at.size, r.size_mib);
    fields.put_u32(at.first_count, r.first_count);
    fields.put_u32(at.second_count, r.second_count);
}

uint32_t resolve_elements(const ZR_Core& core, ZR_ByteWriter& fields, const DescriptionLayout& at,
                          const TransformRequest& r)
{
    for (uint32_t i = 0; i < r.element_count; ++i) {
        // Each element path is looked up by name in the opened configuration; the first miss fails
        // the request.
        uint32_t disk = core.FindPhysicalDevice(r.elements[i]);
        if (disk == core.PhysicalCount)
            return ZR_STS_PHYSICAL_DEVICE_NOT_FOUND;
        ZR_PutDiskRef(fields, ZR_DeviceRefAt(at.elements, i), *core.PhysicalDevices[disk]);
    }
    return ZR_STS_SUCCESS;
}

// The spare count word says how many spare entries hold a disk.
uint32_t resolve_spares(const ZR_Core& core, ZR_ByteWriter& fields, const TransformRequest& r)
{
    // Starts at 0 and rises with each spare written, so the word never counts an entry that was
    // not filled in.
    fields.put_u32(command::kSpareCount, 0);
    for (uint32_t i = 0; i < r.spare_count; ++i) {
        uint32_t disk = core.FindPhysicalDevice(r.spares[i]);
        if (disk == core.PhysicalCount)
            return ZR_STS_PHYSICAL_DEVICE_NOT_FOUND;
        ZR_PutDiskRef(fields, ZR_DeviceRefAt(command::kSpares, i), *core.PhysicalDevices[disk]);
        fields.put_u32(command::kSpareCount, i + 1);
    }
    return ZR_STS_SUCCESS;
}

// The source array's reference; its ID is left in source_id.
uint32_t resolve_source(const ZR_Core& core, ZR_ByteWriter& fields, const DescriptionLayout& at,
                        const char* source, uint64_t& source_id)
{
    // The source is looked up by path among this configuration's arrays; a miss fails the request
    // before anything is sent.
    uint32_t index = core.FindLogicalDevice(source);
    if (index == core.LogicalCount)
        return ZR_STS_LOGICAL_DEVICE_NOT_FOUND;
    const ZR_C_LogicalDevice& array = *core.LogicalDevices[index];
    ZR_PutArrayRef(fields, at.source, array);
    // The ID rather than the path is handed back, and the wait after a transform finds the array
    // again by that ID.
    source_id = array.ID;
    return ZR_STS_SUCCESS;
}

uint32_t command_length(uint32_t element_count)
{
    // Sized by elements only; the spare references sit inside the fixed part, ahead of the
    // elements.
    return (element_count * ZR_DEVICE_REF_SIZE + 1535) / 512 * 512;
}

struct CommandWords {
    uint32_t priority, word_b, word_c;
};

uint32_t send_transform(ZR_Core& core, const TransformRequest& r, const CommandWords& words,
                        uint8_t* packet, uint32_t length, uint64_t& source_id)
{
    std::memset(packet, 0, length);
    ZR_ByteWriter fields(packet, length);
    // The command carries a zero parameter word; priority and the two other words go at 88, 84 and
    // 80.
    fields.put_u32(ZR_PKT_PARAMETER, 0);
    put_description(fields, kTransformCommand, r);
    fields.put_u32(command::kWordC, words.word_c);
    fields.put_u32(command::kWordB, words.word_b);
    fields.put_u32(command::kPriority, words.priority);
    // Elements, then spares, then the source: the first failure stops the rest, and the packet is
    // never written.
    uint32_t status = resolve_elements(core, fields, kTransformCommand, r);
    if (status == ZR_STS_SUCCESS)
        status = resolve_spares(core, fields, r);
    if (status == ZR_STS_SUCCESS)
        status = resolve_source(core, fields, kTransformCommand, r.source, source_id);
    if (status != ZR_STS_SUCCESS)
        return status;
    return core.ZR_ConfigWrite(packet, length, ZR_FN_TRANSFORM);
}

}  // namespace

uint32_t ZR_ApiGetTransformInfo(const ZR_CoreInstance* core, const char* source, uint32_t layout,
                                uint32_t element_count, uint32_t spare_count, uint32_t option,
                                uint64_t size_mib, uint32_t first_count, uint32_t second_count,
                                const ZR_DevicePath* elements, const ZR_DevicePath* spares,
                                uint32_t query_a, uint32_t query_b, uint32_t query_c,
                                uint32_t query_word, uint8_t* result)
{
    const TransformRequest request = {core,         source,   layout,   element_count,
                                      spare_count,  option,   size_mib, first_count,
                                      second_count, elements, spares};
    // The result pointer is checked first; the description checks then cover core, source and
    // lists.
    if (!result)
        return ZRTL_STS_INVALID_PARAMETER;
    uint32_t status = check_description(request);
    if (status != ZR_STS_SUCCESS)
        return status;

    ZRTL_LockGuard lock;
    ZRTL_AlignedBlock block(query::kBufferSize + ZRTL_PAGE_SIZE, "ZR_ApiGetTransformInfo");
    uint8_t* buffer = block.data();
    if (!buffer)
        return ZR_STS_NO_MEMORY_AVAILABLE;
    ZR_CoreRecordName name(*core);
    // The query opens its core directly rather than through ZR_AttemptOnFreshCore, and reads the
    // answer back into the same buffer.
    ZR_Core opened(name.machine, name.core, 0);
    if (!opened.HasHandle())
        return ZR_STS_INVALID_CORE_HANDLE;

    std::memset(buffer, 0, query::kBufferSize);
    ZR_ByteWriter fields(buffer, query::kBufferSize);
    fields.put_u32(ZR_PKT_PARAMETER, query_word);
    put_description(fields, kTransformQuery, request);
    fields.put_u32(query::kWordC, query_c);
    fields.put_u32(query::kWordB, query_b);
    fields.put_u32(query::kWordA, query_a);
    uint64_t source_id = 0;
    if (opened.ChannelId == 0) {
        // Without a channel nothing is asked, and nothing may pass for an answer.
        status = ZR_STS_INVALID_CORE_HANDLE;
    } else {
        status = resolve_elements(opened, fields, kTransformQuery, request);
        if (status == ZR_STS_SUCCESS)
            status = resolve_source(opened, fields, kTransformQuery, source, source_id);
    }
    if (status == ZR_STS_SUCCESS) {
        // On a successful read, the driver's own status word at the function field becomes the
        // call's result.
        status = opened.ZR_ConfigRead(buffer, query::kBufferSize, ZR_CFG_READ_TRANSFORM_INFO, 0);
        if (status == ZR_STS_SUCCESS)
            status = ZR_ByteView(buffer, query::kBufferSize).u32(ZR_PKT_FUNCTION);
    }
    // The size word shares its place with the request's sub-function; only
    // the driver's successful answer may leave a size there.
    if (status != ZR_STS_SUCCESS)
        fields.put_u64(ZR_TRANSFORM_INFO_LARGEST_SIZE, 0);
    // The result is copied on every path past the handle check, so a failed call still hands back
    // the buffer with its size word cleared.
    std::memcpy(result, buffer, ZR_TRANSFORM_INFO_RESULT_SIZE);
    return status;
}

uint32_t ZR_ApiTransformLogicalDevice(const ZR_CoreInstance* core, const char* source,
                                      uint32_t layout, uint32_t element_count, uint32_t spare_count,
                                      uint32_t option, uint64_t size_mib, uint32_t first_count,
                                      uint32_t second_count, const ZR_DevicePath* elements,
                                      const ZR_DevicePath* spares, uint32_t priority,
                                      uint32_t word_b, uint32_t word_c, uint32_t wait)
{
    const TransformRequest request = {core,         source,   layout,   element_count,
                                      spare_count,  option,   size_mib, first_count,
                                      second_count, elements, spares};
    // A transform to 0 MiB is refused here, while the query passes a zero size through.
    if (size_mib == 0)
        return ZRTL_STS_INVALID_PARAMETER;
    uint32_t status = check_description(request);
    if (status != ZR_STS_SUCCESS)
        return status;

    const CommandWords words = {priority, word_b, word_c};
    // Sized before the lock from element_count alone, which check_description has bounded by
    // ZR_MAX_ELEMENTS.
    const uint32_t length = command_length(element_count);
    uint64_t source_id = 0;
    {
        // The lock and the packet block end with this scope, before any wait, so the wait's
        // polling takes the lock on its own.
        ZRTL_LockGuard lock;
        ZRTL_AlignedBlock block(length + ZRTL_PAGE_SIZE, "ZR_ApiTransformLogicalDevice");
        uint8_t* packet = block.data();
        if (!packet)
            return ZR_STS_NO_MEMORY_AVAILABLE;
        status = ZR_AttemptOnFreshCore(*core, [&](ZR_Core& opened) {
            return send_transform(opened, request, words, packet, length, source_id);
        });
    }
    // The transform's own outcome is the caller's answer: a task that fails
    // or is stopped while the caller waits is a failed transform.
    if (status != ZR_STS_SUCCESS || !wait)
        return status;
    // source_id was set by resolve_source during the successful attempt; the wait starts after 100
    // ms and finds the array by that ID.
    return ZR_ApiWaitLogicalDevice(core, source_id, 100);
}
