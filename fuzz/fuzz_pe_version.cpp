// Any bytes as a driver file: the version-resource reader must never read
// outside them, whatever their headers, offsets and block lengths claim.
#include <cstddef>
#include <cstdint>

#include "util/zr_pe_version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ZR_VersionResource resource;
    if (!resource.Load(ZR_ByteView(data, size)))
        return 0;
    char value[64];
    char block[16];
    resource.Query("ProductVersion", value, sizeof value);
    resource.Query("Product Version", value, sizeof value);
    resource.TranslationBlock(block, sizeof block);
    resource.QueryBlock("040904b0", "CompanyName", value, sizeof value);
    return 0;
}
