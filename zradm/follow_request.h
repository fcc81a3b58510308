// Parse of the follow command. Reading
// zradm.cfg (--scan), the settings checks and the polling loop belong to the
// follow handler.
#pragma once

#include <cstdint>

constexpr int ZRADM_FOLLOW_TEXT = 256;  // 255 characters and a terminator

struct FollowRequest {
    char MailAddress[ZRADM_FOLLOW_TEXT] = {};
    char MailServer[ZRADM_FOLLOW_TEXT] = {};
    char FromUser[ZRADM_FOLLOW_TEXT] = {};
    char Program[ZRADM_FOLLOW_TEXT] = {};
    int Delay = 10;
    uint32_t Sequence = 0;
    int Language = 0;
    bool Syslog = false;
    bool Scan = false;
    bool TestMail = false;
};

// args are the words after "-F". true: parsed, or a help request (page
// printed, *help set); false: the message was printed.
bool parse_follow(int count, char** args, FollowRequest* request, bool* help);
