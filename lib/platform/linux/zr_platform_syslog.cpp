/*
 * Maps a message kind to a syslog priority through a table indexed by kind, and writes each event
 * to the host's syslog under the daemon facility.
 */
#include "platform/linux/zr_platform_syslog.h"

#include <syslog.h>

#include "platform/zr_platform.h"

namespace {

constexpr int kPriorityOfKind[] = {LOG_NOTICE, LOG_INFO, LOG_INFO, LOG_WARNING, LOG_ERR, LOG_ERR};

}  // namespace

int ZRPF_SyslogPriority(uint8_t kind)
{
    return kind < sizeof kPriorityOfKind / sizeof kPriorityOfKind[0] ? kPriorityOfKind[kind]
                                                                     : LOG_NOTICE;
}

void ZRPF_ReportSystemEvent(uint8_t kind, uint16_t number, const char* text)
{
    // Any '%' in the text is printed as it stands, since the text is an argument and not the
    // format.
    syslog(LOG_DAEMON | ZRPF_SyslogPriority(kind), "event %u: %s", static_cast<unsigned>(number),
           text ? text : "");
}
