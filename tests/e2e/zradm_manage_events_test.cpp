// zradm -M -ev end to end: the driver's event log read once through from a
// sequence number, each entry one "EV: " line in the language asked for (as
// UTF-8), and the sequence numbers the reads asked the driver for.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "support/sim_fixture.h"
#include "zrsim/machine.h"
#include "zrsim/model.h"

namespace {

constexpr uint32_t kReadEvent = 4098;

struct EventCase {
    std::string name;
    std::vector<std::string> args;
    std::string expected;  // the output after the two leading empty lines
    int exit_status = 0;
    std::function<void()> setup;
    std::string asked;  // the sequence numbers the reads asked for, in order
};

void PrintTo(const EventCase& c, std::ostream* os)
{
    *os << c.name;
}

// Array 2 going critical, a drive failing on controller 0 channel 3 and a new
// drive on channel 5 (its text names no place).
void three_events()
{
    zrsim::with_machine([](zrsim::Machine& m) {
        zrsim::log_event(m, 1015, {2});
        zrsim::log_event(m, 1013, {0, 3});
        zrsim::log_event(m, 1038, {0, 5});
        return true;
    });
}

// The ring let its two oldest entries go: a reader asking for them gets the
// oldest kept, flagged.
void two_oldest_dropped()
{
    three_events();
    zrsim::with_machine([](zrsim::Machine& m) {
        m.events.entries.erase(m.events.entries.begin(), m.events.entries.begin() + 2);
        m.events.unflushed = 0;
        return true;
    });
}

void refuse_next_read()
{
    zrsim::FaultRule rule;
    rule.function = 1;
    rule.sub_function = kReadEvent;
    rule.action = zrsim::FaultAction::Status;
    rule.status = 7;
    zrsim::fault_add(rule);
}

const std::string kParams2 = " =END= (2)(0)(0)(0)(0)(0)(0)(0)\n";
const std::string kParams03 = " =END= (0)(3)(0)(0)(0)(0)(0)(0)\n";
const std::string kParams05 = " =END= (0)(5)(0)(0)(0)(0)(0)(0)\n";

std::string lines(const std::string& critical, const std::string& failed,
                  const std::string& connected)
{
    return "EV: 00001: [00] (01015) CR - " + critical + kParams2 + "EV: 00002: [00] (01013) CR - " +
           failed + kParams03 + "EV: 00003: [00] (01038) IN - " + connected + kParams05;
}

const std::string kEnglish =
    lines("Array 2 has gone critical.", "Drive failed on controller 0 channel 3.",
          "New Drive Connected.");

std::vector<EventCase> cases()
{
    return {
        {"EmptyLog", {"-M", "-ev", "0"}, "", 0, nullptr, "0"},
        {"EveryEntryFromZero", {"-M", "-ev", "0"}, kEnglish, 0, three_events, "0 2 3 4"},
        {"FromTheSecond",
         {"-M", "--get-event", "2"},
         kEnglish.substr(kEnglish.find("EV: 00002")),
         0,
         three_events,
         "2 3 4"},
        {"FromTheNewest",
         {"-M", "-ev", "3"},
         kEnglish.substr(kEnglish.find("EV: 00003")),
         0,
         three_events,
         "3 4"},
        {"PastTheNewest", {"-M", "-ev", "4"}, "", 0, three_events, "4"},
        {"FarPastTheNewest", {"-M", "-ev", "4000000000"}, "", 0, three_events, "4000000000"},
        {"DroppedEntriesGiveTheOldestKept",
         {"-M", "-ev", "1"},
         "EV: 00003: [01] (01038) IN - New Drive Connected." + kParams05,
         0,
         two_oldest_dropped,
         "1 4"},
        {"German",
         {"-M", "-ev", "0", "-lang", "5"},
         lines("Array 2 ist in den kritischen Zustand gewechselt.",
               "Laufwerk an Controller 0 Kanal 3 ausgefallen.", "Neues Laufwerk angeschlossen."),
         0,
         three_events,
         "0 2 3 4"},
        {"Japanese",
         {"-M", "-ev", "0", "--language", "8"},
         lines("アレイ 2 がクリティカル状態になりました。",
               "コントローラー 0 チャネル 3 のドライブが故障しました。",
               "新しいドライブが接続されました。"),
         0,
         three_events,
         "0 2 3 4"},
        {"Arabic",
         {"-M", "-ev", "0", "-lang", "13"},
         lines("أصبحت المصفوفة 2 في حالة حرجة.", "فشل محرك الأقراص على وحدة التحكم 0 القناة 3.",
               "تم توصيل محرك أقراص جديد."),
         0,
         three_events,
         "0 2 3 4"},
        {"ReadRefused",
         {"-M", "-ev", "0"},
         "get event failure\n",
         1,
         [] {
             three_events();
             refuse_next_read();
         },
         "injected"},
    };
}

// "asked=2 sequence=2 number=1012", "asked=4 none": the number asked for;
// a read the fault rules answered ("injected") as it is.
std::string asked_of(const std::string& detail)
{
    const size_t from = detail.find("asked=");
    if (from == std::string::npos)
        return detail;
    const size_t end = detail.find(' ', from);
    return detail.substr(from + 6, end == std::string::npos ? end : end - from - 6);
}

class ZradmManageEvents : public SimMachineTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(ZradmManageEvents, Runs)
{
    const EventCase& c = GetParam();
    if (!e2e::running_as_root())
        GTEST_SKIP() << "zradm must run as root";
    if (c.setup)
        c.setup();
    enable_journal();
    const e2e::RunResult r = e2e::run_zradm(c.args);

    EXPECT_EQ(r.out, "\n\n" + c.expected);
    EXPECT_EQ(r.exit_status, c.exit_status);
    EXPECT_EQ(r.err, "");

    std::string asked;
    for (const auto& e : journal())
        if (e.direction == zrsim::JournalDirection::Read && e.sub_function == kReadEvent)
            asked += (asked.empty() ? "" : " ") + asked_of(e.detail);
    EXPECT_EQ(asked, c.asked);
}

INSTANTIATE_TEST_SUITE_P(Table, ZradmManageEvents, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<EventCase>& info) {
                             return info.param.name;
                         });

}  // namespace
