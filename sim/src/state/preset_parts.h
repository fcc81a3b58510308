// The parts presets are built from: deterministic IDs, disk models, and
// makers for controllers, disks, arrays, SEPs and the operating system.
#pragma once

#include <cstdint>
#include <vector>

#include "zrsim/files.h"
#include "zrsim/model.h"

namespace zrsim::detail {

// Deterministic, well-spread IDs: the same preset always gets the same ones.
uint64_t make_id(uint64_t seed, uint64_t kind, uint64_t index);

enum IdKind : uint64_t { kIdController = 1, kIdDisk, kIdArray, kIdSep, kIdWwid };

// A driver that has been running a while: the counter is well past its low word.
constexpr uint64_t kPresetGeneration = (uint64_t{1} << 32) + 42;

constexpr uint32_t kPortHdd = ZR_PORT_SATA | ZR_PORT_NCQ | ZR_PORT_SPEED_6G;
constexpr uint32_t kPortSsd = ZR_PORT_SATA | ZR_PORT_SSD | ZR_PORT_SPEED_6G | ZR_PORT_TRIM;
constexpr uint32_t kPortNvme =
    ZR_PORT_NVME | ZR_PORT_NVME_GEN4 | ZR_PORT_NVME_X4 | ZR_PORT_TRIM_ADVANCED;
constexpr uint32_t kSmart = ZR_PD_FEATURE_SMART_POLL;
constexpr uint32_t kWriteBack = ZR_PD_FEATURE_WRITE_BACK;
constexpr uint32_t kReadAhead = ZR_PD_FEATURE_READ_AHEAD;

struct DiskModel {
    const char* model;
    const char* firmware;
    const char* vendor;
    const char* serial_prefix;
    uint64_t capacity;
    uint32_t port_type;
    uint32_t features;
};

inline constexpr DiskModel kWdRed4 = {
    "WDC WD40EFRX-68N32N0", "82.00A82", "ATA", "WD-WCC7K", 7814037168ull, kPortHdd,
    kSmart | kReadAhead};
inline constexpr DiskModel kSeagate8 = {"ST8000VN004-2M2101",
                                        "SC60",
                                        "ATA",
                                        "WSD",
                                        15628053168ull,
                                        kPortHdd,
                                        kSmart | kReadAhead | kWriteBack};
inline constexpr DiskModel kSeagate2 = {"ST2000DM008-2FR102", "0001",   "ATA",     "ZFL",
                                        3907029168ull,        kPortHdd, kReadAhead};
inline constexpr DiskModel kToshiba3 = {
    "TOSHIBA HDWD130", "MX6OACF0", "ATA", "X0K", 5860533168ull, kPortHdd, kSmart | kReadAhead};
inline constexpr DiskModel kEvo500 = {
    "Samsung SSD 870 EVO 500GB",     "SVT02B6Q", "ATA", "S6PWNF0T", 976773168ull, kPortSsd,
    kSmart | kWriteBack | kReadAhead};
inline constexpr DiskModel kPro1T = {
    "Samsung SSD 980 PRO 1TB",       "5B2QGXA7", "NVMe", "S5GXNF0R", 1953525168ull, kPortNvme,
    kSmart | kWriteBack | kReadAhead};
inline constexpr DiskModel kIronWolf1T = {
    "ST1000VN002-2EY102", "SC62", "ATA", "W8E", 1953525168ull, kPortHdd, kSmart | kReadAhead};
inline constexpr DiskModel kSn850 = {
    "WD_BLACK SN850X 2000GB",        "620311WD", "NVMe", "23", 3907029168ull, kPortNvme,
    kSmart | kWriteBack | kReadAhead};
inline constexpr DiskModel kCaret2T = {
    "Model ^X^ 2TB", "CR01", "ATA", "CRT", 3907029168ull, kPortHdd, kSmart | kReadAhead};

Controller make_controller(uint64_t seed, uint32_t number, uint32_t ports);
Disk make_disk(uint64_t seed, uint16_t route, const DiskModel& m, uint8_t controller,
               uint8_t channel);
Sep make_sep(uint64_t seed, uint16_t route, uint32_t index);
Element element_on(const Disk& d, uint64_t offset, uint64_t size);
DeviceRef reference_to(const Disk& d);
uint64_t usable(const Disk& d);
Array make_array(uint64_t seed, uint16_t route, uint32_t type, uint32_t first, uint32_t second,
                 const char* name);
// A machine at the presets' generation with its clock running from now.
Machine blank_machine();

// Partitions start 1 MiB into their drive, as Windows lays them out.
constexpr uint64_t kPartitionStart = 2048;
// The board's optical drive.
constexpr char kCdromLetter = 'E';

VolumeExtent on_array(uint16_t route, uint64_t start = kPartitionStart, uint64_t length = 0);
VolumeExtent on_disk(uint16_t route);

// The operating system on a machine: the system volume C:, further volumes,
// the optical drive, the suite's service and, with the driver, its files.
void install_system(Machine& m, VolumeExtent system, const std::vector<Volume>& data_volumes,
                    uint32_t service_state);

// Every kind of record a configuration reply can carry, in one reply.
Machine preset_showcase();

}  // namespace zrsim::detail
