#include "zradm/manage_request.h"

#include <cstdio>
#include <cstring>

#include "protocol/zr_wire.h"
#include "zradm/cli_print.h"
#include "zradm/config_lookup.h"
#include "zradm/help.h"
#include "zradm/option_tables.h"

namespace {

char g_flash_file[ZRADM_PATH_SIZE];

void print_bad_argument(int count, char** args, int offending)
{
    cli_print("bad argument\n");
    for (int i = 0; i < count; ++i) {
        if (i == offending)
            cli_print(">%s< ", args[i]);
        else
            cli_print("%s ", args[i]);
    }
    cli_print("\n");
}

bool has_selector(const ManageRequest& r, int lo, int hi)
{
    for (int i = 0; i < r.SmartSelectorCount; ++i)
        if (r.SmartSelectors[i] >= lo && r.SmartSelectors[i] <= hi)
            return true;
    return false;
}

void add_selector(ManageRequest* r, int selector)
{
    // Room for 7 selectors (logs 0-5, attributes, overview); further ones
    // are dropped.
    if (r->SmartSelectorCount < ZRADM_MAX_SMART_SELECTORS)
        r->SmartSelectors[r->SmartSelectorCount++] = selector;
}

bool parse_array_list(WordCursor& w, const ZR_ConfigInfo& config, ManageRequest* r)
{
    if (!w.has_next()) {
        cli_print("-a or --array missing array list\n");
        return false;
    }
    // A list replaces what --query-all or --overview selected.
    r->Arrays.clear();
    if (std::strcmp(w.peek(), "*") == 0) {
        w.take();
        r->Arrays = all_array_numbers(config);
        return true;
    }
    int64_t value;
    if (!read_decimal(w.peek(), &value)) {
        cli_print("no arrays specified\n");
        return false;
    }
    while (w.has_next() && read_decimal(w.peek(), &value)) {
        const char* word = w.take();
        if (!digits_only(word, 2) || value < 1 || value > ZR_MAX_CORE_ARRAYS) {
            cli_print("invalid array number %s\n", word);
            return false;
        }
        r->Arrays.push_back(static_cast<int>(value));
    }
    return true;
}

bool parse_controller_list(WordCursor& w, const ZR_ConfigInfo& config, ManageRequest* r)
{
    if (!w.has_next()) {
        cli_print("-ct or --controller missing controller list\n");
        return false;
    }
    r->Controllers.clear();
    if (std::strcmp(w.peek(), "*") == 0) {
        w.take();
        const int n = config.ControllerCount < 0
                          ? 0
                          : (config.ControllerCount > ZR_MAX_CONTROLLERS ? ZR_MAX_CONTROLLERS
                                                                         : config.ControllerCount);
        for (int i = 0; i < n; ++i)
            r->Controllers.push_back(i);
        return true;
    }
    int64_t value;
    while (w.has_next() && read_decimal(w.peek(), &value)) {
        const char* word = w.take();
        if (!digits_only(word, 1)) {
            cli_print("controller number, bad argument <%s>\n", word);
            return false;
        }
        r->Controllers.push_back(static_cast<int>(value));
    }
    return true;
}

bool parse_disk_list(WordCursor& w, const ZR_ConfigInfo& config, ManageRequest* r)
{
    if (!w.has_next()) {
        cli_print("-d or --disk missing disk list\n");
        return false;
    }
    r->Disks.clear();
    if (std::strcmp(w.peek(), "*") == 0) {
        w.take();
        r->Disks = all_disk_numbers(config, true);
        return true;
    }
    int64_t value;
    if (!read_decimal(w.peek(), &value)) {
        cli_print("no disks specified\n");
        return false;
    }
    while (w.has_next() && read_decimal(w.peek(), &value)) {
        const char* word = w.take();
        if (!digits_only(word, 2)) {
            cli_print("disk number, bad argument <%s>\n", word);
            return false;
        }
        r->Disks.push_back(static_cast<int>(value));
    }
    bool all_found = true;
    for (int disk : r->Disks) {
        if (!find_disk(config, disk)) {
            cli_print("disk %d not found\n", disk);
            all_found = false;
        }
    }
    return all_found;
}

bool parse_log_list(WordCursor& w, ManageRequest* r)
{
    if (has_selector(*r, ZRADM_SMART_ATTRIBUTES, ZRADM_SMART_ATTRIBUTES)) {
        cli_print("can't supply attributes and log number in single SMART command\n");
        return false;
    }
    if (!w.has_next()) {
        cli_print("-l or --log-number missing log number\n");
        return false;
    }
    if (std::strcmp(w.peek(), "*") == 0) {
        w.take();
        for (int log = 0; log <= 5; ++log)
            add_selector(r, log);
        return true;
    }
    int64_t value;
    if (!read_decimal(w.peek(), &value)) {
        cli_print("no log specified\n");
        return false;
    }
    while (w.has_next() && read_decimal(w.peek(), &value)) {
        const char* word = w.take();
        if (!digits_only(word, 2)) {
            cli_print("log number, bad argument <%s>\n", word);
            return false;
        }
        if (value > 5) {
            cli_print("SMART logs go from 0-5, <%d> is not valid.\n", static_cast<int>(value));
            return false;
        }
        add_selector(r, static_cast<int>(value));
    }
    return true;
}

bool parse_on_off(const char* word, bool* on)
{
    if (std::strcmp(word, "on") == 0)
        *on = true;
    else if (std::strcmp(word, "off") == 0)
        *on = false;
    else
        return false;
    return true;
}

// Reads a "0x"-prefixed hexadecimal number (the scanf "0x%llx" reading).
bool read_prefixed_hex(const char* word, uint64_t* value)
{
    const char* p = word;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (p[0] != '0' || (p[1] != 'x' && p[1] != 'X'))
        return false;
    bool prefixed = false;
    return read_hex(p, value, &prefixed) && prefixed;
}

}  // namespace

char* zradm_flash_file()
{
    return g_flash_file;
}

void print_manage_table()
{
    print_option_table(kManageTable);
}

bool parse_manage(int count, char** args, const ZR_ConfigInfo& config, ManageRequest* r, bool* help)
{
    *help = false;
    *r = ManageRequest{};
    r->Config = &config;
    g_flash_file[0] = '\0';

    if (count < 2 || std::strcmp(args[1], "-?") == 0 || std::strcmp(args[1], "--help") == 0) {
        print_help_page(kManageHelp);
        *help = true;
        return true;
    }

    WordCursor w{count, args, 1};  // from the word after the command word
    while (w.has_next()) {
        const int position = w.next;
        const char* word = w.take();
        const int32_t id = lookup_option(kManageTable, word);
        if (id == ZRADM_DUPLICATE_ID)
            return false;
        if (id == M_UNKNOWN) {
            print_bad_argument(count, args, position);
            return false;
        }
        if (is_manage_command(id)) {
            // The extended blink records the blink command itself, so it may
            // follow --blink.
            const bool xtend_after_blink = id == M_XTEND && r->Command == M_BLINK;
            if (r->Command != M_NONE && !xtend_after_blink) {
                cli_print("only one command at a time please\n");
                return false;
            }
            r->Command = id;
        }

        switch (id) {
        case M_ARRAY:
            if (!parse_array_list(w, config, r))
                return false;
            break;
        case M_CONTROLLER:
            if (!parse_controller_list(w, config, r))
                return false;
            break;
        case M_DISK:
            if (!parse_disk_list(w, config, r))
                return false;
            break;
        case M_QUERY_ALL:
            if (!r->Arrays.empty()) {
                cli_print("don't supply array numbers with -qa option\n");
                return false;
            }
            if (!r->Disks.empty()) {
                cli_print("don't supply disk numbers with -qa option\n");
                return false;
            }
            if (!r->Controllers.empty())
                cli_print("don't supply controller numbers with -qa option\n");
            r->Arrays = all_array_numbers(config);
            r->Disks = all_disk_numbers(config, false);
            r->Controllers.clear();
            for (int i = 0; i < config.ControllerCount && i < ZR_MAX_CONTROLLERS; ++i)
                r->Controllers.push_back(i);
            r->Command = M_QUERY;
            r->Verbose = false;
            break;
        case M_VERBOSE:
            r->Verbose = true;
            break;
        case M_CACHE_ARRAY:
            if (!w.has_next()) {
                cli_print("missing cache options <nc,r,w,rw>\n");
                return false;
            }
            if (!parse_cache_word(w.take(), &r->Cache)) {
                cli_print("cache option not one of <nc,r,w,rw>\n");
                return false;
            }
            break;
        case M_CACHE_DISK:
            if (!w.has_next()) {
                cli_print("missing disk cache options <nc,r,w,rw>\n");
                return false;
            }
            if (!parse_cache_word(w.take(), &r->Cache)) {
                cli_print("disk cache option not one of <nc,r,w,rw>\n");
                return false;
            }
            break;
        case M_PRIORITY: {
            int64_t value;
            if (!w.has_next() || !read_decimal(w.peek(), &value)) {
                cli_print("missing priority\n");
                return false;
            }
            const char* value_word = w.take();
            if (!digits_only(value_word, 3)) {
                cli_print("priority, bad argument <%s>\n", value_word);
                return false;
            }
            if (value < 1 || value > 10) {
                cli_print("Priority must be between 1 and 10, with 10 being the highest\n");
                return false;
            }
            r->Priority = priority_to_driver(value);
            break;
        }
        case M_NAME: {
            if (!w.has_next()) {
                cli_print("missing array name\n");
                return false;
            }
            const char* name = w.take();
            if (!check_array_name(config, name))
                return false;
            std::snprintf(r->Name, sizeof r->Name, "%s", name);
            break;
        }
        case M_TASK: {
            if (!w.has_next()) {
                cli_print("missing task options <pause,resume,remove>\n");
                return false;
            }
            const char* task = w.take();
            if (std::strcmp(task, "pause") == 0)
                r->TaskOperation = ZRADM_TASK_PAUSE;
            else if (std::strcmp(task, "resume") == 0)
                r->TaskOperation = ZRADM_TASK_RESUME;
            else if (std::strcmp(task, "remove") == 0)
                r->TaskOperation = ZRADM_TASK_REMOVE;
            else {
                cli_print("task option not one of <pause,resume,remove>\n");
                return false;
            }
            break;
        }
        case M_LOG_NUMBER:
            if (!parse_log_list(w, r))
                return false;
            break;
        case M_ATTRIBUTES:
            if (has_selector(*r, 0, 5)) {
                cli_print("can't supply attributes and log number in single SMART command\n");
                return false;
            }
            add_selector(r, ZRADM_SMART_ATTRIBUTES);
            break;
        case M_OVERVIEW:
            add_selector(r, ZRADM_SMART_OVERVIEW);
            r->Disks = all_disk_numbers(config, false);
            break;
        case M_FLASH:
            if (!w.has_next() || w.peek()[0] == '-') {
                cli_print("missing flash filename\n");
                return false;
            }
            std::snprintf(g_flash_file, sizeof g_flash_file, "%s", w.take());
            break;
        case M_FLASH_READ:
            if (w.has_next() && w.peek()[0] != '-') {
                std::snprintf(g_flash_file, sizeof g_flash_file, "%s", w.take());
            } else {
                r->FlashFlags |= ZRADM_FLASH_READ_NO_FILE;
                g_flash_file[0] = '\0';
            }
            break;
        case M_FLASH_NUMBER:
            if (w.has_next()) {
                const char* value_word = w.take();
                int64_t value = 0;
                if (!read_decimal(value_word, &value) || value < 1 || value > 15) {
                    cli_print("Flash Type Invalid: <%s>, should be from 0-15\n", value_word);
                    return false;
                }
                r->FlashImageType = static_cast<uint32_t>(value);
            }
            break;
        case M_FLASH_FORCE:
            r->FlashFlags |= ZRADM_FLASH_FORCE;
            break;
        case M_SCAN_ARRAY:
            if (!w.has_next()) {
                cli_print("missing scan array option, must be one of <on,off>\n");
                return false;
            }
            if (!parse_on_off(w.take(), &r->ScanArrayOn)) {
                cli_print("bad scan array option, must be one of <on,off>\n");
                return false;
            }
            break;
        case M_SMART_POLL:
            if (!w.has_next()) {
                cli_print("missing SMART polling option <on,off>\n");
                return false;
            }
            if (!parse_on_off(w.take(), &r->SmartPollOn)) {
                cli_print("SMART polling argument must be either <on> or <off>\n");
                return false;
            }
            break;
        case M_SET_WWID:
            if (!w.has_next()) {
                cli_print("missing wwid\n");
                return false;
            }
            if (!read_prefixed_hex(w.take(), &r->Wwid)) {
                cli_print("wwid missing, wwid is a 64bit hex number, e.g. 0x5000009871234748\n");
                return false;
            }
            break;
        case M_GET_EVENT: {
            int64_t value;
            if (!w.has_next() || !read_decimal(w.peek(), &value)) {
                cli_print("missing num\n");
                return false;
            }
            w.take();
            r->EventNumber = static_cast<uint32_t>(value);
            break;
        }
        case M_LANGUAGE: {
            int64_t value;
            if (!w.has_next() || !read_decimal(w.peek(), &value)) {
                cli_print("missing language index\n");
                return false;
            }
            w.take();
            if (value < 0 || value > ZRADM_MAX_LANGUAGE) {
                cli_print("language index must be from 0 to %d\n", ZRADM_MAX_LANGUAGE);
                return false;
            }
            r->Language = static_cast<int>(value);
            break;
        }
        case M_RESOLUTION: {
            int64_t value;
            if (w.has_next() && read_decimal(w.peek(), &value)) {
                w.take();
                r->TierResolutionGb = static_cast<uint32_t>(value);
            }
            break;
        }
        case M_XTEND: {
            if (!w.has_next()) {
                cli_print("missing xtend value\n");
                return false;
            }
            const char* value_word = w.take();
            int64_t value = 0;
            if (!digits_only(value_word, 3) || !read_decimal(value_word, &value)) {
                cli_print("xtend, bad argument <%s>\n", value_word);
                return false;
            }
            if (value < 1 || value > 100) {
                cli_print("xtend, value must be between 1 and 100\n");
                return false;
            }
            r->Command = M_BLINK;
            r->XtendValue = static_cast<int>(value);
            // The words after the value are not parsed.
            return true;
        }
        default:
            // Commands without a value.
            break;
        }
    }

    if ((r->Command == M_FLASH || r->Command == M_FLASH_READ) && r->Controllers.empty() &&
        config.ControllerCount == 1)
        r->Controllers.push_back(0);
    return true;
}
