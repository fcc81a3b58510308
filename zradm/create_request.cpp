#include "zradm/create_request.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "protocol/zr_wire.h"
#include "zradm/cli_print.h"
#include "zradm/config_lookup.h"
#include "zradm/disk_warnings.h"
#include "zradm/help.h"
#include "zradm/option_tables.h"
#include "zradm/prompt.h"
#include "zradm/state.h"

namespace {

bool contains(const std::vector<int>& list, int value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

enum class Flavor { Create, CreateCopy };

bool parse_sub_member(WordCursor& c, CreateRequest* r)
{
    if (!c.has_next()) {
        cli_print("missing submember\n");
        return false;
    }
    const char* word = c.take();
    if (!read_decimal(word, &r->SubMember)) {
        cli_print("sub memeber, bad argument <%s>\n", word);
        return false;
    }
    return true;
}

bool parse_spares(WordCursor& c, CreateRequest* r)
{
    if (!c.has_next()) {
        cli_print("no spare disk argument\n");
        return false;
    }
    int64_t value;
    if (!read_decimal(c.peek(), &value)) {
        cli_print("missing spare drives\n");
        return false;
    }
    int taken = 0;
    while (taken < ZRADM_MAX_SPARES && c.has_next() && read_decimal(c.peek(), &value)) {
        const char* word = c.take();
        ++taken;
        if (!digits_only(word, 2)) {
            cli_print("spare disk, bad argument <%s>\n", word);
            return false;
        }
        const int disk = static_cast<int>(value);
        if (contains(r->Spares, disk)) {
            cli_print("error, duplicate disk %d\n", disk);  // the parse goes on
            continue;
        }
        if (contains(r->Disks, disk)) {
            cli_print("error, duplicate disk %d\n", disk);
            return false;
        }
        r->Spares.push_back(disk);
    }
    return true;
}

// The create and create-copy disk list. Create also checks that the disks
// and spares exist and asks the two warning questions.
bool parse_disks(WordCursor& c, const ZR_ConfigInfo& config, CreateRequest* r, Flavor flavor)
{
    if (!c.has_next()) {
        cli_print("no disk argument\n");
        return false;
    }
    if (std::strcmp(c.peek(), "*") == 0) {
        c.take();
        r->Disks = all_disk_numbers(config, false);
        if (r->Disks.size() > static_cast<size_t>(ZRADM_MAX_CREATE_DISKS))
            r->Disks.resize(ZRADM_MAX_CREATE_DISKS);
        if (r->Disks.empty()) {
            cli_print("missing disk list\n");
            return false;
        }
    } else {
        int64_t value;
        if (!read_decimal(c.peek(), &value)) {
            cli_print("parse error <%s>\n", c.peek());
            return false;
        }
        while (r->Disks.size() < static_cast<size_t>(ZRADM_MAX_CREATE_DISKS) && c.has_next() &&
               read_decimal(c.peek(), &value)) {
            const char* word = c.take();
            if (!digits_only(word, 2)) {
                cli_print("disk, bad argument <%s>\n", word);
                return false;
            }
            const int disk = static_cast<int>(value);
            if (contains(r->Disks, disk)) {
                cli_print("duplicate disk %d\n", disk);
                return false;
            }
            if (contains(r->Spares, disk)) {
                cli_print("error, duplicate disk %d\n", disk);
                return false;
            }
            r->Disks.push_back(disk);
        }
        if (r->Disks.empty()) {
            cli_print("missing disk list\n");
            return false;
        }
    }
    if (flavor == Flavor::CreateCopy)
        return true;

    bool all_found = true;
    for (int disk : r->Disks)
        if (!find_disk(config, disk)) {
            cli_print("disk %d not found\n", disk);
            all_found = false;
        }
    for (int disk : r->Spares)
        if (!find_disk(config, disk)) {
            cli_print("disk %d not found\n", disk);
            all_found = false;
        }
    if (!all_found)
        return false;

    return confirm_disk_choice(config, r->Disks, "create", "\nArray not created. \n");
}

bool parse_name(WordCursor& c, const ZR_ConfigInfo& config, CreateRequest* r)
{
    if (!c.has_next()) {
        cli_print("missing array name\n");
        return false;
    }
    const char* name = c.take();
    if (!check_array_name(config, name))
        return false;
    std::snprintf(r->Name, sizeof r->Name, "%s", name);
    return true;
}

bool parse_preferred_id(WordCursor& c, const ZR_ConfigInfo& config, CreateRequest* r,
                        const char* missing_word)
{
    if (!c.has_next()) {
        cli_print("%s", missing_word);
        return false;
    }
    const char* word = c.take();
    uint64_t id = 0;
    bool prefixed = false;
    if (!read_hex(word, &id, &prefixed) || (prefixed && id == 0)) {
        cli_print("id missing, id is a 64bit hex number, exp (0xabcdef9871234748)\n");
        return false;
    }
    for (size_t i = 2; i < std::strlen(word); ++i) {
        const char ch = word[i];
        const bool hex = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
        if (!hex) {
            cli_print("invalid hex number %s\n", word);
            return false;
        }
    }
    const unsigned long long shown = id;
    if (array_id_in_use(config, id)) {
        cli_print("Id 0x%0llx is already in use\n", shown);
        return false;
    }
    if (bit_count(id) < 8) {
        cli_print("--preferred-id 0x%0llx not unique enough\n", shown);
        return false;
    }
    if (id == UINT64_MAX) {
        cli_print("--preferred-id 0x%0llx can not be -1\n", shown);
        return false;
    }
    r->PreferredId = id;
    return true;
}

bool parse_cache(WordCursor& c, CreateRequest* r)
{
    if (!c.has_next()) {
        cli_print("missing cache options <nc,r,w,rw>\n");
        return false;
    }
    if (!parse_cache_word(c.take(), &r->Cache)) {
        cli_print("cache option not one of <nc,r,w,rw>\n");
        return false;
    }
    return true;
}

bool parse_level(int32_t level, CreateRequest* r)
{
    if (r->Level != LEVEL_NONE) {
        cli_print("multiple raid levels specified\n");
        return false;
    }
    r->Level = level;
    return true;
}

}  // namespace

bool parse_create(int count, char** args, const ZR_ConfigInfo& config, CreateRequest* r, bool* help)
{
    *r = CreateRequest{};
    *help = false;
    if (is_help_request(count, args)) {
        print_help_page(kCreateHelp);
        *help = true;
        return true;
    }
    if (config_array_count(config) >= ZRADM_MAX_ARRAYS) {
        cli_print("error, maximum of %d arrays allowed\n", ZRADM_MAX_ARRAYS);
        return false;
    }
    clear_duplicate_flags();
    WordCursor c{count, args, 0};
    while (c.has_next()) {
        const char* word = c.take();
        const int32_t id = lookup_option(kCreateTable, word);
        if (id == ZRADM_DUPLICATE_ID)
            return false;
        if (id >= LEVEL_LINEAR && id <= LEVEL_RAID60) {
            if (!parse_level(id, r))
                return false;
            continue;
        }
        switch (id) {
        case CREATE_SUB_MEMBER:
            if (!parse_sub_member(c, r))
                return false;
            break;
        case CREATE_SPARE:
            if (!parse_spares(c, r))
                return false;
            break;
        case CREATE_DISK:
            if (!parse_disks(c, config, r, Flavor::Create))
                return false;
            break;
        case CREATE_SIZE: {
            if (r->Level == LEVEL_RAIDABLE) {
                cli_print("Size ignored, RAIDAble will use max size available\n");
                c.take();
                break;
            }
            if (!c.has_next()) {
                cli_print("no size argument\n");
                return false;
            }
            const char* value_word = c.take();
            int64_t value;
            if (!digits_only(value_word, SIZE_MAX)) {
                cli_print("invalid size argument\n");
                return false;
            }
            if (!read_decimal(value_word, &value)) {
                cli_print("missing array size\n");
                return false;
            }
            if (value < 100) {
                cli_print("size must be at least 100MB\n");
                return false;
            }
            if (!digits_only(value_word, 10)) {
                cli_print("array size, bad argument <%s>\n", value_word);
                return false;
            }
            if (r->Percent != 0) {
                cli_print("Size ignored, using percent size\n");
                break;
            }
            r->SizeMib = megabytes_to_mib(value);
            break;
        }
        case CREATE_PERCENT: {
            if (r->MaxSize) {
                cli_print("cannot specify both max size and percent size\n");
                return false;
            }
            if (!c.has_next()) {
                cli_print("missing percent size <1,2...100\n");
                return false;
            }
            const char* value_word = c.take();
            int64_t value = 0;
            if (!digits_only(value_word, SIZE_MAX)) {
                cli_print("invalid size argument\n");
                return false;
            }
            if (!read_decimal(value_word, &value)) {
                cli_print("missing array percent size\n");
                return false;
            }
            if (value < 1 || value > 100) {
                cli_print("invalid size argument\n");
                return false;
            }
            r->Percent = value;
            r->SizeMib = 0;
            break;
        }
        case CREATE_NO_SYNC:
            r->NoSync = true;
            break;
        case CREATE_LEAVE_DATA:
            r->LeaveExistingData = true;
            break;
        case CREATE_ZERO:
            r->Zero = true;
            break;
        case CREATE_SCAN_ARRAY:
            r->ScanArray = true;
            break;
        case CREATE_CACHE:
            if (!parse_cache(c, r))
                return false;
            break;
        case CREATE_MAX_SIZE:
            if (r->Percent != 0)
                cli_print("Size ignored, using percent size\n");
            else
                r->MaxSize = true;
            break;
        case CREATE_NAME:
            if (!parse_name(c, config, r))
                return false;
            break;
        case CREATE_PRIORITY:
            if (!parse_priority_word(c, "missing task priority\n", "priority, bad argument <%s>\n", &r->Priority))
                return false;
            break;
        case CREATE_PREFERRED_ID:
            if (!parse_preferred_id(c, config, r, "missing preferred id\n"))
                return false;
            break;
        case CREATE_CACHE_TAG: {
            // An unreadable value is named rather than failing silently.
            if (!c.has_next()) {
                cli_print("missing cache tag size\n");
                return false;
            }
            const char* value_word = c.take();
            if (!read_decimal(value_word, &r->CacheTagSize)) {
                cli_print("cache tag size, bad argument <%s>\n", value_word);
                return false;
            }
            break;
        }
        default:
            cli_print("parse error <%s>\n", word);
            return false;
        }
    }
    return true;
}

bool parse_create_copy(int count, char** args, const ZR_ConfigInfo& config, CreateRequest* r,
                       bool* help)
{
    *r = CreateRequest{};
    *help = false;
    if (is_help_request(count, args)) {
        print_help_page(kCreateCopyHelp);
        *help = true;
        return true;
    }
    if (config_array_count(config) >= ZRADM_MAX_ARRAYS) {
        cli_print("error, maximum of %d arrays allowed\n", ZRADM_MAX_ARRAYS);
        return false;
    }
    clear_duplicate_flags();
    WordCursor c{count, args, 0};
    while (c.has_next()) {
        const char* word = c.take();
        const int32_t id = lookup_option(kCreateCopyTable, word);
        if (id == ZRADM_DUPLICATE_ID)
            return false;
        if (id >= LEVEL_LINEAR && id <= LEVEL_RAID60) {
            if (!parse_level(id, r))
                return false;
            continue;
        }
        switch (id) {
        case CC_ARRAY: {
            int64_t value;
            if (!c.has_next() || !read_decimal(c.peek(), &value)) {
                cli_print("array number missing\n");
                return false;
            }
            const char* value_word = c.take();
            if (!digits_only(value_word, 2) || value < 1 || value > ZR_MAX_CORE_ARRAYS) {
                cli_print("invalid array number\n");
                return false;
            }
            r->SourceArray = static_cast<int>(value);
            break;
        }
        case CC_SUB_MEMBER:
            if (!parse_sub_member(c, r))
                return false;
            break;
        case CC_SPARE:
            if (!parse_spares(c, r))
                return false;
            break;
        case CC_DISK:
            if (!parse_disks(c, config, r, Flavor::CreateCopy))
                return false;
            break;
        case CC_SIZE: {
            if (!c.has_next()) {
                cli_print("no size argument\n");
                return false;
            }
            const char* value_word = c.take();
            int64_t value;
            if (!digits_only(value_word, SIZE_MAX)) {
                cli_print("invalid size argument\n");
                return false;
            }
            if (!read_decimal(value_word, &value)) {
                cli_print("missing array size\n");
                return false;
            }
            if (value == 0) {
                cli_print("size cannot be 0 or negative\n");
                return false;
            }
            if (!digits_only(value_word, 10)) {
                cli_print("array size, bad argument <%s>\n", value_word);
                return false;
            }
            r->SizeMib = megabytes_to_mib(value);
            break;
        }
        case CC_CACHE:
            if (!parse_cache(c, r))
                return false;
            break;
        case CC_MAX_SIZE:
            r->MaxSize = true;
            break;
        case CC_NAME:
            if (!parse_name(c, config, r))
                return false;
            break;
        case CC_PRIORITY:
            if (!parse_priority_word(c, "no priority argument\n", "priority, bad argument <%s>\n", &r->Priority))
                return false;
            break;
        case CC_PREFERRED_ID:
            if (!parse_preferred_id(c, config, r, "no preferred id argument\n"))
                return false;
            break;
        case CC_UNLINK:
            r->Unlink = true;
            break;
        case CC_SCAN_ARRAY:
            r->ScanArray = true;
            break;
        default:
            cli_print("parse error <%s>\n", word);
            return false;
        }
    }
    return true;
}
