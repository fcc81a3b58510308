// Any bytes as a caller's configuration packet: building the objects and
// writing them as text must never read outside the packet, write outside the
// text buffer, nor leave a tracked block behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "config/zr_config_text.h"
#include "config/zr_core.h"
#include "config/zr_names.h"
#include "transport/zrtl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint32_t before = ZRTL_AllocationCount();
    {
        ZR_Core core(data, static_cast<uint32_t>(size));
        for (uint32_t i = 0; i < core.LogicalCount; ++i) {
            const ZR_C_LogicalDevice& array = *core.LogicalDevices[i];
            ZR_LogicalTypeName(array.Type, array.FirstCount, array.SecondCount);
            for (uint32_t e = 0; e < array.ElementTableSize; ++e)
                ZR_ElementErrorName(array.Element(e)->ErrorFlags);
            for (uint32_t p = 0; p < array.ParentCount; ++p)
                (void)array.Parents[p].ID;
            for (uint32_t s = 0; s < array.DedicatedSpareCount; ++s)
                (void)array.DedicatedSpares[s].ID;
        }
        for (uint32_t i = 0; i < core.PhysicalCount; ++i)
            ZR_PhysicalStateName(core.PhysicalDevices[i]->State);
        if (core.FindPhysicalDevice("/Route0/Device3") > core.PhysicalCount)
            std::abort();
        // Both text forms of whatever was built, into a buffer with a guard.
        static char text[ZR_DUMP_MINIMUM_SIZE + 16];
        for (int form = 0; form < 2; ++form) {
            std::memset(text + ZR_DUMP_MINIMUM_SIZE, 0x5A, 16);
            uint32_t length = ZR_DumpConfig(core, text, ZR_DUMP_MINIMUM_SIZE, 0, form, form);
            if (length >= ZR_DUMP_MINIMUM_SIZE || text[length] != '\0' ||
                text[ZR_DUMP_MINIMUM_SIZE] != 0x5A || text[ZR_DUMP_MINIMUM_SIZE + 15] != 0x5A)
                std::abort();
        }
    }
    if (ZRTL_AllocationCount() != before)
        std::abort();
    return 0;
}
