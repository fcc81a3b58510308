/*
 * Turns the words after the follow command into a FollowRequest. The request is first reset to its
 * defaults. A help word prints kFollowHelp and stops. Otherwise the shared option parser walks the
 * words against kFollowTable and applies the matching rule of kFollowRules to each option. Text
 * options copy a word into a 256-byte field, numeric options are checked before they are stored,
 * and the three flags only set their field.
 */
#include "zradm/follow_request.h"

#include "zradm/help.h"
#include "zradm/option_tables.h"
#include "zradm/options.h"

namespace {

// set_text writes into these fields, so each text holds at most 255 characters. A change to
// ZRADM_FOLLOW_TEXT trips this check first.
static_assert(ZRADM_FOLLOW_TEXT == 256, "the texts keep 255 characters");

// Both delay checks print this same line, so either failure looks the same to the user.
constexpr const char* kDelayRange = "delay must be from 1 to 999 seconds\n";

// The sequence number reads as unsigned: a negative number wraps as scanf's
// "%u" does.
constexpr OptionRule<FollowRequest> kFollowRules[] = {
    {FOLLOW_MAIL_ADDRESS, FOLLOW_MAIL_ADDRESS, value(Take::Word, "missing mail address\n"), nullptr,
     set_text<&FollowRequest::MailAddress>, nullptr},
    {FOLLOW_MAIL_SERVER, FOLLOW_MAIL_SERVER, value(Take::Word, "missing mail server\n"), nullptr,
     set_text<&FollowRequest::MailServer>, nullptr},
    {FOLLOW_PROGRAM, FOLLOW_PROGRAM, value(Take::Word, "missing application name\n"), nullptr,
     set_text<&FollowRequest::Program>, nullptr},
    {FOLLOW_FROM_USER, FOLLOW_FROM_USER, value(Take::Word, "missing from user argument\n"), nullptr,
     set_text<&FollowRequest::FromUser>, nullptr},
    {FOLLOW_DELAY, FOLLOW_DELAY,
     value(Take::Word, "missing delay time\n", digits(3, kDelayRange), range(1, 999, kDelayRange)),
     nullptr, set_number<&FollowRequest::Delay>, nullptr},
    {FOLLOW_SEQUENCE, FOLLOW_SEQUENCE,
     value(Take::Number, "missing starting message sequence number\n"), nullptr,
     set_number<&FollowRequest::Sequence>, nullptr},
    {FOLLOW_LANGUAGE, FOLLOW_LANGUAGE,
     value(Take::Number, "missing language index\n",
           range(0, 35, "language index must be from 0 to 35\n")),
     nullptr, set_number<&FollowRequest::Language>, nullptr},
    {FOLLOW_SYSLOG, FOLLOW_SYSLOG, flag(), nullptr, set_true<&FollowRequest::Syslog>, nullptr},
    {FOLLOW_TEST_MAIL, FOLLOW_TEST_MAIL, flag(), nullptr, set_true<&FollowRequest::TestMail>,
     nullptr},
    {FOLLOW_SCAN, FOLLOW_SCAN, flag(), nullptr, set_true<&FollowRequest::Scan>, nullptr},
};

// Options that are not in kFollowTable are reported through print_unknown_option.
constexpr Grammar<FollowRequest> kFollowGrammar =
    grammar(kFollowTable, kFollowRules, print_unknown_option);

}  // namespace

bool parse_follow(int count, char** args, FollowRequest* r, bool* help)
{
    *r = FollowRequest{};
    // The reset comes before this check, so a help request also leaves the caller a request
    // holding only defaults.
    if (answer_help_request(count, args, kFollowHelp, help))
        return true;
    ParseState s{{count, args, 0}, nullptr};
    return parse_options(kFollowGrammar, s, *r);
}
