// A machine on the virtual clock with the journal on and a channel open,
// for the array lifecycle commands' tests.
#pragma once

#include <optional>
#include <string>

#include "sim/lifecycle_client.h"
#include "support/sim_fixture.h"

namespace simtest {

inline bool volume_opens(char letter)
{
    Device volume(std::string("\\\\.\\") + letter + ":");
    return volume.ok();
}

class LifecycleTest : public SimMachineTest {
protected:
    void SetUp() override
    {
        SimMachineTest::SetUp();
        open();
    }
    void use_preset(const std::string& name)
    {
        SimMachineTest::use_preset(name);
        open();
    }
    void open()
    {
        zrsim::clock_virtual();
        enable_journal();
        client_.emplace();
        ASSERT_TRUE(client_->ok());
        client_->take_channel();
    }
    ConfigClient& client() { return *client_; }

    // The driver's verdict on a command: 1, or what the status query says.
    uint32_t send(const Bytes& packet)
    {
        return client().write(packet) == 0 ? ZR_STS_SUCCESS : client().status_query();
    }
    uint64_t generation() const { return zrsim::load_machine().generation; }
    // The detail the journal gave the last command written.
    std::string last_command_detail() const
    {
        const auto entries = journal();
        for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
            if (e->direction == zrsim::JournalDirection::Write && e->function != ZR_FN_READ)
                return e->detail;
        }
        return {};
    }
    // A mirror of 1000 MiB on two disks of the empty machine, its
    // initialisation skipped so that no task runs on it.
    void create_idle_mirror(uint16_t a, uint16_t b, uint64_t id)
    {
        NewArray spec;
        spec.elements = {a, b};
        spec.id = id;
        spec.flags = 0x1000;
        ASSERT_EQ(send(create_packet(spec)), ZR_STS_SUCCESS);
    }
    uint64_t free_sectors(uint16_t disk)
    {
        return u64(disk_record(client().config(), disk), kPdTotalFree);
    }
    uint64_t usable_sectors(uint16_t disk)
    {
        return zrsim::find_disk(zrsim::load_machine().current, disk)->capacity - 2048;
    }

    std::optional<ConfigClient> client_;
};

}  // namespace simtest
