// Commands to the core as a whole: the rescan, the alarm buzzer and the
// commit of the previous configuration. None of them names an array.
#include "driver/manage.h"

namespace zrsim::detail {

namespace {

constexpr size_t kCommitCode = 32;

Verdict set_buzzer(Machine& m, bool on, Applied& applied)
{
    applied.detail = on ? "buzzer=on" : "buzzer=off";
    m.buzzer = on;
    applied.reach = Applied::Reach::Setting;
    return {};
}

}  // namespace

// The driver learns of disks inserted or pulled as it happens, so a rescan
// finds them as they are; what it adds is the arrays a prepare to remove
// took out, which come back with their disks.
Verdict rescan(Machine& m, const ByteReader&, int64_t, Applied& applied)
{
    applied.changed = bring_back_taken_out(m);
    std::string back;
    for (const uint16_t route : applied.changed)
        back += (back.empty() ? "" : ",") + std::to_string(route);
    applied.detail = "arrays back=" + (back.empty() ? "-" : back);
    log_event(m, 1012);
    if (applied.changed.empty())
        applied.reach = Applied::Reach::Setting;
    return {};
}

Verdict buzzer_on(Machine& m, const ByteReader&, int64_t, Applied& applied)
{
    return set_buzzer(m, true, applied);
}

Verdict buzzer_off(Machine& m, const ByteReader&, int64_t, Applied& applied)
{
    return set_buzzer(m, false, applied);
}

// The previous configuration is what the driver keeps to compare the
// current one against. A commit accepts the current configuration as that
// reference: the previous configuration becomes a copy of it. Nothing in
// the configuration itself changes, so the generation stays. This driver
// knows one commit only, whatever the code word says.
Verdict commit_previous(Machine& m, const ByteReader& p, int64_t, Applied& applied)
{
    applied.detail = "code=" + std::to_string(p.u32(kCommitCode));
    m.previous = m.current;
    applied.reach = Applied::Reach::Setting;
    return {};
}

}  // namespace zrsim::detail
