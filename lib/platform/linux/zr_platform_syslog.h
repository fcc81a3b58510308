// Linux: driver events that reached the system event log also go to the
// host's syslog, so administrators see them with the host's other services.
#pragma once

#include <cstdint>

// The syslog priority of a message kind: 1 and 2 informational, 3 a
// warning, 4 and 5 an error; anything else a notice.
int ZRPF_SyslogPriority(uint8_t kind);
