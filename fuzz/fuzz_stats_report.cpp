// Any bytes as the driver's statistics record, printed at any level into a
// text of any size up to 8192: the printer must never read outside the
// record nor write outside the text, must read a short record as one
// padded with zeros, must keep the whole report within ZR_STATS_REPORT_SIZE
// and free of infinities and not-a-numbers, and must cut a text that does
// not fit at its size, terminated.
//
// Input: byte 0 picks the level (0 to 9), bytes 1-2 the text size (little
// endian, modulo 8193); the rest is the record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "api/zr_api.h"
#include "api/zr_stats_report.h"

namespace {

constexpr size_t kMaxTextSize = 8192;
constexpr size_t kTextsSize = 64;  // the build and hardware texts

bool has_non_number(const char* text)
{
    return std::strstr(text, "inf") || std::strstr(text, "nan");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const uint32_t level = data[0] % 10;
    const size_t room = (data[1] | static_cast<size_t>(data[2]) << 8) % (kMaxTextSize + 1);
    // The record in a block of exactly its size, so a read past it is caught.
    const std::vector<uint8_t> record(data + 3, data + size);
    uint8_t padded[ZR_STATS_RECORD_SIZE] = {};
    if (!record.empty())
        std::memcpy(padded, record.data(),
                    record.size() < sizeof padded ? record.size() : sizeof padded);

    static std::vector<char> whole(ZR_STATS_REPORT_SIZE);
    const size_t length =
        ZR_PrintStatsRecord(record.data(), record.size(), level, whole.data(), whole.size());
    if (length >= ZR_STATS_REPORT_SIZE || std::strlen(whole.data()) != length)
        std::abort();
    // The driver's two texts may spell anything; without them no line may
    // show an infinity or a not-a-number.
    uint8_t numbers_only[ZR_STATS_RECORD_SIZE];
    std::memcpy(numbers_only, padded, sizeof numbers_only);
    std::memset(numbers_only, 0, kTextsSize);
    static std::vector<char> numbers(ZR_STATS_REPORT_SIZE);
    ZR_PrintStatsRecord(numbers_only, sizeof numbers_only, level, numbers.data(), numbers.size());
    if (has_non_number(numbers.data()))
        std::abort();
    static std::vector<char> from_padded(ZR_STATS_REPORT_SIZE);
    if (ZR_PrintStatsRecord(padded, sizeof padded, level, from_padded.data(), from_padded.size()) !=
            length ||
        std::memcmp(from_padded.data(), whole.data(), length) != 0)
        std::abort();

    constexpr size_t kGuard = 16;
    std::vector<char> out(room + kGuard, 0x5A);
    if (ZR_PrintStatsRecord(record.data(), record.size(), level, out.data(), room) != length)
        std::abort();
    if (room) {
        const size_t kept = length < room - 1 ? length : room - 1;
        if (std::memcmp(out.data(), whole.data(), kept) != 0 || out[kept] != '\0')
            std::abort();
    }
    for (size_t i = room < length + 1 ? room : length + 1; i < out.size(); ++i) {
        if (out[i] != 0x5A)
            std::abort();
    }
    return 0;
}
