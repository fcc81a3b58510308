// Any bytes as a pass-through reply: what it hands the caller must stay in
// the caller's data (data length bytes, and no more than the sense area for
// a failed write), touch only the completion words of a descriptor, and
// never read past the reply. The first four input bytes choose the call:
// data length (two bytes), direction and descriptor kind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "api/zr_disk_packets.h"

namespace {

constexpr size_t kGuard = 64;
constexpr uint8_t kGuardByte = 0x5A;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const uint32_t length = (uint32_t{data[0]} | uint32_t{data[1]} << 8) % 5000;
    const bool write = data[2] & 1;
    const uint32_t kind = data[3] % 5;
    // The reply is exactly the rest of the input, so that a read past it
    // reads past an allocation of its own.
    const std::vector<uint8_t> reply(data + 4, data + size);
    std::vector<uint8_t> caller(length + kGuard, kGuardByte);

    ZR_PassThroughDescriptor descriptor;
    std::memset(&descriptor, 0x33, sizeof descriptor);
    descriptor.Kind = kind;
    const ZR_PassThroughDescriptor before = descriptor;
    uint32_t device_status = 0;
    ZR_TakePassThroughReply(reply.data(), static_cast<uint32_t>(reply.size()),
                            {&descriptor, caller.data(), length, write, &device_status});

    for (size_t i = length; i < caller.size(); ++i)
        if (caller[i] != kGuardByte)
            std::abort();
    if (write && length > 96)
        for (size_t i = 96; i < length; ++i)
            if (caller[i] != kGuardByte)
                std::abort();
    // Only an NVMe descriptor's completion words (9 to 12 of its command)
    // may change.
    const size_t completion = offsetof(ZR_PassThroughNvme, Command) + 9 * 4;
    const size_t changeable_end = kind == ZR_PASS_THROUGH_NVME ? completion + 16 : completion;
    const auto* a = reinterpret_cast<const uint8_t*>(&before);
    const auto* b = reinterpret_cast<const uint8_t*>(&descriptor);
    for (size_t i = 0; i < sizeof descriptor; ++i)
        if ((i < completion || i >= changeable_end) && a[i] != b[i])
            std::abort();
    return 0;
}
