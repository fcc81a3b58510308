// Function 10 (drive letter): the operating system's view of the array's
// volume changes; the configuration does not.
#include "sim/lifecycle_fixture.h"

using namespace simtest;

namespace {

class DriveLetterTest : public LifecycleTest {
protected:
    // Loads the stored machine on every call and dereferences the find_array result without a
    // check, so the route must name an array in the current configuration.
    uint64_t id_of(uint16_t route) const
    {
        zrsim::Machine m = zrsim::load_machine();
        return zrsim::find_array(m.current, route)->id;
    }
};

// Default array 2 carries D: (and the head of F:).
TEST_F(DriveLetterTest, TheArraysVolumeMovesToTheNewLetter)
{
    const uint64_t before = generation();
    // The letter goes in lowercase, yet the volume then opens as G, and the detail records 103,
    // the code of 'g' as sent.
    ASSERT_EQ(send(letter_packet(id_of(2), 'g')), ZR_STS_SUCCESS);
    EXPECT_TRUE(volume_opens('G'));
    EXPECT_FALSE(volume_opens('D'));
    // Moving D: must leave F: alone even though its head shares array 2.
    EXPECT_TRUE(volume_opens('F'));
    EXPECT_EQ(generation(), before) << "the configuration did not change";
    EXPECT_EQ(last_command_detail(), "array=2 letter=103");

    // An array without a volume gets one over all of it.
    use_preset("empty");
    // On the empty preset the new mirror over disks 0 and 1 has no volume, so R: cannot open until
    // the letter packet gives it one.
    NewArray mirror;
    mirror.elements = {0, 1};
    ASSERT_EQ(send(create_packet(mirror)), ZR_STS_SUCCESS);
    ASSERT_FALSE(volume_opens('R'));
    ASSERT_EQ(send(letter_packet(mirror.id, 'R')), ZR_STS_SUCCESS);
    EXPECT_TRUE(volume_opens('R'));
    const zrsim::Machine m = zrsim::load_machine();
    const zrsim::Volume* r = zrsim::find_volume(m, 'R');
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->extents.size(), 1u);
    // Route 1 is where the mirror made on the empty preset sits; one extent shows the volume spans
    // the whole array.
    EXPECT_EQ(r->extents[0].route, 1u);
}

TEST_F(DriveLetterTest, Refusals)
{
    struct Case {
        const char* what;
        uint32_t status;
        uint64_t id;
        uint32_t letter;
    };
    // The test treats route 4 as this new array, so clearing route 4's os_drive gives the last
    // case an array that exists but has no drive.
    NewArray hidden_spec;
    hidden_spec.elements = {6, 7};
    hidden_spec.size_mib = 100;
    ASSERT_EQ(send(create_packet(hidden_spec)), ZR_STS_SUCCESS);
    zrsim::with_machine([](zrsim::Machine& m) {
        zrsim::find_array(m.current, 4)->os_drive = zrsim::kNoDrive;
        return true;
    });
    // Letter 0 stands for no letter, and id_of(2) ^ 1 flips the low bit of a real id, so it names
    // no array unless another id differs only in that bit.
    const Case cases[] = {
        {"a letter in use", ZR_STS_DEVICE_IS_BUSY, id_of(2), 'C'},
        {"no letter", ZR_STS_NOT_SUPPORT, id_of(2), 0},
        {"an array that is not there", ZR_STS_LOGICAL_DEVICE_NOT_FOUND, id_of(2) ^ 1, 'G'},
        {"an array without a drive", ZR_STS_INVALID_LOGICAL_DEVICE, hidden_spec.id, 'G'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(send(letter_packet(c.id, c.letter)), c.status) << last_command_detail();
    }
    // None of the refusals moved D: or took G, and asking for an array's own letter again still
    // succeeds.
    EXPECT_TRUE(volume_opens('D'));
    EXPECT_FALSE(volume_opens('G'));
    EXPECT_EQ(send(letter_packet(id_of(2), 'D')), ZR_STS_SUCCESS) << "its own letter again";
}

}  // namespace
