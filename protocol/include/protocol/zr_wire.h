// Constants of the RAID driver's configuration protocol that both sides of
// the wire agree on: record tags, function and sub-function codes, status
// values, the numeric codes and flags inside records and requests, and the
// driver's limits. Each such name is defined here once; the library, zradm
// and the simulated driver use it rather than a copy or a bare number.
//
// Only names and numbers live here. Byte layouts are written out separately
// by the library (lib/config) and by the simulated driver (sim/), so each side
// checks the other's reading of the format.
#pragma once

#include <cstdint>

#include "protocol/zr_create_flags.h"
#include "protocol/zr_status_codes.h"

// Mailbox geometry of a configuration channel.
constexpr uint32_t ZR_MAILBOX_UNIT = 512;          // channel n lives at n * 512
constexpr uint32_t ZR_CHANNEL_READ_LENGTH = 1024;  // read at offset 0 hands out a channel
constexpr uint32_t ZR_PACKET_HEADER_SIZE = 512;
constexpr uint32_t ZR_CONFIG_REPLY_SIZE = 65536;
constexpr uint32_t ZR_READ_REQUEST_SIZE = 8192;
constexpr uint32_t ZR_REVISION_MAJOR = 2;
constexpr uint32_t ZR_REVISION_MINOR = 1;

// Record tags.
constexpr uint32_t ZR_TAG_END = 0;
constexpr uint32_t ZR_TAG_PHYSICAL_DEVICE = 9660;
constexpr uint32_t ZR_TAG_LOGICAL_DEVICE = 9661;
constexpr uint32_t ZR_TAG_CONTROLLER = 9662;
constexpr uint32_t ZR_TAG_SEP = 9663;

// Function codes (packet word 0 of a request).
constexpr uint32_t ZR_FN_READ = 1;
constexpr uint32_t ZR_FN_CREATE = 2;
constexpr uint32_t ZR_FN_DELETE = 3;
constexpr uint32_t ZR_FN_INIT_DISKS = 4;
constexpr uint32_t ZR_FN_MANAGE_ARRAY = 7;
constexpr uint32_t ZR_FN_TRANSFORM = 8;
constexpr uint32_t ZR_FN_INJECT_ERROR = 9;
constexpr uint32_t ZR_FN_DRIVE_LETTER = 10;
constexpr uint32_t ZR_FN_SET_ERROR = 12;  // kind 0; kind 1 is 13, kind 2 is 32
constexpr uint32_t ZR_FN_SET_ERROR_1 = 13;
constexpr uint32_t ZR_FN_SPLIT = 14;
constexpr uint32_t ZR_FN_RESCAN = 16;
constexpr uint32_t ZR_FN_PREPARE_REMOVE = 17;
constexpr uint32_t ZR_FN_FLUSH_LOGS = 18;  // toss the log entries not yet flushed
constexpr uint32_t ZR_FN_TRACE_ON = 19;     // debug trace: control 1
constexpr uint32_t ZR_FN_TRACE_OFF = 20;    // control 0
constexpr uint32_t ZR_FN_TRACE_3 = 21;      // control 3
constexpr uint32_t ZR_FN_TRACE_2 = 22;      // control 2
constexpr uint32_t ZR_FN_DISK_COMMAND = 29;
constexpr uint32_t ZR_FN_SHUTDOWN = 30;
constexpr uint32_t ZR_FN_SET_ERROR_2 = 32;
constexpr uint32_t ZR_FN_TASK_CONTROL = 34;
constexpr uint32_t ZR_FN_COPY = 35;
constexpr uint32_t ZR_FN_COMMIT_PREVIOUS = 36;
constexpr uint32_t ZR_FN_FIRMWARE_CHUNK = 37;
constexpr uint32_t ZR_FN_POST_MESSAGE = 39;
constexpr uint32_t ZR_FN_PCI_CHECK = 41;
constexpr uint32_t ZR_FN_BUZZER_ON = 45;
constexpr uint32_t ZR_FN_BUZZER_OFF = 46;
constexpr uint32_t ZR_FN_WWID = 47;
constexpr uint32_t ZR_FN_DISK_FIRMWARE = 49;

// Read sub-functions (packet word 32 of a Function 1 request).
constexpr uint32_t ZR_CFG_READ_CONFIG = 4096;
constexpr uint32_t ZR_CFG_READ_EVENT_MESSAGE = 4098;
constexpr uint32_t ZR_CFG_READ_STATS = 4103;
constexpr uint32_t ZR_CFG_READ_STATS_RESET = 4104;  // the same record; its run counters start again
constexpr uint32_t ZR_CFG_READ_ERROR_SETTINGS = 4105;  // kind 0
constexpr uint32_t ZR_CFG_READ_ERROR_SETTINGS_1 = 4106;
constexpr uint32_t ZR_CFG_READ_TRANSFORM_INFO = 4108;
constexpr uint32_t ZR_CFG_READ_TRACE_STATE = 4110;
constexpr uint32_t ZR_CFG_READ_TRACE_ITEM = 4111;
constexpr uint32_t ZR_CFG_READ_CREATE_INFO = 4109;
constexpr uint32_t ZR_CFG_READ_ERROR_SETTINGS_2 = 4114;
constexpr uint32_t ZR_CFG_READ_DISK_DATA = 4116;  // the page a data-returning disk command staged
constexpr uint32_t ZR_CFG_READ_STATUS = 4118;
constexpr uint32_t ZR_CFG_READ_DISK_METADATA = 4121;
constexpr uint32_t ZR_CFG_READ_PASS_THROUGH = 4123;
constexpr uint32_t ZR_CFG_WRITE_PASS_THROUGH = 4124;  // a read request that carries data out

// Manage-array sub-functions (packet word 32 of a Function 7 request).
constexpr uint32_t ZR_MANAGE_CHECK = 31904;
constexpr uint32_t ZR_MANAGE_ADD_DEDICATED_SPARE = 31906;
constexpr uint32_t ZR_MANAGE_REMOVE_DEDICATED_SPARE = 31907;
constexpr uint32_t ZR_MANAGE_ADD_GLOBAL_SPARE = 31908;
constexpr uint32_t ZR_MANAGE_REMOVE_GLOBAL_SPARE = 31909;
constexpr uint32_t ZR_MANAGE_RECOVER = 31910;
constexpr uint32_t ZR_MANAGE_CHECK_BITMAP = 31911;
constexpr uint32_t ZR_MANAGE_CACHE = 31912;
constexpr uint32_t ZR_MANAGE_PREFER_ELEMENT = 31913;
constexpr uint32_t ZR_MANAGE_PRIORITY = 31914;
constexpr uint32_t ZR_MANAGE_ATTRIBUTES = 31915;
constexpr uint32_t ZR_MANAGE_DEVICE_NAME = 31916;
constexpr uint32_t ZR_MANAGE_REMOVE_ALL_SPARES = 31917;
constexpr uint32_t ZR_MANAGE_SECURE_ERASE = 31918;

// Physical device codes.
constexpr uint32_t ZR_PD_TYPE_DISK = 0x1200;
constexpr uint32_t ZR_PD_TYPE_CORE = 0x1201;
constexpr uint32_t ZR_PD_TYPE_LEGACY = 0x1203;
constexpr uint32_t ZR_PD_TYPE_PROMISE = 0x1204;
constexpr uint32_t ZR_PD_STATE_ONLINE = 0x3000;
constexpr uint32_t ZR_PD_STATE_OFFLINE = 0x3001;
constexpr uint32_t ZR_PD_STATE_SMART_ERROR = 0x3002;
constexpr uint32_t ZR_PD_STATE_LOCKED = 0x3004;
constexpr uint32_t ZR_PD_GLOBAL_SPARE = 256;

// Physical device port-flags word (PortType).
constexpr uint32_t ZR_PORT_SPEED_1_5G = 0x1;
constexpr uint32_t ZR_PORT_SPEED_3G = 0x2;
constexpr uint32_t ZR_PORT_SPEED_6G = 0x4;
constexpr uint32_t ZR_PORT_NVME_GEN4 = 0x8;
constexpr uint32_t ZR_PORT_NVME_GEN5 = 0x10;
constexpr uint32_t ZR_PORT_NVME_X2 = 0x20;
constexpr uint32_t ZR_PORT_NVME_X4 = 0x40;
constexpr uint32_t ZR_PORT_NVME_X8 = 0x80;
constexpr uint32_t ZR_PORT_SATA = 0x100;
constexpr uint32_t ZR_PORT_NCQ = 0x200;
constexpr uint32_t ZR_PORT_SSD = 0x800;
constexpr uint32_t ZR_PORT_EXTERNAL = 0x1000;
constexpr uint32_t ZR_PORT_4KN = 0x8000;
constexpr uint32_t ZR_PORT_SAS = 0x10000;
constexpr uint32_t ZR_PORT_TRIM = 0x100000;
constexpr uint32_t ZR_PORT_TRIM_ADVANCED = 0x400000;
constexpr uint32_t ZR_PORT_NVME_GEN2 = 0x10000000;
constexpr uint32_t ZR_PORT_NVME = 0x80000000;

// Disk commands: the SubFunction of a Function 29 packet.
constexpr uint32_t ZR_PD_CMD_WRITE_BACK_ON = 0x4000;
constexpr uint32_t ZR_PD_CMD_WRITE_BACK_OFF = 0x4001;
constexpr uint32_t ZR_PD_CMD_READ_AHEAD_ON = 0x4002;
constexpr uint32_t ZR_PD_CMD_READ_AHEAD_OFF = 0x4003;
constexpr uint32_t ZR_PD_CMD_IDENTIFY = 0x4005;
// Data-returning commands: the page they stage is read with 4116.
constexpr uint32_t ZR_PD_CMD_SMART_STATUS = 0x400E;  // log directory; SCSI: Informational Exceptions
constexpr uint32_t ZR_PD_CMD_SUMMARY_ERROR_LOG = 0x400F;
constexpr uint32_t ZR_PD_CMD_SELF_TEST_LOG = 0x4010;  // NVMe: the health information page
constexpr uint32_t ZR_PD_CMD_COMPREHENSIVE_ERROR_LOG = 0x4011;
constexpr uint32_t ZR_PD_CMD_EXT_COMPREHENSIVE_ERROR_LOG = 0x4012;
constexpr uint32_t ZR_PD_CMD_EXT_SELF_TEST_LOG = 0x4013;
constexpr uint32_t ZR_PD_CMD_SMART_ATTRIBUTES = 0x4014;
constexpr uint32_t ZR_PD_CMD_FIRST_DATA = ZR_PD_CMD_SMART_STATUS;
constexpr uint32_t ZR_PD_CMD_LAST_DATA = ZR_PD_CMD_SMART_ATTRIBUTES;
constexpr uint32_t ZR_PD_CMD_SMART_POLL_ON = 0x401B;
constexpr uint32_t ZR_PD_CMD_SMART_POLL_OFF = 0x401C;
constexpr uint32_t ZR_PD_CMD_LED_PATTERN = 0x4020;  // + the pattern number
constexpr uint32_t ZR_PD_CMD_IDENTIFY_OFF = 0x402B;
// The size of a disk data page, as read 4116 answers it.
constexpr uint32_t ZR_DISK_DATA_PAGE_SIZE = 8192;

// Physical device features word.
constexpr uint32_t ZR_PD_FEATURE_SMART_POLL = 0x4;
constexpr uint32_t ZR_PD_FEATURE_WRITE_BACK = 0x400000;
constexpr uint32_t ZR_PD_FEATURE_READ_AHEAD = 0x1000000;

// Logical device codes.
constexpr uint32_t ZR_LD_TYPE_PARITY = 7157;
constexpr uint32_t ZR_LD_TYPE_STRIPE_MIRROR = 7158;
constexpr uint32_t ZR_LD_TYPE_VOLUME = 7159;
constexpr uint32_t ZR_LD_TYPE_LEGACY = 7161;
constexpr uint32_t ZR_LD_TYPE_DUAL_PARITY = 7162;
constexpr uint32_t ZR_LD_TYPE_RAIDABLE = 7163;
constexpr uint32_t ZR_LD_TYPE_PROMISE = 7164;
constexpr uint32_t ZR_LD_TYPE_RAIDTIER = 7165;

constexpr uint32_t ZR_LD_STATE_NORMAL = 512;
constexpr uint32_t ZR_LD_STATE_CRITICAL = 513;
constexpr uint32_t ZR_LD_STATE_OFFLINE = 514;
constexpr uint32_t ZR_LD_STATE_OUTDATE = 515;
constexpr uint32_t ZR_LD_STATE_LOCKED = 516;

constexpr uint32_t ZR_TASK_NONE = 0;
constexpr uint32_t ZR_TASK_TRANSFORM = 21332;
constexpr uint32_t ZR_TASK_CREATE = 21333;
constexpr uint32_t ZR_TASK_CHECK = 21334;
constexpr uint32_t ZR_TASK_COPY = 21335;
constexpr uint32_t ZR_TASK_RESTORE = 21336;
constexpr uint32_t ZR_TASK_CHECK_BITMAP = 21337;
constexpr uint32_t ZR_TASK_FLUSH_BITMAP = 21338;
constexpr uint32_t ZR_TASK_ZERO = 21339;
constexpr uint32_t ZR_TASK_SECURE_ERASE = 21340;
constexpr uint32_t ZR_TASK_TIER_MOVE = 21342;

constexpr uint32_t ZR_TASK_STATE_NONE = 0;
constexpr uint32_t ZR_TASK_STATE_STARTED = 41377;
constexpr uint32_t ZR_TASK_STATE_PAUSED = 41378;
constexpr uint32_t ZR_TASK_STATE_SHUTDOWN = 41379;
constexpr uint32_t ZR_TASK_STATE_FAILED = 41380;
constexpr uint32_t ZR_TASK_STATE_STOPPED = 41381;
constexpr uint32_t ZR_TASK_STATE_COMPLETED = 41382;
constexpr uint32_t ZR_TASK_STATE_NOT_COMPLETED = 41383;
constexpr uint32_t ZR_TASK_STATE_REMOVED = 41384;
constexpr uint32_t ZR_TASK_STATE_IDLE = 41385;

constexpr uint32_t ZR_CACHE_READ = 0x80000000;
constexpr uint32_t ZR_CACHE_WRITE = 0x40000000;

constexpr uint32_t ZR_LD_ATTR_NO_OS_NAME = 0x200;
constexpr uint32_t ZR_LD_ATTR_BACKGROUND_SCAN = 0x400;

constexpr uint32_t ZR_LE_FAILED = 0x10;
constexpr uint32_t ZR_LE_OFFLINE = 0x20;
constexpr uint32_t ZR_LE_FAILED_NP = 0x4000;

// ---- Units and limits both sides keep ----

// Capacities, offsets and sizes on the wire count 512-byte sectors.
constexpr uint32_t ZR_SECTOR_SIZE = 512;
// Arrays one core keeps; their numbers run from 1 to this.
constexpr uint32_t ZR_MAX_CORE_ARRAYS = 12;
// A task's progress word when it is done: thousandths of a percent.
constexpr uint32_t ZR_TASK_PROGRESS_FULL = 100000;

// ---- Array creation: the create command (Function 2) and the
// create-information query (read 4109) carry the same description ----

// The flags word and the spare room: protocol/zr_create_flags.h.

// Chunk-size codes; an array record's CacheTagSize keeps the code.
constexpr uint32_t ZR_CHUNK_64K = 1;
constexpr uint32_t ZR_CHUNK_128K = 2;
constexpr uint32_t ZR_CHUNK_256K = 3;

// ---- Task control: the SubFunction of a Function 34 packet ----

constexpr uint32_t ZR_TASK_CONTROL_PAUSE = 0x6000;
constexpr uint32_t ZR_TASK_CONTROL_RESUME = 0x6001;
constexpr uint32_t ZR_TASK_CONTROL_REMOVE = 0x6002;
