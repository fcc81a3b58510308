// Building the object lists from a configuration packet, and finding objects
// in them.
#include <cstring>

#include "config/zr_alloc.h"
#include "config/zr_core.h"
#include "config/zr_packet.h"
#include "config/zr_paths.h"

namespace {

constexpr char kBuildTag[] = "ZR_Core::ZR_BuildConfig";

// Logical-device header fields the walk needs to size a record.
constexpr size_t kLogicalFirstCount = 108;
constexpr size_t kLogicalSecondCount = 112;
constexpr size_t kLogicalParentCount = 116;
constexpr size_t kLogicalSpareCount = 140;
constexpr size_t kLogicalLength = 144;

// Length of the record at the start of view, or 0 when the walk must end
// there: an end or unknown tag, a logical-device length that disagrees with
// its own counts, or a record that does not lie wholly inside the packet.
uint64_t record_length(const ZR_ByteView& view, size_t at, bool short_physical)
{
    if (!view.contains(at, 4))
        return 0;
    uint64_t length = 0;
    switch (view.u32(at)) {
    case ZR_TAG_PHYSICAL_DEVICE:
        length = short_physical ? ZR_PHYSICAL_RECORD_SHORT_SIZE : ZR_PHYSICAL_RECORD_SIZE;
        break;
    case ZR_TAG_CONTROLLER: length = ZR_CONTROLLER_RECORD_SIZE; break;
    case ZR_TAG_SEP: length = ZR_SEP_RECORD_SIZE; break;
    case ZR_TAG_LOGICAL_DEVICE: {
        if (!view.contains(at, ZR_LOGICAL_HEADER_SIZE))
            return 0;
        length = view.u32(at + kLogicalLength);
        uint64_t expected = ZR_LogicalRecordSize(
            view.u32(at + kLogicalFirstCount), view.u32(at + kLogicalSecondCount),
            view.u32(at + kLogicalParentCount), view.u32(at + kLogicalSpareCount));
        if (length == 0 || length != expected)
            return 0;
        break;
    }
    default: return 0;
    }
    return view.contains(at, length) ? length : 0;
}

template <class T>
T** new_list(uint32_t count)
{
    return count ? ZR_NewArray<T*>(count, kBuildTag) : nullptr;
}

template <class T>
void delete_objects(T** list, uint32_t count)
{
    for (uint32_t i = count; list && i-- > 0;)
        ZR_Delete(list[i]);
}

template <class T>
void free_list(T**& list, uint32_t& count)
{
    if (list)
        ZRTL_Free(list);
    list = nullptr;
    count = 0;
}

// Adds an object to a list sized by the counting walk; an object that could
// not be allocated is left out rather than leaving a hole.
template <class T>
void append(T** list, uint32_t& count, uint32_t capacity, T* object)
{
    if (list && object && count < capacity)
        list[count++] = object;
    else
        ZR_Delete(object);
}

}  // namespace

// Objects go in the reverse order of their building: once the reply's
// buffer has been freed, the allocator moves the newest block into its slot
// near the front of its table, where the next search finds it at once.
void ZR_Core::FreeObjects()
{
    delete_objects(SEPDevices, SEPCount);
    delete_objects(LogicalDevices, LogicalCount);
    delete_objects(PhysicalDevices, PhysicalCount);
    delete_objects(Controllers, ControllerCount);
    free_list(SEPDevices, SEPCount);
    free_list(Controllers, ControllerCount);
    free_list(LogicalDevices, LogicalCount);
    free_list(PhysicalDevices, PhysicalCount);
}

void ZR_Core::ZR_BuildConfig(const void* packet, uint32_t size, bool short_physical)
{
    FreeObjects();
    ZR_ByteView view(packet, size);
    Generation[0] = view.u32(ZR_PKT_REPLY_GENERATION_LOW);
    Generation[1] = view.u32(ZR_PKT_REPLY_GENERATION_HIGH);

    uint32_t counts[4] = {0, 0, 0, 0};  // physical, logical, controller, SEP
    for (size_t at = ZR_PKT_RECORDS;;) {
        uint64_t length = record_length(view, at, short_physical);
        if (length == 0)
            break;
        ++counts[view.u32(at) - ZR_TAG_PHYSICAL_DEVICE];
        at += length;
    }

    PhysicalDevices = new_list<ZR_C_PhysicalDevice>(counts[0]);
    LogicalDevices = new_list<ZR_C_LogicalDevice>(counts[1]);
    Controllers = new_list<ZR_C_ControllerDevice>(counts[2]);
    SEPDevices = new_list<ZR_C_SEPDevice>(counts[3]);

    for (size_t at = ZR_PKT_RECORDS;;) {
        uint64_t length = record_length(view, at, short_physical);
        if (length == 0)
            break;
        ZR_ByteView record = view.sub(at, length);
        switch (view.u32(at)) {
        case ZR_TAG_PHYSICAL_DEVICE:
            append(PhysicalDevices, PhysicalCount, counts[0],
                   ZR_New<ZR_C_PhysicalDevice>(kBuildTag, record, RouteBase, short_physical));
            break;
        case ZR_TAG_LOGICAL_DEVICE:
            append(LogicalDevices, LogicalCount, counts[1],
                   ZR_New<ZR_C_LogicalDevice>(kBuildTag, record, RouteBase, CoreNumber));
            break;
        case ZR_TAG_CONTROLLER:
            append(Controllers, ControllerCount, counts[2],
                   ZR_New<ZR_C_ControllerDevice>(kBuildTag, record));
            break;
        case ZR_TAG_SEP:
            append(SEPDevices, SEPCount, counts[3],
                   ZR_New<ZR_C_SEPDevice>(kBuildTag, record, RouteBase));
            break;
        }
        at += length;
    }
}

uint32_t ZR_Core::FindController(uint64_t header_id) const
{
    for (uint32_t i = 0; header_id != 0 && i < ControllerCount; ++i)
        if (Controllers[i]->HeaderID == header_id)
            return i;
    return ControllerCount;
}

uint32_t ZR_Core::FindLogicalDevice(const char* path) const
{
    for (uint32_t i = 0; path && path[0] && i < LogicalCount; ++i)
        if (ZR_PathMatches(LogicalDevices[i]->Name, path))
            return i;
    return LogicalCount;
}

uint32_t ZR_Core::FindLogicalDeviceById(uint64_t id) const
{
    for (uint32_t i = 0; id != 0 && i < LogicalCount; ++i)
        if (LogicalDevices[i]->ID == id)
            return i;
    return LogicalCount;
}

uint32_t ZR_Core::FindPhysicalDevice(const char* path) const
{
    for (uint32_t i = 0; path && i < PhysicalCount; ++i)
        if (ZR_PathMatches(PhysicalDevices[i]->Name, path))
            return i;
    return PhysicalCount;
}

uint32_t ZR_Core::FindPhysicalDeviceById(uint64_t id) const
{
    for (uint32_t i = 0; id != 0 && i < PhysicalCount; ++i)
        if (PhysicalDevices[i]->ID == id)
            return i;
    return PhysicalCount;
}
