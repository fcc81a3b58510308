#include "zradm/follow_request.h"

#include <cstdio>
#include <cstring>

#include "zradm/cli_print.h"
#include "zradm/help.h"
#include "zradm/option_tables.h"
#include "zradm/options.h"

namespace {

bool take_text(int count, char** args, int* i, char* out, const char* missing)
{
    if (*i >= count) {
        cli_print("%s", missing);
        return false;
    }
    std::snprintf(out, ZRADM_FOLLOW_TEXT, "%s", args[(*i)++]);
    return true;
}

}  // namespace

bool parse_follow(int count, char** args, FollowRequest* r, bool* help)
{
    *r = FollowRequest{};
    *help = false;
    if (count >= 1 && (std::strcmp(args[0], "-?") == 0 || std::strcmp(args[0], "--help") == 0)) {
        print_help_page(kFollowHelp);
        *help = true;
        return true;
    }
    int i = 0;
    while (i < count) {
        const char* word = args[i++];
        const int32_t id = lookup_option(kFollowTable, word);
        if (id == ZRADM_DUPLICATE_ID)
            return false;
        switch (id) {
        case FOLLOW_MAIL_ADDRESS:
            if (!take_text(count, args, &i, r->MailAddress, "missing mail address\n"))
                return false;
            break;
        case FOLLOW_MAIL_SERVER:
            if (!take_text(count, args, &i, r->MailServer, "missing mail server\n"))
                return false;
            break;
        case FOLLOW_PROGRAM:
            if (!take_text(count, args, &i, r->Program, "missing application name\n"))
                return false;
            break;
        case FOLLOW_FROM_USER:
            if (!take_text(count, args, &i, r->FromUser, "missing from user argument\n"))
                return false;
            break;
        case FOLLOW_DELAY: {
            if (i >= count) {
                cli_print("missing delay time\n");
                return false;
            }
            const char* value_word = args[i++];
            int64_t value = 0;
            if (!digits_only(value_word, 3)) {
                cli_print("delay must be from 1 to 999 seconds\n");
                return false;
            }
            if (!read_decimal(value_word, &value)) {
                cli_print("missing delay time\n");
                return false;
            }
            if (value < 1 || value > 999) {
                cli_print("delay must be from 1 to 999 seconds\n");
                return false;
            }
            r->Delay = static_cast<int>(value);
            break;
        }
        case FOLLOW_SEQUENCE: {
            int64_t value = 0;
            if (i >= count || !read_decimal(args[i], &value)) {
                cli_print("missing starting message sequence number\n");
                return false;
            }
            ++i;
            // Read as unsigned: a negative number wraps as scanf's "%u" does.
            r->Sequence = static_cast<uint32_t>(value);
            break;
        }
        case FOLLOW_LANGUAGE: {
            int64_t value = 0;
            if (i >= count || !read_decimal(args[i], &value)) {
                cli_print("missing language index\n");
                return false;
            }
            ++i;
            if (value < 0 || value > 35) {
                cli_print("language index must be from 0 to %d\n", 35);
                return false;
            }
            r->Language = static_cast<int>(value);
            break;
        }
        case FOLLOW_SYSLOG:
            r->Syslog = true;
            break;
        case FOLLOW_TEST_MAIL:
            r->TestMail = true;
            break;
        case FOLLOW_SCAN:
            r->Scan = true;
            break;
        default:
            cli_print("unknown option <%s>\n", word);
            return false;
        }
    }
    return true;
}
