// One opened core of the driver for the duration of one operation: its
// channel, the configuration it read with its generation, and the objects
// built from it.
#pragma once

#include <cstdint>

#include "config/zr_config_types.h"
#include "config/zr_objects.h"
#include "transport/zrtl.h"

constexpr size_t ZR_PART_SIZE = 2 + 16 + 1;

// A core instance's fixed-width machine and core names as terminated texts.
struct ZR_CoreRecordName {
    explicit ZR_CoreRecordName(const ZR_CoreInstance& record);
    char machine[sizeof(ZR_CoreInstance::Machine) + 1];
    char core[sizeof(ZR_CoreInstance::CoreName) + 1];
};

class ZR_Core {
public:
    // Opens the named core and reads its current (previous = 0) or previous
    // configuration. A core that cannot be opened has no handle and no objects.
    ZR_Core(const char* machine, const char* core_name, int previous);
    // Builds the objects of a caller's configuration packet; opens nothing.
    ZR_Core(const void* packet, uint32_t size);
    ~ZR_Core();
    ZR_Core(const ZR_Core&) = delete;
    ZR_Core& operator=(const ZR_Core&) = delete;

    bool HasHandle() const { return Handle != nullptr; }

    void ZR_GetChannelID();
    void ZR_GetConfig();
    void ZR_GetPrevConfig();
    uint32_t ZR_ConfigRead(void* buffer, uint32_t size, uint32_t sub_function, uint32_t argument);
    uint32_t ZR_ConfigWrite(void* buffer, uint32_t size, uint32_t function);
    uint32_t ZR_ConfigWriteRoute(void* buffer, uint32_t size, uint32_t function, uint32_t route);
    void ZR_BuildConfig(const void* packet, uint32_t size, bool short_physical);

    // Lookups return an index into the list, or the list's count when nothing
    // matches.
    uint32_t FindController(uint64_t header_id) const;
    uint32_t FindLogicalDevice(const char* path) const;
    uint32_t FindLogicalDeviceById(uint64_t id) const;
    uint32_t FindPhysicalDevice(const char* path) const;
    uint32_t FindPhysicalDeviceById(uint64_t id) const;

    ZRTL_HANDLE Handle;
    uint32_t ChannelId;
    uint32_t CoreNumber;
    char MachinePart[ZR_PART_SIZE];
    char CorePart[ZR_PART_SIZE];
    char CorePath[ZR_PATH_SIZE];
    char RouteBase[ZR_PATH_SIZE];
    uint32_t Generation[2];

    uint32_t PhysicalCount;
    uint32_t LogicalCount;
    uint32_t ControllerCount;
    uint32_t SEPCount;
    ZR_C_PhysicalDevice** PhysicalDevices;
    ZR_C_LogicalDevice** LogicalDevices;
    ZR_C_ControllerDevice** Controllers;
    ZR_C_SEPDevice** SEPDevices;

private:
    void Clear();
    void BuildPaths();
    void ReadConfig(int previous);
    void FreeObjects();
};

// True when a caller's core instance names this computer's machine "." and a
// core "Core<digits>": the only names the library turns into device paths.
bool ZR_IsValidCoreName(const char* machine, const char* core_name);
