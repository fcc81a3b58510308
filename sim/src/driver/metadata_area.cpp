// A disk's metadata area, the reserved sectors at its end, as read 4121
// reads it. The driver keeps there who the disk is and which arrays it
// carries; the area is derived from the configuration whenever it is read,
// so it stays the same from read to read until the disk or its arrays
// change.
//
// Sector 0, the header: "ZRDISKMD" at 0, layout version 1 at 8, the stamp at
// 12 (new with every initialisation, 0 once the metadata is cleared), the
// disk's ID at 16, its serial number at 24 (20 bytes), the membership count
// at 44 and the area's size in sectors at 48. From byte 64, one 64-byte row
// per extent the disk gives an array, running on into the next sectors as
// needed: array ID at 0, layout at 8, element index at 12, the extent's
// first sector at 16 and its size at 24, the array's name at 32 (32 bytes).
// Everything else reads as zero.
#include <algorithm>

#include "driver/disk_io.h"

namespace zrsim::detail {

namespace {

// Read 4121 request.
constexpr size_t kReqDiskId = 36;
constexpr size_t kReqRoute = 44;
constexpr size_t kReqStart = 52;
constexpr size_t kReqStartHigh = 56;
constexpr size_t kReqSectors = 60;

constexpr uint64_t kAreaSectors = kReservedSectors;
constexpr uint32_t kMostSectorsPerRead = 256;

// Header.
constexpr char kSignature[] = "ZRDISKMD";
constexpr size_t kHdrVersion = 8;
constexpr size_t kHdrStamp = 12;
constexpr size_t kHdrDiskId = 16;
constexpr size_t kHdrSerial = 24;
constexpr size_t kHdrRows = 44;
constexpr size_t kHdrAreaSectors = 48;
constexpr size_t kRowsAt = 64;
constexpr size_t kRowSize = 64;
constexpr size_t kSerialWidth = 20;
constexpr size_t kNameWidth = 32;

// Never 0, which marks cleared metadata.
uint32_t stamp(const Disk& d)
{
    uint64_t z = d.id ^ (uint64_t{d.initialisations} * 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 31)) * 0xBF58476D1CE4E5B9ull;
    return static_cast<uint32_t>(z ^ (z >> 32)) | 1u;
}

struct Membership {
    const Array* array;
    uint32_t index;
    const Element* element;
};

std::vector<Membership> memberships(const Config& c, const Disk& d)
{
    std::vector<Membership> found;
    for (const Array& a : c.arrays) {
        if (!elements_are_disks(a))
            continue;
        for (size_t i = 0; i < a.elements.size(); ++i) {
            if (a.elements[i].id == d.id)
                found.push_back({&a, static_cast<uint32_t>(i), &a.elements[i]});
        }
    }
    return found;
}

// The area's sectors that hold anything; the rest of it is zero.
std::vector<uint8_t> written_sectors(const Config& c, const Disk& d)
{
    const std::vector<Membership> rows = memberships(c, d);
    const size_t used = kRowsAt + rows.size() * kRowSize;
    std::vector<uint8_t> area((used + ZR_SECTOR_SIZE - 1) / ZR_SECTOR_SIZE * ZR_SECTOR_SIZE, 0);
    ByteWriter w(area.data(), area.size());
    w.text(0, sizeof kSignature - 1, kSignature);
    w.u32(kHdrVersion, 1);
    w.u32(kHdrStamp, d.metadata_cleared ? 0 : stamp(d));
    w.u64(kHdrDiskId, d.id);
    w.text(kHdrSerial, kSerialWidth, d.serial);
    w.u32(kHdrRows, static_cast<uint32_t>(rows.size()));
    w.u32(kHdrAreaSectors, static_cast<uint32_t>(kAreaSectors));
    for (size_t i = 0; i < rows.size(); ++i) {
        const size_t at = kRowsAt + i * kRowSize;
        w.u64(at, rows[i].array->id);
        w.u32(at + 8, rows[i].array->type);
        w.u32(at + 12, rows[i].index);
        w.u64(at + 16, rows[i].element->offset);
        w.u64(at + 24, rows[i].element->size);
        w.text(at + 32, kNameWidth, rows[i].array->device_name);
    }
    return area;
}

}  // namespace

// The start words are the first sector to read, counted from the start of
// the area (low word, high word); the length counts sectors.
RawReply read_metadata(const Config& config, const ByteReader& request)
{
    const uint16_t route = request.u16(kReqRoute);
    const uint64_t start = request.u32(kReqStart) | uint64_t{request.u32(kReqStartHigh)} << 32;
    const uint32_t sectors = request.u32(kReqSectors);
    RawReply r;
    r.detail = "disk=" + std::to_string(route) + " start=" + std::to_string(start) +
               " sectors=" + std::to_string(sectors);
    const Disk* d = addressed_disk(config, route, request.u64(kReqDiskId));
    if (!d) {
        r.refused = ZR_STS_DEVICE_NOT_FOUND;
    } else if (sectors == 0) {
        r.refused = ZR_STS_INVALID_BUFFER;
    } else if (sectors > kMostSectorsPerRead) {
        r.refused = ZR_STS_IO_SIZE_TOO_LARGE;
    } else if (start > kAreaSectors || sectors > kAreaSectors - start) {
        r.refused = ZR_STS_OUT_OF_BOUNDS;
    }
    if (r.refused != 0)
        return r;
    const std::vector<uint8_t> area = written_sectors(config, *d);
    r.bytes.assign(size_t{sectors} * ZR_SECTOR_SIZE, 0);
    const size_t from = start * ZR_SECTOR_SIZE;
    if (from < area.size()) {
        std::copy(area.begin() + static_cast<long>(from),
                  area.begin() + static_cast<long>(std::min(area.size(), from + r.bytes.size())),
                  r.bytes.begin());
    }
    return r;
}

}  // namespace zrsim::detail
