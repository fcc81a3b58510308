#include "driver/disk_commands.h"

#include <cstdio>

#include "driver/array_request.h"
#include "driver/disk_pages.h"

namespace zrsim::detail {

namespace {

// Function 29: the command code at 32, the entry count at 36, 16-byte disk
// references from 40.
constexpr size_t kCode = 32;
constexpr size_t kCount = 36;
constexpr size_t kEntries = 40;

std::string code_text(uint32_t code)
{
    char text[11];
    std::snprintf(text, sizeof text, "0x%04x", code);
    return text;
}

std::string disk_name(uint16_t route)
{
    return "disk " + std::to_string(route);
}

// The disks a packet lists, every one checked before the command touches
// any: 21 when the entries reach past the packet, 63 for none, 29 for the
// first that names no disk the command can reach (none with that route and
// ID, pulled out, or the core's own record). An offline disk is reached:
// blinking its LED is how one finds it in the bay.
struct Listed {
    Verdict verdict;
    std::vector<DeviceRef> refs;
    std::string detail;
};

Listed listed_disks(const Config& config, const ByteReader& packet)
{
    Listed l;
    const uint32_t count = packet.u32(kCount);
    const bool whole = read_references(packet, kEntries, count, l.refs);
    l.detail = "code=" + code_text(packet.u32(kCode)) + " disks=" + routes(l.refs);
    if (!whole) {
        l.verdict = {ZR_STS_INVALID_BUFFER, std::to_string(count) + " entries outside the packet"};
        return l;
    }
    if (count == 0) {
        l.verdict = {ZR_STS_INVALID_DEVICE_LIST, "no disks listed"};
        return l;
    }
    for (const DeviceRef& ref : l.refs) {
        const Disk* d = find_disk(config, ref.device_route);
        if (!d || d->id != ref.id || d->removed) {
            l.verdict = {ZR_STS_DEVICE_NOT_FOUND, disk_name(ref.device_route) + " is not present"};
            return l;
        }
        if (d->type == ZR_PD_TYPE_CORE) {
            l.verdict = {ZR_STS_DEVICE_NOT_FOUND,
                         disk_name(ref.device_route) + " is the core's own record"};
            return l;
        }
    }
    return l;
}

// Checks the listed disks, then applies `change` to each in list order;
// `change` says what it left, for the journal.
template <class Change>
DiskCommandOutcome change_disks(Machine& machine, const ByteReader& packet, const char* what,
                                Change change)
{
    Listed l = listed_disks(machine.current, packet);
    DiskCommandOutcome out;
    out.verdict = l.verdict;
    out.detail = std::move(l.detail);
    if (!out.verdict.ok())
        return out;
    std::string results;
    for (const DeviceRef& ref : l.refs) {
        results += results.empty() ? "" : ",";
        results += change(*find_disk(machine.current, ref.device_route));
    }
    out.detail += std::string(" ") + what + "=" + results;
    out.changed = true;
    return out;
}

template <uint32_t Bit, bool On>
DiskCommandOutcome set_feature(Machine& machine, const ByteReader& packet)
{
    return change_disks(machine, packet, "features", [](Disk& d) {
        d.features = On ? d.features | Bit : d.features & ~Bit;
        char text[11];
        std::snprintf(text, sizeof text, "0x%08x", d.features);
        return std::string(text);
    });
}

DiskCommandOutcome set_led(Machine& machine, const ByteReader& packet, uint8_t led)
{
    return change_disks(machine, packet, "led", [led](Disk& d) {
        d.led = led;
        return std::string(disk_led_name(led));
    });
}

}  // namespace

DiskCommandOutcome write_back_on(Machine& machine, const ByteReader& packet)
{
    return set_feature<ZR_PD_FEATURE_WRITE_BACK, true>(machine, packet);
}

DiskCommandOutcome write_back_off(Machine& machine, const ByteReader& packet)
{
    return set_feature<ZR_PD_FEATURE_WRITE_BACK, false>(machine, packet);
}

DiskCommandOutcome read_ahead_on(Machine& machine, const ByteReader& packet)
{
    return set_feature<ZR_PD_FEATURE_READ_AHEAD, true>(machine, packet);
}

DiskCommandOutcome read_ahead_off(Machine& machine, const ByteReader& packet)
{
    return set_feature<ZR_PD_FEATURE_READ_AHEAD, false>(machine, packet);
}

DiskCommandOutcome smart_poll_on(Machine& machine, const ByteReader& packet)
{
    return set_feature<ZR_PD_FEATURE_SMART_POLL, true>(machine, packet);
}

DiskCommandOutcome smart_poll_off(Machine& machine, const ByteReader& packet)
{
    return set_feature<ZR_PD_FEATURE_SMART_POLL, false>(machine, packet);
}

DiskCommandOutcome identify(Machine& machine, const ByteReader& packet)
{
    return set_led(machine, packet, kLedIdentify);
}

// Its rows are the codes 0x4020 to 0x4020 + 10, one per pattern.
DiskCommandOutcome led_pattern(Machine& machine, const ByteReader& packet)
{
    const uint32_t pattern = packet.u32(kCode) - ZR_PD_CMD_LED_PATTERN;
    return set_led(machine, packet, static_cast<uint8_t>(kLedPattern + pattern));
}

DiskCommandOutcome identify_off(Machine& machine, const ByteReader& packet)
{
    return set_led(machine, packet, kLedOff);
}

DiskCommandOutcome stage_disk_page(Machine& machine, const ByteReader& packet)
{
    Listed l = listed_disks(machine.current, packet);
    DiskCommandOutcome out;
    out.verdict = l.verdict;
    out.detail = std::move(l.detail);
    out.stages = true;
    if (!out.verdict.ok())
        return out;
    const uint32_t code = packet.u32(kCode);
    const DeviceRef& first = l.refs.front();
    const DiskPage page = disk_data_page(*find_disk(machine.current, first.device_route), code);
    if (page.status != ZR_STS_SUCCESS) {
        out.verdict = {page.status,
                       disk_name(first.device_route) + " has no page " + code_text(code)};
        return out;
    }
    out.page = StagedPage{code, first.id, first.device_route, first.core_route};
    return out;
}

// The page is taken from the disk when it is read, so it is the disk's as
// it is then; a disk pulled out meanwhile has none to give.
StagedPageAnswer answer_staged_page(const Machine& machine, const std::optional<StagedPage>& staged)
{
    if (!staged)
        return {ZR_STS_NO_CFG_READ_CMD_FOUND, {}, "no page staged"};
    const std::string name = disk_name(staged->device_route);
    std::string detail =
        "code=" + code_text(staged->code) + " disk=" + std::to_string(staged->device_route);
    const Disk* d = find_disk(machine.current, staged->device_route);
    if (!d || d->id != staged->disk_id || d->removed)
        return {ZR_STS_DEVICE_NOT_FOUND, {}, detail + "; " + name + " is not present"};
    DiskPage page = disk_data_page(*d, staged->code);
    if (page.status != ZR_STS_SUCCESS)
        return {page.status, {}, detail + "; " + name + " has no page " + code_text(staged->code)};
    page.bytes.resize(ZR_DISK_DATA_PAGE_SIZE, 0);
    return {ZR_STS_SUCCESS, std::move(page.bytes), std::move(detail)};
}

}  // namespace zrsim::detail
