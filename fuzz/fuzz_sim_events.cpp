// Feeds arbitrary packets to the simulated driver's event log and trace
// (post 39, toss 18, trace controls 19-22, reads 4098, 4110 and 4111), to
// its statistics reads (4103, 4104) and arbitrary error-log control
// requests, on a machine whose log, trace buffer and system event log
// already hold entries, whose counters have moved and whose array runs a
// task. Whatever the driver
// takes must leave a machine its own state-file checks take back.
#include <cstddef>
#include <cstdint>

#include "protocol/zr_winio.h"
#include "sim_driver_harness.h"

namespace {

struct Operation {
    uint32_t function;
    uint32_t read_sub_function;  // 0: a command, not a read
};

constexpr Operation kOperations[] = {
    {ZR_FN_POST_MESSAGE, 0},
    {ZR_FN_FLUSH_LOGS, 0},
    {ZR_FN_TRACE_ON, 0},
    {ZR_FN_TRACE_OFF, 0},
    {ZR_FN_TRACE_2, 0},
    {ZR_FN_TRACE_3, 0},
    {ZR_FN_SHUTDOWN, 0},
    {ZR_FN_BUZZER_ON, 0},
    {ZR_FN_READ, ZR_CFG_READ_EVENT_MESSAGE},
    {ZR_FN_READ, ZR_CFG_READ_TRACE_STATE},
    {ZR_FN_READ, ZR_CFG_READ_TRACE_ITEM},
    {0, 0},  // the error-log control
    {ZR_FN_READ, ZR_CFG_READ_STATS},
    {ZR_FN_READ, ZR_CFG_READ_STATS_RESET},
};
constexpr size_t kOperationCount = sizeof kOperations / sizeof kOperations[0];

// The default machine with a full event log, tracing on with records
// waiting, and system events.
const zrsim::Machine& machine()
{
    static const zrsim::Machine made = [] {
        zrsim::Machine m = fuzz_sim::make_machines(false).desktop;
        for (uint32_t i = 0; i < zrsim::kEventLogCapacity + 3; ++i)
            zrsim::log_event(m, static_cast<uint16_t>(1001 + i % 200), {i, ~i});
        m.events.unflushed = 5;
        m.trace.level = 2;
        for (uint32_t i = 0; i < 20; ++i)
            zrsim::trace_record(m, static_cast<uint16_t>(1 + i % 9), {i});
        m.system_events.push_back({1, 0xC1E003F5, {1, 2}});
        zrsim::run_io(m, {2, true, 1 << 20, 8, true});
        const int64_t now = zrsim::clock_now_ms(m.clock, zrsim::real_time_ms());
        zrsim::start_task(m.current.arrays[0], ZR_TASK_CHECK, now - 50000, 2.0);
        return m;
    }();
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const Operation op = kOperations[data[0] % kOperationCount];
    {
        fuzz_sim::Channel channel(machine());
        if (op.function == 0) {
            std::vector<uint8_t> request(data + 1, data + size);
            channel.control(ZR_IOCTL_ERROR_LOG, request);
        } else {
            channel.write(op.function, data + 1, size - 1, op.read_sub_function);
            if (op.read_sub_function != 0)
                channel.read_reply();
        }
    }
    fuzz_sim::check_machine_survives();
    return 0;
}
