#include "zradm/array_requests.h"

#include <algorithm>
#include <cstring>

#include "protocol/zr_wire.h"
#include "zradm/cli_print.h"
#include "zradm/config_lookup.h"
#include "zradm/disk_warnings.h"
#include "zradm/help.h"
#include "zradm/option_tables.h"
#include "zradm/options.h"
#include "zradm/prompt.h"

namespace {

constexpr size_t kMaxDisks = 64;

bool parse_transform_disks(WordCursor& c, const ZR_ConfigInfo& config, TransformRequest* r)
{
    if (!c.has_next()) {
        cli_print("missing disk list\n");
        return false;
    }
    if (std::strcmp(c.peek(), "*") == 0) {
        c.take();
        r->Disks = all_disk_numbers(config, false);
        if (r->Disks.size() > kMaxDisks)
            r->Disks.resize(kMaxDisks);
    } else {
        int64_t value;
        if (!read_decimal(c.peek(), &value)) {
            cli_print("parse error <%s>\n", c.peek());
            return false;
        }
        while (r->Disks.size() < kMaxDisks && c.has_next() && read_decimal(c.peek(), &value)) {
            const char* word = c.take();
            if (!digits_only(word, 2)) {
                cli_print("disk number, bad argument <%s>\n", word);
                return false;
            }
            const int disk = static_cast<int>(value);
            if (std::find(r->Disks.begin(), r->Disks.end(), disk) != r->Disks.end()) {
                cli_print("duplicate disk %d\n", disk);
                return false;
            }
            r->Disks.push_back(disk);
        }
    }
    if (r->Disks.empty()) {
        cli_print("missing disk list\n");
        return false;
    }
    bool all_found = true;
    for (int disk : r->Disks)
        if (!find_disk(config, disk)) {
            cli_print("disk %d not found\n", disk);
            all_found = false;
        }
    if (!all_found)
        return false;

    return confirm_disk_choice(config, r->Disks, "transform", "\nArray not transformed. \n");
}

}  // namespace

bool parse_delete(int count, char** args, const ZR_ConfigInfo& config, DeleteRequest* r, bool* help)
{
    *r = DeleteRequest{};
    *help = false;
    if (is_help_request(count, args)) {
        print_help_page(kDeleteHelp);
        *help = true;
        return true;
    }
    WordCursor c{count, args, 0};
    while (c.has_next()) {
        const char* word = c.take();
        if (std::strcmp(word, "-a") == 0 || std::strcmp(word, "--array") == 0) {
            if (!c.has_next()) {
                cli_print("-a or --array missing array list\n");
                return false;
            }
            if (std::strcmp(c.peek(), "*") == 0) {
                c.take();
                const std::vector<int> all = all_array_numbers(config);
                r->Arrays.insert(r->Arrays.end(), all.begin(), all.end());
                continue;
            }
            int64_t value;
            if (!read_decimal(c.peek(), &value)) {
                cli_print("no arrays specified\n");
                return false;
            }
            while (c.has_next() && read_decimal(c.peek(), &value)) {
                const char* value_word = c.take();
                // A number word that is not all digits or longer than 2 gets
                // the manage list's message.
                if (!digits_only(value_word, 2)) {
                    cli_print("invalid array number %s\n", value_word);
                    return false;
                }
                r->Arrays.push_back(static_cast<int>(value));
            }
        } else if (std::strcmp(word, "-na") == 0 || std::strcmp(word, "--no-ask") == 0) {
            r->Ask = false;
        } else {
            cli_print("No array argument specified.\n\n");
            print_help_page(kDeleteHelp);
            return false;
        }
    }
    if (r->Arrays.empty()) {
        cli_print("missing array argument\n");
        return false;
    }
    return true;
}

bool parse_transform(int count, char** args, const ZR_ConfigInfo& config, TransformRequest* r,
                     bool* help)
{
    *r = TransformRequest{};
    *help = false;
    if (is_help_request(count, args)) {
        print_help_page(kTransformHelp);
        *help = true;
        return true;
    }
    clear_duplicate_flags();
    WordCursor c{count, args, 0};
    while (c.has_next()) {
        const char* word = c.take();
        const int32_t id = lookup_option(kTransformTable, word);
        if (id == ZRADM_DUPLICATE_ID)
            return false;
        if (id >= TF_LEVEL_FIRST && id <= TF_LEVEL_LAST) {
            if (r->Level != LEVEL_NONE) {
                cli_print("multiple raid levels specified\n");
                return false;
            }
            r->Level = id - TF_LEVEL_FIRST + LEVEL_LINEAR;
            continue;
        }
        switch (id) {
        case TF_ARRAY: {
            int64_t value;
            if (!c.has_next() || !read_decimal(c.peek(), &value)) {
                cli_print("array number missing\n");
                return false;
            }
            const char* value_word = c.take();
            if (!digits_only(value_word, 2)) {
                cli_print("invalid array number\n");
                return false;
            }
            if (value < 1 || value > ZR_MAX_CORE_ARRAYS || !find_array(config, value)) {
                cli_print("array %d not found\n", static_cast<int>(value));
                return false;
            }
            r->SourceArray = static_cast<int>(value);
            break;
        }
        case TF_DISK:
            if (!parse_transform_disks(c, config, r))
                return false;
            break;
        case TF_SUB_MEMBER: {
            if (!c.has_next()) {
                cli_print("missing submember\n");
                return false;
            }
            const char* value_word = c.take();
            if (!read_decimal(value_word, &r->SubMember)) {
                cli_print("sub memeber, bad argument <%s>\n", value_word);
                return false;
            }
            r->SubMemberGiven = true;
            break;
        }
        case TF_SIZE: {
            if (!c.has_next()) {
                cli_print("missing size argument\n");
                return false;
            }
            const char* value_word = c.take();
            if (!*value_word) {
                cli_print("missing size argument\n");
                return false;
            }
            if (!digits_only(value_word, SIZE_MAX)) {
                cli_print("invalid size argument\n");
                return false;
            }
            if (!digits_only(value_word, 10)) {
                cli_print("array size, bad argument <%s>\n", value_word);
                return false;
            }
            int64_t value = 0;
            read_decimal(value_word, &value);
            if (value == 0) {
                cli_print("size cannot be 0 or negative\n");
                return false;
            }
            r->SizeMib = megabytes_to_mib(value);
            break;
        }
        case TF_MAX_SIZE:
            r->MaxSize = true;
            break;
        case TF_SAME_SIZE:
            r->SameSize = true;
            break;
        case TF_PRIORITY:
            if (!parse_priority_word(c, "no priority specified\n", "task priority, bad argument <%s>\n", &r->Priority))
                return false;
            break;
        default:
            cli_print("parse error <%s>\n", word);
            return false;
        }
    }
    return true;
}

bool parse_split(int count, char** args, const ZR_ConfigInfo& config, SplitRequest* r, bool* help)
{
    *r = SplitRequest{};
    *help = false;
    if (is_help_request(count, args)) {
        print_help_page(kSplitHelp);
        *help = true;
        return true;
    }
    clear_duplicate_flags();
    WordCursor c{count, args, 0};
    while (c.has_next()) {
        const char* word = c.take();
        const int32_t id = lookup_option(kSplitTable, word);
        if (id == ZRADM_DUPLICATE_ID)
            return false;
        switch (id) {
        case SPLIT_ARRAY: {
            if (!c.has_next()) {
                cli_print("missing array argument\n");
                return false;
            }
            const char* value_word = c.take();
            int64_t value;
            if (!read_decimal(value_word, &value)) {
                cli_print("array number missing\n");
                return false;
            }
            if (value < 1 || value > ZR_MAX_CORE_ARRAYS) {
                cli_print("invalid array number\n");
                return false;
            }
            if (!find_array(config, value)) {
                cli_print("array %d not found\n", static_cast<int>(value));
                return false;
            }
            if (!digits_only(value_word, 2)) {
                cli_print("invalid array number\n");
                return false;
            }
            r->Array = static_cast<int>(value);
            break;
        }
        case SPLIT_DISK: {
            if (!c.has_next()) {
                cli_print("missing disk list\n");
                return false;
            }
            int64_t value;
            if (!read_decimal(c.peek(), &value)) {
                cli_print("parse error <%s>\n", c.peek());
                return false;
            }
            while (r->Disks.size() < kMaxDisks && c.has_next() && read_decimal(c.peek(), &value)) {
                const char* value_word = c.take();
                if (!digits_only(value_word, 2)) {
                    cli_print("disk number, bad argument <%s>\n", value_word);
                    return false;
                }
                r->Disks.push_back(static_cast<int>(value));
            }
            break;
        }
        case SPLIT_NO_HIDE:
            r->Hide = false;
            break;
        case SPLIT_DEFAULT:
            r->Default = true;
            break;
        default:
            cli_print("unknown option <%s>\n", word);
            return false;
        }
    }
    return true;
}
