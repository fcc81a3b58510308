// The drive-letter command (Function 10, sent by route): the operating
// system mounts the array's volume at another letter. An array without a
// volume gets one over the whole array.
#include <algorithm>

#include "driver/lifecycle.h"

namespace zrsim::detail {

namespace {

// Byte offsets in the packet: a 64-bit array ID at 32 and a 32-bit letter word at 44.
constexpr size_t kLetterArrayId = 32;
constexpr size_t kLetter = 44;

// A volume belongs to the array when any of its extents is an array extent, not on a disk, with
// the array's route.
bool on_array(const Volume& v, uint16_t route)
{
    return std::ranges::any_of(
        v.extents, [route](const VolumeExtent& x) { return !x.on_disk && x.route == route; });
}

}  // namespace

Verdict set_drive_letter(Machine& m, const ByteReader& p, int64_t, Applied& applied)
{
    const uint64_t id = p.u64(kLetterArrayId);
    const uint32_t word = p.u32(kLetter);
    // Only the low byte of the word names the letter, and lower case folds to upper, so 0x65 ('e')
    // becomes 'E'; the journal detail still records the whole word.
    char letter = static_cast<char>(word & 0xFF);
    if (letter >= 'a' && letter <= 'z')
        letter = static_cast<char>(letter - 'a' + 'A');
    applied.reach = Applied::Reach::OsView;
    const Array* a = find_array_by_id(m.current, id);
    applied.detail = "array=" + (a ? std::to_string(a->device_route) : std::string("-")) +
                     " letter=" + std::to_string(word);
    if (!a)
        return {ZR_STS_LOGICAL_DEVICE_NOT_FOUND, "no array with this ID"};
    if (letter < 'A' || letter > 'Z')
        return {ZR_STS_NOT_SUPPORT, "no drive letter"};
    if (a->os_drive == kNoDrive || (a->attributes & ZR_LD_ATTR_NO_OS_NAME))
        return {ZR_STS_INVALID_LOGICAL_DEVICE, array_name(a->device_route) + " presents no drive"};
    const uint16_t route = a->device_route;
    const auto own =
        std::ranges::find_if(m.volumes, [route](const Volume& v) { return on_array(v, route); });
    const Volume* holder = find_volume(m, letter);
    // A letter held by another volume refuses the command; asking for the letter the array's own
    // volume already has is accepted and changes nothing.
    if (holder && (own == m.volumes.end() || holder != &*own))
        return {ZR_STS_DEVICE_IS_BUSY, std::string(1, letter) + ": is in use"};
    if (own != m.volumes.end()) {
        own->letter = letter;
    } else {
        Volume v;
        v.letter = letter;
        // The extent is marked not on disk and carries the array's route, so on_array finds this
        // volume the next time.
        v.extents = {VolumeExtent{false, route, 0, 0}};
        m.volumes.push_back(std::move(v));
    }
    return {};
}

}  // namespace zrsim::detail
