// Mail notification for front ends and outside programs.
#include "api/zr_api.h"
#include "util/zr_mail.h"

// The enumerators must equal the exported codes, so the cast in ZR_SendMail passes each result
// through unchanged; a change on either side stops the build.
static_assert(static_cast<uint32_t>(ZR_MailResult::Sent) == ZR_MAIL_SENT);
static_assert(static_cast<uint32_t>(ZR_MailResult::NoMemory) == ZR_MAIL_NO_MEMORY);
static_assert(static_cast<uint32_t>(ZR_MailResult::NoServer) == ZR_MAIL_NO_SERVER);
static_assert(static_cast<uint32_t>(ZR_MailResult::NotReady) == ZR_MAIL_NOT_READY);
static_assert(static_cast<uint32_t>(ZR_MailResult::SendError) == ZR_MAIL_SEND_ERROR);
static_assert(static_cast<uint32_t>(ZR_MailResult::NoRecipient) == ZR_MAIL_NO_RECIPIENT);
static_assert(static_cast<uint32_t>(ZR_MailResult::SendFailure) == ZR_MAIL_SEND_FAILURE);

uint32_t ZR_SendMail(const char* recipient, const char* sender, const char* server,
                     const char* subject, const char* body)
{
    return static_cast<uint32_t>(ZR_MailSend(recipient, sender, server, subject, body));
}

const char* ZR_MailErrorText(uint32_t result)
{
    // The text comes from the same table that ZR_MailSend's results index, so any code the send
    // returns can be looked up here.
    return ZR_MailResultText(result);
}
