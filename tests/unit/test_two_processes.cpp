// Two processes driving one simulated machine at once: every accepted change
// is counted once and the machine stays loadable.
#include <gtest/gtest.h>

#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "api/zr_api.h"
#include "config/zr_core_commands.h"
#include "config/zr_objects.h"
#include "support/sim_fixture.h"
#include "zrsim/machine.h"

namespace {

constexpr int kWritesPerProcess = 40;

// Runs in a child: sends priority changes to one array and reports how many
// the driver accepted through the exit status.
int send_changes(uint16_t array_route, uint32_t base_priority)
{
    const ZR_CoreInstance core = {1, ".", "Core1"};
    char path[ZR_PATH_SIZE];
    ZR_BuildDevicePath(path, sizeof path, "//./Core1/Route", 0, array_route);
    int accepted = 0;
    for (int i = 0; i < kWritesPerProcess; ++i)
        if (ZR_SimpleManageLogicalDevice(&core, path, ZR_MANAGE_PRIORITY, base_priority + i, 1) ==
            1)
            ++accepted;
    return accepted;
}

class TwoProcesses : public SimMachineTest {};

TEST_F(TwoProcesses, ConcurrentWritersLeaveAConsistentMachine)
{
    zrsim::Machine before = zrsim::load_machine();
    ASSERT_GE(before.current.arrays.size(), 2u);
    const uint16_t routes[2] = {before.current.arrays[0].device_route,
                                before.current.arrays[1].device_route};

    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0)
            _exit(send_changes(routes[c], 100 * (c + 1)));
    }
    int accepted = 0;
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        accepted += WEXITSTATUS(status);
    }

    zrsim::Machine after = zrsim::load_machine();
    EXPECT_GT(accepted, 0);
    EXPECT_EQ(after.generation, before.generation + static_cast<uint64_t>(accepted));
    EXPECT_EQ(after.current.arrays.size(), before.current.arrays.size());
    // Each writer's last accepted value stands on its own array.
    EXPECT_GE(zrsim::find_array(after.current, routes[0])->task_priority, 100u);
    EXPECT_GE(zrsim::find_array(after.current, routes[1])->task_priority, 200u);
}

}  // namespace
