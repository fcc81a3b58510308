// Any bytes as a zradm command line: split at NUL and newline bytes into at
// most 80 words, then parse them against every command's table (manage,
// create, create-copy, transform, split, delete, follow) and the top-level
// table. The parsers must never crash, read past a word or an argument
// vector, or leave a request out of its bounds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zradm/array_requests.h"
#include "zradm/cli_print.h"
#include "zradm/create_request.h"
#include "zradm/follow_request.h"
#include "zradm/manage_request.h"
#include "zradm/option_tables.h"
#include "zradm/options.h"
#include "zradm/prompt.h"

namespace {

// A snapshot shaped like the default preset, plus a core entry.
ZR_ConfigInfo* snapshot(bool empty)
{
    static ZR_ConfigInfo* configs[2] = {nullptr, nullptr};
    ZR_ConfigInfo*& c = configs[empty ? 1 : 0];
    if (c)
        return c;
    c = static_cast<ZR_ConfigInfo*>(std::calloc(1, sizeof(ZR_ConfigInfo)));
    if (empty)
        return c;
    c->ControllerCount = 1;
    c->DiskCount = 13;
    for (int i = 0; i < 13; ++i) {
        ZR_DiskInfo& d = c->Disks[i];
        std::snprintf(d.Type, sizeof d.Type, "%s", i == 12 ? "Core" : "Disk");
        d.DeviceRoute = i == 12 ? 99 : i;
        d.PortType = i >= 10 ? 0x80000000u : (i >= 8 ? 0x800u : 0x200u);
        d.GlobalSpare = i == 5;
    }
    const char* names[] = {"System", "Storage", "Scratch"};
    c->ArrayCount = 3;
    for (int a = 0; a < 3; ++a) {
        c->Arrays[a].PartCount = 1;
        c->Arrays[a].Parts[0].DeviceRoute = a;
        c->Arrays[a].Parts[0].ID = 0xA5A5A5A5A5A5A5A5ull + static_cast<uint64_t>(a);
        std::snprintf(c->Arrays[a].Parts[0].DeviceName, sizeof c->Arrays[a].Parts[0].DeviceName,
                      "%s", names[a]);
    }
    c->Arrays[1].Parts[0].SpareCount = 1;
    c->Arrays[1].Parts[0].Spares[0].DeviceRoute = 4;
    return c;
}

uint32_t g_answer_bits = 0;
bool scripted_answer(char* buffer, int size)
{
    const bool yes = g_answer_bits & 1u;
    g_answer_bits >>= 1;
    std::snprintf(buffer, static_cast<size_t>(size), "%s", yes ? "yes\n" : "no\n");
    return true;
}

template <typename T>
void check_list(const std::vector<T>& list, size_t limit)
{
    if (list.size() > limit)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = [] {
        cli_set_console(false);  // the parsers print through the one printer
        set_answer_reader(scripted_answer);
        return true;
    }();
    (void)once;
    if (size == 0)
        return 0;

    const uint8_t control = data[0];
    ++data;
    --size;

    // Words: split at NUL and newline; at most 79 after the program name.
    std::vector<std::string> words;
    std::string current;
    for (size_t i = 0; i < size && words.size() < 79; ++i) {
        const char ch = static_cast<char>(data[i]);
        if (ch == '\0' || ch == '\n') {
            words.push_back(current);
            current.clear();
        } else {
            current.push_back(ch);
        }
    }
    if (!current.empty() && words.size() < 79)
        words.push_back(current);

    // Exact-size heap copies so a read past a word's end is caught.
    std::vector<char*> argv;
    argv.push_back(strdup("-M"));
    for (const std::string& w : words)
        argv.push_back(strdup(w.c_str()));
    const int count = static_cast<int>(argv.size());
    char** args = static_cast<char**>(std::malloc(sizeof(char*) * static_cast<size_t>(count)));
    for (int i = 0; i < count; ++i)
        args[i] = argv[static_cast<size_t>(i)];

    const ZR_ConfigInfo& config = *snapshot(control & 0x80);
    bool help = false;

    clear_duplicate_flags();
    lookup_option(kTopLevelTable, count > 1 ? args[1] : "");

    clear_duplicate_flags();
    ManageRequest manage;
    if (parse_manage(count, args, config, &manage, &help)) {
        check_list(manage.Arrays, static_cast<size_t>(count) + ZR_MAX_ARRAYS);
        if (manage.SmartSelectorCount > ZRADM_MAX_SMART_SELECTORS)
            std::abort();
        if (std::strlen(manage.Name) > 31 || std::strlen(zradm_flash_file()) >= ZRADM_PATH_SIZE)
            std::abort();
    }

    g_answer_bits = control;
    CreateRequest create;
    if (parse_create(count - 1, args + 1, config, &create, &help)) {
        check_list(create.Disks, ZRADM_MAX_CREATE_DISKS);
        check_list(create.Spares, ZRADM_MAX_SPARES);
    }
    g_answer_bits = control;
    if (parse_create_copy(count - 1, args + 1, config, &create, &help)) {
        check_list(create.Disks, ZRADM_MAX_CREATE_DISKS);
        check_list(create.Spares, ZRADM_MAX_SPARES);
    }
    g_answer_bits = control;
    TransformRequest transform;
    if (parse_transform(count - 1, args + 1, config, &transform, &help))
        check_list(transform.Disks, 64);
    SplitRequest split;
    if (parse_split(count - 1, args + 1, config, &split, &help))
        check_list(split.Disks, 64);
    DeleteRequest remove;
    parse_delete(count - 1, args + 1, config, &remove, &help);
    clear_duplicate_flags();
    FollowRequest follow;
    if (parse_follow(count - 1, args + 1, &follow, &help)) {
        if (std::strlen(follow.Program) > 255 || std::strlen(follow.MailAddress) > 255)
            std::abort();
    }

    for (char* p : argv)
        std::free(p);
    std::free(args);
    return 0;
}
