// Any bytes as a disk data page of any kind, written into an output buffer
// of any size: the encoder must never read outside the page nor write
// outside the buffer, must always terminate the text, must report the length
// of the whole text (never past the room the header promises), and must cut
// a text that does not fit exactly at the room.
//
// Input: byte 0 picks the code (0x400E + byte % 8, so one code in eight has
// no page), bit 0 of byte 1 the NVMe flag, bytes 2-3 the output room (little
// endian); the rest is the page.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "util/zr_smart_text.h"

namespace {

bool ends_with_done(const char* text, size_t length)
{
    static const char kDone[] = " Done: \n";
    size_t n = sizeof kDone - 1;
    return length >= n && std::memcmp(text + length - n, kDone, n) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    uint32_t code = 0x400E + data[0] % 8;
    bool nvme = data[1] & 1;
    size_t room = data[2] | static_cast<size_t>(data[3]) << 8;
    // The page in a block of exactly its size, so a read past it is caught.
    std::vector<uint8_t> page(data + 4, data + size);

    static std::vector<char> whole(ZR_SMART_TEXT_SIZE);
    size_t length =
        ZR_EncodeSmartPage(code, nvme, page.data(), page.size(), whole.data(), whole.size());
    if (length >= ZR_SMART_TEXT_SIZE || std::strlen(whole.data()) != length)
        std::abort();
    // Every page gives a text that ends the same way; a code without a page
    // gives none.
    bool has_page = code <= 0x4014;
    if (has_page != (length > 0) || (has_page && !ends_with_done(whole.data(), length)))
        std::abort();

    constexpr size_t kGuard = 16;
    std::vector<char> out(room + kGuard, 0x5A);
    if (ZR_EncodeSmartPage(code, nvme, page.data(), page.size(), out.data(), room) != length)
        std::abort();
    if (room) {
        size_t kept = length < room - 1 ? length : room - 1;
        if (std::memcmp(out.data(), whole.data(), kept) != 0 || out[kept] != '\0')
            std::abort();
    }
    for (size_t i = room; i < out.size(); ++i) {
        if (out[i] != 0x5A)
            std::abort();
    }
    return 0;
}
