// Creating an array, and asking the driver what an array could be.
#include <cstring>

#include "api/zr_api.h"
#include "api/zr_device_ref.h"
#include "config/zr_core.h"
#include "config/zr_core_commands.h"
#include "config/zr_packet.h"
#include "config/zr_paths.h"
#include "transport/zr_bytes.h"

namespace {

// The only layouts check_description passes. Any other value is refused as an invalid parameter
// before the core is opened.
constexpr uint32_t kAcceptedLayouts[] = {
    ZR_LD_TYPE_PARITY,      ZR_LD_TYPE_STRIPE_MIRROR, ZR_LD_TYPE_VOLUME,
    ZR_LD_TYPE_DUAL_PARITY, ZR_LD_TYPE_RAIDABLE,      ZR_LD_TYPE_RAIDTIER,
};

// Where the description sits in the create command and, one word further
// on, in the create-information query.
struct DescriptionLayout {
    // Byte offsets of the description's fields. Each offset in kCreateQuery is the one in
    // kCreateCommand plus 4, for example the layout at 32 against 36 and the elements at 188
    // against 192.
    size_t layout, element_count, spare_count, chunk, cache, flags;
    size_t first_count, second_count, spares, elements;
};
constexpr DescriptionLayout kCreateCommand = {32, 36, 40, 44, 48, 52, 72, 76, 124, 188};
constexpr DescriptionLayout kCreateQuery = {36, 40, 44, 48, 52, 56, 76, 80, 128, 192};

namespace command {
// The size is a u64 at 56 and the ID a u64 at 64. The name takes up to kNameSize bytes from 92.
constexpr size_t kSize = 56;
constexpr size_t kId = 64;
constexpr size_t kReservedB = 80;
constexpr size_t kReservedA = 84;
constexpr size_t kPriority = 88;
constexpr size_t kName = 92;
constexpr size_t kNameSize = 32;
}  // namespace command

namespace query {
// At offsets 60 and 64, where the create command carries its size and ID words, the query writes
// the u32 value 0.
constexpr size_t kNoSize = 60;
constexpr size_t kNoId = 64;
constexpr size_t kExtra3 = 84;
constexpr size_t kExtra2 = 88;
constexpr size_t kExtra1 = 92;
constexpr uint32_t kBufferSize = ZR_READ_REQUEST_SIZE;
}  // namespace query

// The query buffer holds at most this many element entries after its fixed
// part; an element table never has more than the walk of a reply accepts.
constexpr uint32_t kMaxCreateElements = ZR_MAX_ELEMENTS;
// Caps the candidates unused_id tries. After that many taken IDs, the create fails with
// ZR_STS_NO_RESOURCE_AVAILABLE.
constexpr int kMaxIdDraws = 1000;

bool layout_accepted(uint32_t layout)
{
    for (uint32_t accepted : kAcceptedLayouts)
        if (accepted == layout)
            return true;
    return false;
}

// Argument checks shared by the create and the query.
uint32_t check_description(const ZR_CoreInstance* core, uint32_t layout, uint32_t element_count,
                           uint32_t spare_count, uint32_t first_count, uint32_t second_count,
                           const ZR_DevicePath* elements, const ZR_DevicePath* spares)
{
    // The product is formed in 64 bits, so 65536 × 65536 cannot wrap to 0 and pass as an
    // element_count of 0. For example, first_count 3 and second_count 4 need element_count 12.
    // Spares may be null only when spare_count is 0.
    if (!core || !elements || first_count == 0 || second_count == 0 ||
        uint64_t{first_count} * second_count != element_count || !layout_accepted(layout) ||
        element_count > kMaxCreateElements || spare_count > ZR_CREATE_MAX_SPARES ||
        (spare_count && !spares))
        return ZRTL_STS_INVALID_PARAMETER;
    // ZR_ValidateCoreDeviceLists reports through list_core which core the listed devices belong
    // to. A list on another core is refused as ZR_STS_INVALID_LOGICAL_DEVICE.
    uint32_t list_core = 0;
    uint32_t status =
        ZR_ValidateCoreDeviceLists(core, element_count, spare_count, elements, spares, &list_core);
    if (status != ZR_STS_SUCCESS)
        return status;
    return list_core == core->Number ? ZR_STS_SUCCESS : ZR_STS_INVALID_LOGICAL_DEVICE;
}

// The driver's chunk-size code for a size in KiB; 0 lets the element disks
// decide (NVMe disks take the largest chunk).
bool chunk_code(const ZR_Core& core, uint32_t chunk_kib, const ZR_DevicePath* elements,
                uint32_t element_count, uint32_t& code)
{
    // A size of 64, 128 or 256 maps directly to its code. Any other nonzero size is logged and
    // makes the caller return an invalid parameter.
    switch (chunk_kib) {
    case 64: code = ZR_CHUNK_64K; return true;
    case 128: code = ZR_CHUNK_128K; return true;
    case 256: code = ZR_CHUNK_256K; return true;
    case 0: break;
    default: ZRTL_Message("invalid cachetag size=%d\n", static_cast<int>(chunk_kib)); return false;
    }
    // For size 0 the code starts at 64K and rises to 256K as soon as one element found among the
    // physical devices has the NVMe port bit. An element not found there leaves the code as it is.
    code = ZR_CHUNK_64K;
    for (uint32_t i = 0; i < element_count; ++i) {
        uint32_t disk = core.FindPhysicalDevice(elements[i]);
        if (disk < core.PhysicalCount && (core.PhysicalDevices[disk]->PortType & ZR_PORT_NVME))
            code = ZR_CHUNK_256K;
    }
    return true;
}

// Resolves the element and spare paths into the packet's references; the
// spare count word holds how many spares were filled.
uint32_t resolve_lists(const ZR_Core& core, ZR_ByteWriter& packet, const DescriptionLayout& at,
                       uint32_t layout, const ZR_DevicePath* elements, uint32_t element_count,
                       const ZR_DevicePath* spares, uint32_t spare_count)
{
    // For a RAIDTIER layout the elements are looked up as arrays; for every other layout they are
    // looked up as disks. Each reference goes into the slot ZR_DeviceRefAt gives for index i.
    for (uint32_t i = 0; i < element_count; ++i) {
        size_t entry = ZR_DeviceRefAt(at.elements, i);
        if (layout == ZR_LD_TYPE_RAIDTIER) {
            uint32_t a = core.FindLogicalDevice(elements[i]);
            if (a == core.LogicalCount)
                return ZR_STS_LOGICAL_DEVICE_NOT_FOUND;
            const ZR_C_LogicalDevice& array = *core.LogicalDevices[a];
            ZR_PutArrayRef(packet, entry, array);
        } else {
            uint32_t d = core.FindPhysicalDevice(elements[i]);
            if (d == core.PhysicalCount)
                return ZR_STS_PHYSICAL_DEVICE_NOT_FOUND;
            const ZR_C_PhysicalDevice& disk = *core.PhysicalDevices[d];
            ZR_PutDiskRef(packet, entry, disk);
        }
    }
    // The spare count starts at 0 and is raised after each spare is written. If three spares are
    // given and the second is not found, the word is left at 1.
    packet.put_u32(at.spare_count, 0);
    for (uint32_t i = 0; i < spare_count; ++i) {
        uint32_t d = core.FindPhysicalDevice(spares[i]);
        if (d == core.PhysicalCount)
            return ZR_STS_PHYSICAL_DEVICE_NOT_FOUND;
        const ZR_C_PhysicalDevice& disk = *core.PhysicalDevices[d];
        ZR_PutDiskRef(packet, ZR_DeviceRefAt(at.spares, i), disk);
        packet.put_u32(at.spare_count, i + 1);
    }
    return ZR_STS_SUCCESS;
}

// The generator behind array IDs: draws of 0 to 32767, reseeded from the
// time so that IDs differ between runs.
class IdGenerator {
public:
    // draw multiplies the state, adds a constant and returns bits 16 to 30 of the result. Starting
    // from state 0, the state becomes 2531011, and 2531011 >> 16 is 38.
    void seed(uint32_t value) { state_ = value; }
    uint32_t draw()
    {
        state_ = state_ * 214013u + 2531011u;
        return (state_ >> 16) & 0x7FFF;
    }
    // Puts two 15-bit draws into bits 0–14 and 16–30, so bits 15 and 31 of every word are 0.
    uint32_t draw_word() { return draw() | (draw() << 16); }

private:
    uint32_t state_ = 1;
};

// Seeds with the low 32 bits of the time and draws the high word. It then reseeds with the time
// plus the high word's low 16 bits and draws the low word.
uint64_t first_id(IdGenerator& generator, uint64_t now)
{
    generator.seed(static_cast<uint32_t>(now));
    uint32_t high = generator.draw_word();
    generator.seed(static_cast<uint32_t>(now + (high & 0xFFFF)));
    uint32_t low = generator.draw_word();
    return uint64_t{high} << 32 | low;
}

// An ID no array of the core carries (0 means "none", so it is never used).
// Two creates in the same second start from the same draw; the generator
// then simply goes on until the ID is free.
bool unused_id(const ZR_Core& core, uint64_t& id)
{
    IdGenerator generator;
    id = first_id(generator, ZRPF_TimeSeconds());
    // A candidate is taken only if it is nonzero and no array of this configuration has it as its
    // ID. Otherwise the next candidate comes from the same generator, two further words.
    for (int draw = 0; draw < kMaxIdDraws; ++draw) {
        if (id != 0 && core.FindLogicalDeviceById(id) == core.LogicalCount)
            return true;
        id = uint64_t{generator.draw_word()} << 32 | generator.draw_word();
    }
    return false;
}

uint32_t command_length(uint32_t element_count)
{
    return (element_count * ZR_DEVICE_REF_SIZE + 1535) / 512 * 512;
}

struct CreateRequest {
    const ZR_CoreInstance* core;
    uint32_t layout, element_count, spare_count, cache, chunk_size, flags;
    uint64_t size_mib;
    uint32_t first_count, second_count;
    const ZR_DevicePath* elements;
    const ZR_DevicePath* spares;
    uint32_t reserved_a, reserved_b, priority;
    uint64_t preferred_id;
};

// One attempt: a fresh core, the lists resolved, the ID chosen, the command
// sent. The ID sent is left in id.
uint32_t send_create(const CreateRequest& r, uint8_t* packet, uint32_t length, uint64_t& id)
{
    // Each attempt opens its own ZR_Core from the record's name. The lists and the ID are
    // therefore checked against the configuration the command is written to.
    ZR_CoreRecordName name(*r.core);
    ZR_Core core(name.machine, name.core, 0);
    if (!core.HasHandle())
        return ZR_STS_INVALID_CORE_HANDLE;
    ZR_ByteWriter fields(packet, length);
    uint32_t chunk = 0;
    if (!chunk_code(core, r.chunk_size, r.elements, r.element_count, chunk))
        return ZRTL_STS_INVALID_PARAMETER;
    uint32_t status = resolve_lists(core, fields, kCreateCommand, r.layout, r.elements,
                                    r.element_count, r.spares, r.spare_count);
    if (status != ZR_STS_SUCCESS)
        return status;
    fields.put_u32(kCreateCommand.chunk, chunk);
    fields.put_u32(kCreateCommand.cache, r.cache);
    fields.put_u32(kCreateCommand.flags, r.flags);
    fields.put_u64(command::kSize, r.size_mib);

    // A nonzero preferred_id is sent as given, without the free-ID search. Only 0 asks for a
    // generated ID.
    id = r.preferred_id;
    if (id == 0 && !unused_id(core, id))
        return ZR_STS_NO_RESOURCE_AVAILABLE;
    fields.put_u32(command::kReservedB, r.reserved_b);
    fields.put_u32(command::kReservedA, r.reserved_a);
    fields.put_u64(command::kId, id);
    fields.put_u32(command::kPriority, r.priority);
    // The packet is written with the length from command_length, not the size of the allocated
    // block.
    return core.ZR_ConfigWrite(packet, length, ZR_FN_CREATE);
}

// The new array's device path, from a fresh configuration.
uint32_t report_path(const ZR_CoreInstance& record, uint64_t id, char* path_out)
{
    // Reopens the configuration after the create and any wait, so the new array can be found by
    // its ID. When path_out is null, only the array's presence is checked.
    ZR_CoreRecordName name(record);
    ZR_Core core(name.machine, name.core, 0);
    if (!core.HasHandle())
        return ZR_STS_FAILURE;
    uint32_t index = core.FindLogicalDeviceById(id);
    if (index == core.LogicalCount)
        return ZR_STS_LOGICAL_DEVICE_NOT_FOUND;
    const ZR_C_LogicalDevice& array = *core.LogicalDevices[index];
    if (path_out && !ZR_FormatArrayPath(path_out, ZR_PATH_SIZE, core.RouteBase, array.CoreRoute,
                                        array.DeviceRoute))
        return ZR_STS_BUFFER_TOO_SMALL;
    return ZR_STS_SUCCESS;
}

}  // namespace

uint32_t ZR_ApiCreateLogicalDevice(const ZR_CoreInstance* core, uint32_t layout,
                                   uint32_t element_count, uint32_t spare_count, uint32_t cache,
                                   uint32_t chunk_size, uint32_t flags, uint64_t size_mib,
                                   uint32_t first_count, uint32_t second_count,
                                   const ZR_DevicePath* elements, const ZR_DevicePath* spares,
                                   const char* name, uint32_t name_length, uint32_t priority,
                                   uint32_t reserved_a, uint32_t reserved_b, uint64_t preferred_id,
                                   uint32_t wait, char* path_out)
{
    // A zero size is refused only for a create. The query does not take the size at all.
    if (size_mib == 0)
        return ZRTL_STS_INVALID_PARAMETER;
    uint32_t status = check_description(core, layout, element_count, spare_count, first_count,
                                        second_count, elements, spares);
    if (status != ZR_STS_SUCCESS)
        return status;

    const CreateRequest request = {core,        layout,       element_count, spare_count,
                                   cache,       chunk_size,   flags,         size_mib,
                                   first_count, second_count, elements,      spares,
                                   reserved_a,  reserved_b,   priority,      preferred_id};
    // Rounds the element references plus 1024 bytes up to a multiple of 512. For example, 200
    // bytes of references give (200 + 1535) / 512 × 512 = 1536.
    uint32_t length = command_length(element_count);
    uint64_t id = 0;
    {
        ZRTL_LockGuard lock;
        ZRTL_AlignedBlock block(length + ZRTL_PAGE_SIZE, "ZR_ApiCreateLogicalDevice");
        uint8_t* packet = block.data();
        if (!packet)
            return ZR_STS_NO_MEMORY_AVAILABLE;
        // Priming the status makes the loop run at least once. It repeats only while send_create
        // returns ZR_STS_INVALID_GENERATION_NUMBER, at most ZR_WRITE_ATTEMPTS times.
        status = ZR_STS_INVALID_GENERATION_NUMBER;
        for (int attempt = 0;
             attempt < ZR_WRITE_ATTEMPTS && status == ZR_STS_INVALID_GENERATION_NUMBER; ++attempt) {
            // Re-zeroed each attempt, so references, a chunk code or an ID written by a failed
            // attempt do not carry into the next one.
            std::memset(packet, 0, length);
            ZR_ByteWriter fields(packet, length);
            fields.put_u32(kCreateCommand.layout, layout);
            fields.put_u32(kCreateCommand.element_count, element_count);
            fields.put_u32(kCreateCommand.first_count, first_count);
            fields.put_u32(kCreateCommand.second_count, second_count);
            fields.put_u32(ZR_PKT_PARAMETER, 0);
            // A longer name is cut to kNameSize bytes. The rest of the field keeps the zeros from
            // the memset.
            if (name && name_length)
                fields.put_bytes(command::kName, name,
                                 name_length < command::kNameSize ? name_length
                                                                  : command::kNameSize);
            status = send_create(request, packet, length, id);
        }
    }
    if (status != ZR_STS_SUCCESS)
        return status;

    // A task that fails or is stopped while the caller waits is the
    // create's failure too.
    if (wait) {
        // The wait follows the ID that was sent, whether it was chosen or preferred. It starts
        // with a 100 ms delay and runs without the lock.
        uint32_t waited = ZR_ApiWaitLogicalDevice(core, id, 100);
        if (waited != ZR_STS_SUCCESS)
            return waited;
    }
    // The lock is taken again only for reading the configuration that reports the path.
    ZRTL_LockGuard lock;
    return report_path(*core, id, path_out);
}

// The unnamed size and ID parameters are never read. The query's size and ID words are always
// written as 0.
uint32_t ZR_ApiGetCreateInfo(const ZR_CoreInstance* core, uint32_t layout, uint32_t element_count,
                             uint32_t spare_count, uint32_t cache, uint32_t chunk_size,
                             uint32_t flags, uint64_t, uint32_t first_count, uint32_t second_count,
                             const ZR_DevicePath* elements, const ZR_DevicePath* spares,
                             uint32_t extra1, uint32_t extra2, uint32_t extra3, uint64_t,
                             uint32_t query_word, uint8_t* result)
{
    if (!result)
        return ZRTL_STS_INVALID_PARAMETER;
    uint32_t status = check_description(core, layout, element_count, spare_count, first_count,
                                        second_count, elements, spares);
    if (status != ZR_STS_SUCCESS)
        return status;

    ZRTL_LockGuard lock;
    ZRTL_AlignedBlock block(query::kBufferSize + ZRTL_PAGE_SIZE, "ZR_ApiGetCreateInfo");
    uint8_t* buffer = block.data();
    if (!buffer)
        return ZR_STS_NO_MEMORY_AVAILABLE;
    // Only the query's own bytes are zeroed and sent, not the extra page of the block.
    std::memset(buffer, 0, query::kBufferSize);
    ZR_ByteWriter fields(buffer, query::kBufferSize);
    fields.put_u32(kCreateQuery.layout, layout);
    fields.put_u32(kCreateQuery.element_count, element_count);
    fields.put_u32(kCreateQuery.first_count, first_count);
    fields.put_u32(kCreateQuery.second_count, second_count);
    // The caller's query word goes where the create command puts 0.
    fields.put_u32(ZR_PKT_PARAMETER, query_word);

    ZR_CoreRecordName name(*core);
    ZR_Core opened(name.machine, name.core, 0);
    uint32_t chunk = 0;
    // A handle whose ChannelId is 0 is treated as having no channel.
    if (!opened.HasHandle() || opened.ChannelId == 0) {
        // Without a channel nothing is asked, and nothing may pass for an answer.
        status = ZR_STS_INVALID_CORE_HANDLE;
    } else if (!chunk_code(opened, chunk_size, elements, element_count, chunk)) {
        status = ZRTL_STS_INVALID_PARAMETER;
    } else {
        status = resolve_lists(opened, fields, kCreateQuery, layout, elements, element_count,
                               spares, spare_count);
    }
    if (status == ZR_STS_SUCCESS) {
        fields.put_u32(kCreateQuery.chunk, chunk);
        fields.put_u32(kCreateQuery.cache, cache);
        // The query flag is added to the caller's flags. This lets the driver tell the read from a
        // create request.
        fields.put_u32(kCreateQuery.flags, flags | ZR_CREATE_INFO_QUERY);
        fields.put_u32(query::kNoSize, 0);
        fields.put_u32(query::kNoId, 0);
        fields.put_u32(query::kExtra3, extra3);
        fields.put_u32(query::kExtra2, extra2);
        fields.put_u32(query::kExtra1, extra1);
        // A read that succeeds still returns the status the driver wrote into the buffer's
        // function word.
        status = opened.ZR_ConfigRead(buffer, query::kBufferSize, ZR_CFG_READ_CREATE_INFO, 0);
        if (status == ZR_STS_SUCCESS)
            status = ZR_ByteView(buffer, query::kBufferSize).u32(ZR_PKT_FUNCTION);
    }
    // The size word shares its place with the request's revision words; only
    // the driver's successful answer may leave a size there.
    if (status != ZR_STS_SUCCESS)
        ZR_ByteWriter(buffer, query::kBufferSize).put_u64(ZR_CREATE_INFO_LARGEST_SIZE, 0);
    // The first ZR_CREATE_INFO_RESULT_SIZE bytes are copied out even on failure. In that case the
    // largest-size word has been cleared to 0.
    std::memcpy(result, buffer, ZR_CREATE_INFO_RESULT_SIZE);
    return status;
}
