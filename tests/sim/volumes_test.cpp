// Drive letters: volume devices, their disk extents and drive types.
#include <optional>

#include "sim/sim_client.h"
#include "support/sim_fixture.h"
#include "zrsim/wire.h"

using namespace simtest;

namespace {

// Fixture that opens drive-letter volumes in the simulated OS and decodes their disk extents.
class VolumeTest : public SimMachineTest {
protected:
    // One VOLUME_DISK_EXTENTS entry: a drive number, plus a start and a length in bytes; the
    // defaulted `==` lets whole extents be compared in EXPECT_EQ.
    struct Extent {
        uint32_t disk;
        uint64_t start;
        uint64_t length;
        bool operator==(const Extent&) const = default;
    };

    // The volume's VOLUME_DISK_EXTENTS, read at the offsets Windows fixes.
    static std::optional<std::vector<Extent>> extents(const std::string& letter)
    {
        Device volume("\\\\.\\" + letter);
        // A letter that does not open gives nullopt, while a volume whose query fails gives an
        // empty list, so callers can tell the two apart.
        if (!volume.ok())
            return std::nullopt;
        // Filled with 0xEE so any field the call leaves unwritten reads as a non-zero pattern
        // rather than passing as zero.
        Bytes out(ZR_VOLUME_EXTENTS_BUFFER, 0xEE);
        uint32_t returned = 0;
        const uint32_t rc = zrsim::os::device_control(
            volume.handle(), ZR_IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, out.data(),
            static_cast<uint32_t>(out.size()), &returned);
        if (rc != 0)
            return std::vector<Extent>();
        std::vector<Extent> found;
        // Layout: a 32-bit count at offset 0, then 24-byte entries from offset 8, each with the
        // disk at +0, the start at +8 and the length at +16; the second entry begins at 8 + 24 =
        // 32.
        for (uint32_t i = 0; i < u32(out, 0); ++i) {
            const size_t at = 8 + 24 * i;
            found.push_back({u32(out, at), u64(out, at + 8), u64(out, at + 16)});
        }
        // The reported size covers only the header and the entries used, for example 8 + 24 * 2 =
        // 56 for two extents.
        EXPECT_EQ(returned, 8 + 24 * found.size());
        return found;
    }

    // Sector counts are converted at 512 bytes per sector.
    static uint64_t bytes(uint64_t sectors) { return sectors * 512; }
};

TEST_F(VolumeTest, SystemVolumeLiesOnTheSystemArraysDrive)
{
    const zrsim::Array system = zrsim::load_machine().current.arrays.at(0);
    const auto c = extents("C:");
    ASSERT_TRUE(c);
    ASSERT_EQ(c->size(), 1u);
    // C: begins 2048 sectors into the system array's drive and runs to its end.
    EXPECT_EQ(c->at(0), (Extent{0, bytes(2048), bytes(system.capacity - 2048)}));
    EXPECT_EQ(extents("c:"), c) << "letters are taken in any case";
}

TEST_F(VolumeTest, SpannedVolumeListsBothArraysInOrder)
{
    const zrsim::Machine m = zrsim::load_machine();
    const auto d = extents("D:");
    const auto f = extents("F:");
    ASSERT_TRUE(d && f);
    ASSERT_EQ(d->size(), 1u);
    ASSERT_EQ(f->size(), 2u);
    EXPECT_EQ(d->at(0).disk, 1u);
    EXPECT_EQ(f->at(0).disk, 1u);
    // D: and F: share drive 1: F: picks up where D: stops, runs to the end of array 1, then
    // continues over array 2 from sector 2048.
    EXPECT_EQ(f->at(0).start, d->at(0).start + d->at(0).length) << "F: starts where D: ends";
    EXPECT_EQ(f->at(0).start + f->at(0).length, bytes(m.current.arrays.at(1).capacity));
    EXPECT_EQ(f->at(1), (Extent{2, bytes(2048), bytes(m.current.arrays.at(2).capacity - 2048)}));
}

TEST_F(VolumeTest, LettersWithoutAVolumeDoNotOpen)
{
    // Only a letter followed by a colon names a volume; a trailing backslash, a bare letter, two
    // letters or a digit all fail.
    for (const char* name : {"Q:", "C", "C:\\", "CC:", "1:"}) {
        SCOPED_TRACE(name);
        Device volume(std::string("\\\\.\\") + name);
        EXPECT_FALSE(volume.ok());
        EXPECT_EQ(volume.open_error(), ZR_WIN_ERROR_FILE_NOT_FOUND);
    }
}

TEST_F(VolumeTest, OpticalDriveOpensButHasNoExtents)
{
    Device cdrom("\\\\.\\E:");
    ASSERT_TRUE(cdrom.ok());
    Bytes out(ZR_VOLUME_EXTENTS_BUFFER, 0);
    uint32_t returned = 0;
    EXPECT_EQ(zrsim::os::device_control(cdrom.handle(), ZR_IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS,
                                        nullptr, 0, out.data(), static_cast<uint32_t>(out.size()),
                                        &returned),
              ZR_WIN_ERROR_INVALID_FUNCTION);
}

TEST_F(VolumeTest, TooSmallABufferIsRefused)
{
    Device volume("\\\\.\\F:");
    // This buffer holds the header and one extent, but F: spans two.
    Bytes out(8 + 24, 0);
    uint32_t returned = 0;
    EXPECT_EQ(zrsim::os::device_control(volume.handle(), ZR_IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS,
                                        nullptr, 0, out.data(), static_cast<uint32_t>(out.size()),
                                        &returned),
              ZR_WIN_ERROR_INSUFFICIENT_BUFFER);
}

TEST_F(VolumeTest, DriveTypes)
{
    // A root may end in a backslash, a slash or nothing, in either case; a path below the root, an
    // unknown letter or an empty string gives NO_ROOT_DIR.
    const struct {
        const char* root;
        uint32_t type;
    } cases[] = {
        {"C:\\", ZR_DRIVE_FIXED},
        {"c:\\", ZR_DRIVE_FIXED},
        {"D:", ZR_DRIVE_FIXED},
        {"F:/", ZR_DRIVE_FIXED},
        {"E:\\", ZR_DRIVE_CDROM},
        {"Q:\\", ZR_DRIVE_NO_ROOT_DIR},
        {"C:\\Windows", ZR_DRIVE_NO_ROOT_DIR},
        {"", ZR_DRIVE_NO_ROOT_DIR},
        {"?:\\", ZR_DRIVE_NO_ROOT_DIR},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zrsim::os::drive_type(c.root), c.type) << c.root;
    EXPECT_EQ(zrsim::os::drive_type(nullptr), ZR_DRIVE_NO_ROOT_DIR);
}

// Volumes name arrays, not drive numbers: they follow the arrays' drives and
// go when an array goes.
TEST_F(VolumeTest, VolumesFollowTheirArrays)
{
    // Moves array 1 to drive 7 and erases the array at index 2, which F: spans together with array
    // 1.
    zrsim::with_machine([](zrsim::Machine& m) {
        m.current.arrays.at(1).os_drive = 7;
        m.current.arrays.erase(m.current.arrays.begin() + 2);
        return true;
    });
    const auto d = extents("D:");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->at(0).disk, 7u);
    EXPECT_FALSE(extents("F:")) << "F: lost the array it spans";
    EXPECT_EQ(zrsim::os::drive_type("F:\\"), ZR_DRIVE_NO_ROOT_DIR);
}

TEST_F(VolumeTest, WithoutArraysTheSystemVolumeIsOnAPlainDisk)
{
    // The NVMe disk 10 is drive 10 both as a pass-through disk and without the driver.
    for (const char* preset : {"empty", "nodriver"}) {
        SCOPED_TRACE(preset);
        use_preset(preset);
        const auto c = extents("C:");
        ASSERT_TRUE(c);
        ASSERT_EQ(c->size(), 1u);
        EXPECT_EQ(c->at(0).disk, 10u);
        EXPECT_EQ(zrsim::os::drive_type("D:\\"), ZR_DRIVE_NO_ROOT_DIR);
    }
    use_preset("max");
    const auto c = extents("C:");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->at(0).disk, 38u) << "the first drive after the 38 arrays";
}

TEST_F(VolumeTest, VolumeHandleKeepsWhatItWasOpenedOn)
{
    Device volume("\\\\.\\C:");
    ASSERT_TRUE(volume.ok());
    // The handle was opened while array 0 was on drive 0; the query below still reports that
    // drive, while a fresh open sees 5.
    zrsim::with_machine([](zrsim::Machine& m) {
        m.current.arrays.at(0).os_drive = 5;
        return true;
    });
    Bytes out(ZR_VOLUME_EXTENTS_BUFFER, 0);
    uint32_t returned = 0;
    ASSERT_EQ(zrsim::os::device_control(volume.handle(), ZR_IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS,
                                        nullptr, 0, out.data(), static_cast<uint32_t>(out.size()),
                                        &returned),
              0u);
    // Offset 8 holds the first extent's disk number.
    EXPECT_EQ(u32(out, 8), 0u);
    EXPECT_EQ(extents("C:")->at(0).disk, 5u);
}

TEST_F(VolumeTest, StateFileRefusesBrokenVolumes)
{
    const std::string text = zrsim::format_machine(zrsim::load_machine());
    // "volume letter=D" is 15 characters long, and each replacement below (including "volume
    // type=3" padded with two spaces) swaps exactly those characters, so the rest of the line
    // stays the same.
    const size_t volume = text.find("volume letter=D");
    ASSERT_NE(volume, std::string::npos);
    const struct {
        std::string text;
        const char* why;
    } cases[] = {
        {std::string(text).replace(volume, 15, "volume letter=C"), "drive letter used twice"},
        {std::string(text).replace(volume, 15, "volume letter=DD"), "bad value"},
        {std::string(text).replace(volume, 15, "volume type=3  "), "without a drive letter"},
        {std::string(text).insert(text.find("volume "), "extent route=1\n"),
         "extent outside a volume"},
    };
    for (const auto& c : cases) {
        zrsim::Machine m;
        std::string error;
        EXPECT_FALSE(zrsim::parse_machine(c.text, m, error)) << c.why;
        // Parsing must fail, and the error must name the reason.
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
}

}  // namespace
