/*
 * Puts the simulated machine into the state a manage row needs before its command runs. Machine
 * changes go through zrsim::with_machine, whose callback returns whether the change was made.
 * save_change then copies current into previous, so both configurations hold the change.
 * change_array and change_disk touch current alone and turn a route that names nothing into a
 * fatal failure. refuse_next and take_next add fault rules instead of editing the configuration,
 * while run_before and run_zrsim_before run a tool that must exit 0.
 */
#include "e2e/manage_setup.h"

#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "protocol/zr_wire.h"
#include "zrsim/model.h"

namespace e2e {

namespace {

// The change is made on current, then previous is overwritten with current, so previous shows it
// too. The result of with_machine is not checked here.
template <typename Change>
void save_change(Change change)
{
    zrsim::with_machine([&change](zrsim::Machine& m) {
        change(m.current);
        m.previous = m.current;
        return true;
    });
}

// Looks the array up by route and records a non-fatal failure naming the route when none is found.
zrsim::Array& array_of(zrsim::Config& config, uint16_t route)
{
    zrsim::Array* array = zrsim::find_array(config, route);
    EXPECT_NE(array, nullptr) << "no array " << route;
    return *array;
}

template <typename Change>
void change_array(uint16_t route, Change change)
{
    // The lambda returns false when no array has the route, and ASSERT_TRUE makes that fatal for
    // the row.
    ASSERT_TRUE(zrsim::with_machine([&](zrsim::Machine& m) {
        zrsim::Array* array = zrsim::find_array(m.current, route);
        if (array)
            change(*array, m.current);
        return array != nullptr;
    }));
}

template <typename Change>
void change_disk(uint16_t route, Change change)
{
    ASSERT_TRUE(zrsim::with_machine([&](zrsim::Machine& m) {
        zrsim::Disk* disk = zrsim::find_disk(m.current, route);
        if (disk)
            change(*disk);
        return disk != nullptr;
    }));
}

}  // namespace

void run_before(const std::vector<std::string>& args)
{
    const RunResult r = run_zradm(args);
    ASSERT_EQ(r.exit_status, 0) << r.out;
}

void run_zrsim_before(const std::vector<std::string>& args)
{
    const RunResult r = run_zrsim(args);
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
}

// A Status rule answers the next count packets that match function and sub_function with status.
// The header's defaults give status 3 and count 1.
void refuse_next(uint32_t function, uint32_t sub_function, uint32_t status, uint32_t count)
{
    zrsim::FaultRule rule;
    rule.function = function;
    rule.sub_function = sub_function;
    rule.action = zrsim::FaultAction::Status;
    rule.status = status;
    rule.count = count;
    zrsim::fault_add(rule);
}

// A refusal with ZR_STS_SUCCESS, so the packet reads as done although the driver does nothing with
// it.
void take_next(uint32_t function, uint32_t sub_function)
{
    refuse_next(function, sub_function, ZR_STS_SUCCESS);
}

// Start and end times are zeroed along with the task fields.
void set_task(uint16_t array, uint32_t type, uint32_t state, uint32_t progress)
{
    save_change([=](zrsim::Config& c) {
        zrsim::Array& a = array_of(c, array);
        a.task_type = type;
        a.task_state = state;
        a.progress = progress;
        a.task_start_ms = 0;
        a.task_end_ms = 0;
    });
}

void set_array_state(uint16_t array, uint32_t state)
{
    save_change([=](zrsim::Config& c) { array_of(c, array).state = state; });
}

void set_array_type(uint16_t array, uint32_t type)
{
    save_change([=](zrsim::Config& c) { array_of(c, array).type = type; });
}

void set_disk_type(uint16_t disk, uint32_t type)
{
    save_change([=](zrsim::Config& c) {
        zrsim::Disk* d = zrsim::find_disk(c, disk);
        ASSERT_NE(d, nullptr) << "no disk " << disk;
        d->type = type;
    });
}

// Two saves are made: the first starts the copy task on the source through set_task, and the
// second links the arrays by id in both directions.
void set_copy(uint16_t source, uint16_t target, uint32_t progress)
{
    set_task(source, ZR_TASK_COPY, ZR_TASK_STATE_STARTED, progress);
    save_change([=](zrsim::Config& c) {
        zrsim::Array& from = array_of(c, source);
        zrsim::Array& to = array_of(c, target);
        from.copy_to_id = to.id;
        to.copy_from_id = from.id;
    });
}

// The array is copied and its destination cleared so the layout nests no deeper. Its first *
// second elements are then filled by cycling over the array's own members. For example, members A
// and B with first 2 and second 2 give A, B, A, B.
void set_second_layout(uint16_t array, uint32_t first, uint32_t second)
{
    save_change([=](zrsim::Config& c) {
        zrsim::Array& a = array_of(c, array);
        zrsim::Array layout = a;
        layout.destination.clear();
        layout.first_count = first;
        layout.second_count = second;
        layout.elements.clear();
        for (uint32_t i = 0; i < first * second; ++i)
            layout.elements.push_back(a.elements[i % a.elements.size()]);
        a.destination = {layout};
    });
}

// The change gets the whole Machine, both configurations included, and is always reported as made.
void change_machine(void (*change)(zrsim::Machine&))
{
    ASSERT_TRUE(zrsim::with_machine([change](zrsim::Machine& m) {
        change(m);
        return true;
    }));
}

void make_foreign(uint16_t array)
{
    change_array(array, [](zrsim::Array& a, zrsim::Config&) { a.type = ZR_LD_TYPE_PROMISE; });
}

void take_offline(uint16_t array)
{
    change_array(array, [](zrsim::Array& a, zrsim::Config&) { a.state = ZR_LD_STATE_OFFLINE; });
}

void clear_global_spare(uint16_t disk)
{
    change_disk(disk, [](zrsim::Disk& d) { d.global_spare = 0; });
}

void set_disk_state(uint16_t disk, uint32_t state)
{
    change_disk(disk, [state](zrsim::Disk& d) { d.state = state; });
}

// For each disk route, a reference is appended carrying the disk's id and both routes, with 0 as
// its last field.
void add_dedicated_spares(uint16_t array, const std::vector<uint16_t>& disks)
{
    change_array(array, [&disks](zrsim::Array& a, zrsim::Config& config) {
        for (uint16_t route : disks) {
            const zrsim::Disk* d = zrsim::find_disk(config, route);
            a.spares.push_back(zrsim::DeviceRef{d->id, d->device_route, d->core_route, 0});
        }
    });
}

void clear_dedicated_spares(uint16_t array)
{
    change_array(array, [](zrsim::Array& a, zrsim::Config&) { a.spares.clear(); });
}

}  // namespace e2e
