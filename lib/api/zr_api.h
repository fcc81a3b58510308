// The management library's public interface: the one header a front end
// includes. It holds the records callers fill and read, the status values,
// every ZR_Api operation and the ZRTL_ services open to callers, all with C
// linkage so that C programs and a shared build (zrapi) use the same
// entries. Status results are ZR_STS_ values unless an entry says otherwise.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "config/zr_config_info.h"
#include "config/zr_config_types.h"
#include "platform/zr_c_interface.h"
#include "protocol/zr_create_flags.h"
#include "protocol/zr_status_codes.h"
#include "transport/zrtl_services.h"

// The create-information result, and where its largest possible size (a
// 64-bit count of MiB) lies inside it.
#define ZR_CREATE_INFO_RESULT_SIZE 172
#define ZR_CREATE_INFO_LARGEST_SIZE 24

// The transform-information result, and where its largest possible size (a
// 64-bit count of MiB) lies inside it.
#define ZR_TRANSFORM_INFO_RESULT_SIZE 140
#define ZR_TRANSFORM_INFO_LARGEST_SIZE 32

// Room for a file's product version text.
#define ZR_PRODUCT_VERSION_SIZE 32

// Results of ZR_SendMail: sent; its buffers not had; the server text bad,
// its name unknown or no connection; no ready greeting; a text unfit to send,
// HELO failed, or MAIL FROM or RCPT TO not sent; sender, recipient or message
// refused; DATA, the message or QUIT not sent completely.
#define ZR_MAIL_SENT 1
#define ZR_MAIL_NO_MEMORY 2
#define ZR_MAIL_NO_SERVER 3
#define ZR_MAIL_NOT_READY 4
#define ZR_MAIL_SEND_ERROR 5
#define ZR_MAIL_NO_RECIPIENT 6
#define ZR_MAIL_SEND_FAILURE 7

// Driver event messages: the text of a line (wide characters), the longest
// wait of a reader asked to wait, and the debug trace's reads.
#define ZR_USER_MESSAGE_DEFAULT_WAIT 60
#define ZR_TRACE_STATE_WORDS 5
#define ZR_TRACE_ITEM_SIZE 256

// Disk operations' limits: the longest pass-through read and write, and the
// most metadata one read returns (bytes).
#define ZR_PASS_THROUGH_READ_MAX 65536
#define ZR_PASS_THROUGH_WRITE_MAX 4096
#define ZR_METADATA_READ_MAX 131072

// What ZR_ApiInitializePhysicalDevice does to its disks.
#define ZR_DISK_INITIALISE 0
#define ZR_DISK_CLEAR_METADATA 1

// A pass-through command, described by its kind. Every form begins with its
// Kind; the library reads only the bytes of the form Kind names.
#define ZR_PASS_THROUGH_SCSI 1
#define ZR_PASS_THROUGH_ATA 2
#define ZR_PASS_THROUGH_NVME 3

typedef struct ZR_PassThroughScsi {
    uint32_t Kind;
    uint8_t Command[96];  // the command block, from its operation code on
    uint32_t Length;      // how many bytes of Command the disk takes
} ZR_PassThroughScsi;
ZR_PIN_SIZE(ZR_PassThroughScsi, 104);
ZR_PIN_OFFSET(ZR_PassThroughScsi, Length, 100);

// Registers: features, sector count, LBA low, mid and high, device, command
// and a reserved byte, then the same eight of the previous (48-bit)
// registers.
typedef struct ZR_PassThroughAta {
    uint32_t Kind;
    uint8_t Registers[16];
    uint8_t Reserved[4];
} ZR_PassThroughAta;
ZR_PIN_SIZE(ZR_PassThroughAta, 24);

// Command: command dwords 0 (operation code in its low byte) to 12. Once
// the command has run, Command[9] to Command[12] hold the completion's
// dwords 0 to 3.
typedef struct ZR_PassThroughNvme {
    uint32_t Kind;
    uint32_t Command[13];
} ZR_PassThroughNvme;
ZR_PIN_SIZE(ZR_PassThroughNvme, 56);

typedef union ZR_PassThroughDescriptor {
    uint32_t Kind;
    ZR_PassThroughScsi Scsi;
    ZR_PassThroughAta Ata;
    ZR_PassThroughNvme Nvme;
} ZR_PassThroughDescriptor;
ZR_PIN_SIZE(ZR_PassThroughDescriptor, 104);

ZR_EXTERN_C_BEGIN

// Cores and their configuration.

// Fills records (size bytes) with the cores that answer and sets count.
ZR_API uint32_t ZR_ApiGetCoreInstances(ZR_CoreInstance* records, uint32_t size, uint32_t* count);

// The configuration as text (ZR_DUMP_TOKENS or ZR_DUMP_ELEMENTS form), of one
// core or of every core one after the other.
ZR_API uint32_t ZR_ApiGetCoreConfigString(const ZR_CoreInstance* record, char* out, uint32_t size,
                                          int os_names, int all_cores, int compact,
                                          int element_form);
ZR_API uint32_t ZR_ApiGetCorePreviousConfigString(const ZR_CoreInstance* record, char* out,
                                                  uint32_t size, int previous, int compact,
                                                  int element_form);
ZR_API uint32_t ZR_ApiGetCoreConfigStringFromConfigPacket(const void* packet, uint32_t packet_size,
                                                          char* out, uint32_t size, int compact);

// Renders the core's configuration and reads it into the caller's snapshot.
// 1 when the text was read to its end, 0 on any failure.
ZR_API uint32_t ZR_ApiParseCoreConfig(const ZR_CoreInstance* record, ZR_ConfigInfo* info,
                                      uint32_t reserved, int os_names);

ZR_API uint32_t ZR_ApiShutdown(const ZR_CoreInstance* records, int all_cores, uint32_t parameter);

// Status values as text.

// Copies the name of status into buffer with fixed-length copy semantics:
// at most min(size, 64) bytes, the rest of that limit filled with zero bytes.
// A name as long as the limit is not terminated. Returns 1 when the status
// has a row (0 to 82), else copies "ZR_STS_UNKNOWN" the same way and returns 0.
// Takes no lock and touches no driver.
ZR_API uint32_t ZR_ApiZRTLStatusToString(int32_t status, char* buffer, uint32_t size);

// The row's name, or "ZR_STS_UNKNOWN" for a value without a row. The text is
// constant and terminated.
ZR_API const char* ZR_ApiGetStatusString(uint32_t status);

// Arrays: creating, asking what an array could be, waiting for tasks.

// path_out, when not null, receives the new array's device path
// (ZR_PATH_SIZE characters).
ZR_API uint32_t ZR_ApiCreateLogicalDevice(
    const ZR_CoreInstance* core, uint32_t layout, uint32_t element_count, uint32_t spare_count,
    uint32_t cache, uint32_t chunk_size, uint32_t flags, uint64_t size_mib, uint32_t first_count,
    uint32_t second_count, const ZR_DevicePath* elements, const ZR_DevicePath* spares,
    const char* name, uint32_t name_length, uint32_t priority, uint32_t reserved_a,
    uint32_t reserved_b, uint64_t preferred_id, uint32_t wait, char* path_out);

// result receives ZR_CREATE_INFO_RESULT_SIZE bytes.
ZR_API uint32_t ZR_ApiGetCreateInfo(const ZR_CoreInstance* core, uint32_t layout,
                                    uint32_t element_count, uint32_t spare_count, uint32_t cache,
                                    uint32_t chunk_size, uint32_t flags, uint64_t size_mib,
                                    uint32_t first_count, uint32_t second_count,
                                    const ZR_DevicePath* elements, const ZR_DevicePath* spares,
                                    uint32_t extra1, uint32_t extra2, uint32_t extra3, uint64_t id,
                                    uint32_t query, uint8_t* result);

ZR_API uint32_t ZR_ApiWaitLogicalDevice(const ZR_CoreInstance* core, uint64_t array_id,
                                        uint32_t first_delay_ms);
ZR_API uint32_t ZR_ApiWaitLogicalDevices(const ZR_CoreInstance* core, uint32_t array_count,
                                         const ZR_DevicePath* arrays, uint32_t first_delay_s,
                                         int all);

// Arrays: deleting, reshaping, duplicating, taking out of the configuration.

// Deletes the listed arrays (all 0) or, with all non-zero, every array of the
// core one of the paths lies on. An array in use is refused with 77 unless
// force is set. A deleted legacy array's disk is re-initialised after.
ZR_API uint32_t ZR_ApiDeleteLogicalDevice(const ZR_CoreInstance* core, uint32_t array_count,
                                          const ZR_DevicePath* arrays, uint32_t all, uint32_t force,
                                          uint32_t parameter);

// result receives ZR_TRANSFORM_INFO_RESULT_SIZE bytes once the core was
// opened. At most 4 spares, which are checked but not sent.
ZR_API uint32_t ZR_ApiGetTransformInfo(const ZR_CoreInstance* core, const char* source,
                                       uint32_t layout, uint32_t element_count,
                                       uint32_t spare_count, uint32_t option, uint64_t size_mib,
                                       uint32_t first_count, uint32_t second_count,
                                       const ZR_DevicePath* elements, const ZR_DevicePath* spares,
                                       uint32_t query_a, uint32_t query_b, uint32_t query_c,
                                       uint32_t query_word, uint8_t* result);

// With wait set, returns what waiting for the transform task gave: 9 when it
// failed or was stopped.
ZR_API uint32_t ZR_ApiTransformLogicalDevice(const ZR_CoreInstance* core, const char* source,
                                             uint32_t layout, uint32_t element_count,
                                             uint32_t spare_count, uint32_t option,
                                             uint64_t size_mib, uint32_t first_count,
                                             uint32_t second_count, const ZR_DevicePath* elements,
                                             const ZR_DevicePath* spares, uint32_t priority,
                                             uint32_t word_b, uint32_t word_c, uint32_t wait);

// Splits disks off a mirror. Unless the counts describe the disks (first x
// second of them, layout 7158 or 7159), the driver chooses what to split off.
// hide 1 keeps the new array hidden from the operating system.
ZR_API uint32_t ZR_ApiSplitLogicalDevice(const ZR_CoreInstance* core, const char* array,
                                         uint32_t layout, uint32_t disk_count, uint32_t first_count,
                                         uint32_t second_count, const ZR_DevicePath* disks,
                                         uint32_t hide, uint32_t parameter);

// The two extents are counts of MiB below 2^21, sent as 512-byte sectors;
// larger ones are refused with 7. With wait set, returns what waiting for
// the copy task gave.
ZR_API uint32_t ZR_ApiCopyLogicalDevice(const ZR_CoreInstance* core, const char* source,
                                        const char* target, uint64_t first_extent_mib,
                                        uint64_t second_extent_mib, uint32_t option,
                                        uint32_t priority, uint32_t wait);

// Prepare to remove: the arrays (listed, or all as in the delete) leave the
// configuration until a rescan.
ZR_API uint32_t ZR_ApiOfflineLogicalDevice(const ZR_CoreInstance* core, uint32_t array_count,
                                           const ZR_DevicePath* arrays, uint32_t all,
                                           uint32_t parameter);

// The drive-letter command for an array named by path or by ID; letter's low
// 8 bits are sent.
ZR_API uint32_t ZR_ApiDriveLetter(const ZR_CoreInstance* core, const char* array, uint32_t word_a,
                                  uint32_t letter, uint32_t word_b, uint32_t parameter);
ZR_API uint32_t ZR_ApiDriveLetterById(const ZR_CoreInstance* core, uint64_t array_id,
                                      uint32_t word_a, uint32_t letter, uint32_t word_b,
                                      uint32_t parameter);

// Arrays: one property at a time, spares, background tasks. Unless an entry
// says otherwise, the array path must lie on the record's core (62).

// cache holds ZR_CACHE_READ and ZR_CACHE_WRITE.
ZR_API uint32_t ZR_ApiManageCacheLogicalDevice(const ZR_CoreInstance* core, const char* array,
                                               uint32_t cache, uint32_t parameter);
ZR_API uint32_t ZR_ApiManageAttributeLogicalDevice(const ZR_CoreInstance* core, const char* array,
                                                   uint32_t attributes, uint32_t parameter);
ZR_API uint32_t ZR_ApiManagePriorityLogicalDevice(const ZR_CoreInstance* core, const char* array,
                                                  uint32_t priority, uint32_t parameter);
ZR_API uint32_t ZR_ApiManagePreferElementLogicalDevice(const ZR_CoreInstance* core,
                                                       const char* array, uint32_t element,
                                                       uint32_t parameter);
ZR_API uint32_t ZR_ApiManageRecoverLogicalDevice(const ZR_CoreInstance* core, const char* array,
                                                 uint32_t parameter);
ZR_API uint32_t ZR_ApiRemoveAllSpareLogicalDevice(const ZR_CoreInstance* core, const char* array,
                                                  uint32_t parameter);

// The array's 32-byte DeviceName: the first min(name_length, 32) bytes of
// name, not terminated; the rest of the field zero.
ZR_API uint32_t ZR_ApiManageDevicePrivateLogicalDevice(const ZR_CoreInstance* core,
                                                       const char* array, const char* name,
                                                       uint32_t name_length, uint32_t parameter);

// Adds (add non-zero) or removes spares. mode 0: dedicated spares of array
// (62 when its path names no core, 61 when the disks lie on another core);
// otherwise global spares (array unused). The command goes to core 1 with
// mode 1 and to the record's core otherwise; every disk must lie on that
// core (63).
ZR_API uint32_t ZR_ApiManageSpare(const ZR_CoreInstance* core, const char* array,
                                  uint32_t disk_count, const ZR_DevicePath* disks, uint32_t add,
                                  uint32_t mode, uint32_t parameter);

// Starts a consistency check (of the write bitmap when bitmap is 1) or, with
// stop 1, stops the running one. A start with wait set returns what waiting
// for the task gave: 9 when it failed or was stopped.
ZR_API uint32_t ZR_ApiCheckLogicalDevice(const ZR_CoreInstance* core, const char* array,
                                         uint32_t bitmap, uint32_t stop, uint32_t wait);
// The same for the array of core 1 with that ID (10 when there is none).
ZR_API uint32_t ZR_ApiCheckLogicalDeviceById(const ZR_CoreInstance* core, uint64_t array_id,
                                             uint32_t bitmap, uint32_t stop, uint32_t wait);
ZR_API uint32_t ZR_ApiSecureEraseLogicalDevice(const ZR_CoreInstance* core, const char* array,
                                               uint32_t stop, uint32_t wait);

// Pauses, resumes or removes (ZR_TASK_CONTROL_) the tasks of the listed
// arrays or, with all non-zero, of every array of the core one of the paths
// lies on.
ZR_API uint32_t ZR_ApiTaskControlLogicalDevice(const ZR_CoreInstance* core, uint32_t action,
                                               uint32_t array_count, const ZR_DevicePath* arrays,
                                               uint32_t all, uint32_t parameter);

// Core-wide commands, to the record's core or to every core that answers.

ZR_API uint32_t ZR_ApiRescan(const ZR_CoreInstance* core, int all_cores, uint32_t parameter);
// The alarm buzzer on (on non-zero) or off; sent once, never retried.
ZR_API uint32_t ZR_ApiBuzz(const ZR_CoreInstance* core, int all_cores, uint32_t unused,
                           uint32_t on);
ZR_API uint32_t ZR_ApiCommitPreviousConfig(const ZR_CoreInstance* core, uint32_t code,
                                           uint32_t parameter);

// Disks and controllers. Disk paths name physical devices. All modes act on
// every disk (never a record of the core itself) of core 1, which one of the
// paths must name (63).

// Sends a disk command (ZR_PD_CMD_) in one packet per disk: to each listed
// disk in order, or with all non-zero to every disk. The first path not
// found ends the batch with 11, the disks before it having had the command.
// The result is the first failure of the batch, else 1; disks whose command
// was refused as stale get it again from a fresh configuration, 3 attempts
// in all.
ZR_API uint32_t ZR_ApiManagePhysicalDevice(const ZR_CoreInstance* core, uint32_t disk_count,
                                           const ZR_DevicePath* disks, uint32_t all, uint32_t code,
                                           uint32_t parameter);

// A disk command for exactly one disk: the one listed path, or with all
// non-zero the core's only disk (7 otherwise). The paths lie on core 1 and
// the record names it (63). A data-returning command (ZR_PD_CMD_FIRST_DATA
// to ZR_PD_CMD_LAST_DATA) reads the disk's page into reply, a tracked,
// page-aligned buffer of reply_size bytes (at least 8192, 6 otherwise), and
// returns that read's result; any other command is sent and returns 7.
ZR_API uint32_t ZR_ApiManagePhysicalDeviceBuf(const ZR_CoreInstance* core, uint32_t disk_count,
                                              const ZR_DevicePath* disks, uint32_t all,
                                              uint32_t code, void* reply, uint32_t reply_size,
                                              uint32_t unused, uint32_t parameter);

// One packet for every listed disk (nothing sent when a path is not found)
// or every disk, sent over the route of the last listed disk (all mode: of
// the configuration's first physical device); never retried.
ZR_API uint32_t ZR_ApiDirectManagePhysicalDevice(const ZR_CoreInstance* core, uint32_t disk_count,
                                                 const ZR_DevicePath* disks, uint32_t all,
                                                 uint32_t code, uint32_t parameter);

// ZR_DISK_INITIALISE or ZR_DISK_CLEAR_METADATA for the listed disks (nothing
// sent when a path is not found) or, with all non-zero, for every disk once
// every array of the core is deleted; a delete that does not succeed ends
// the operation with its status and no disk is touched.
ZR_API uint32_t ZR_ApiInitializePhysicalDevice(const ZR_CoreInstance* core, uint32_t disk_count,
                                               const ZR_DevicePath* disks, uint32_t all,
                                               uint32_t mode, uint32_t parameter);

// A raw command to one disk of the record's core (8 otherwise). Returns the
// driver's status of the command (1 when it ran); device_status receives the
// disk's status word and an NVMe descriptor its completion. The read takes
// up to ZR_PASS_THROUGH_READ_MAX bytes into data (6 beyond).
ZR_API uint32_t ZR_ApiPhysicalDevicePassThroughRead(const ZR_CoreInstance* core, const char* disk,
                                                    uint32_t control,
                                                    ZR_PassThroughDescriptor* descriptor,
                                                    void* data, uint32_t data_length,
                                                    uint32_t* device_status);
// The write sends up to ZR_PASS_THROUGH_WRITE_MAX bytes of data (6 beyond).
// When a SCSI command fails, data receives its sense data: data_length
// bytes, at most the 96 the reply holds.
ZR_API uint32_t ZR_ApiPhysicalDevicePassThroughWrite(const ZR_CoreInstance* core, const char* disk,
                                                     uint32_t control,
                                                     ZR_PassThroughDescriptor* descriptor,
                                                     void* data, uint32_t data_length,
                                                     uint32_t* device_status);

// length bytes (at most ZR_METADATA_READ_MAX, 6 beyond) of a disk's on-disk
// metadata into metadata; the disk path lies on the record's core (62).
// Nothing is copied when the disk is not found (11).
ZR_API uint32_t ZR_ApiReadDiskMetaData(const ZR_CoreInstance* core, const char* disk,
                                       void* metadata, uint32_t start, uint32_t second_start,
                                       uint32_t length, uint32_t parameter);

// Error injection and error settings, for testing the driver: the words and
// values are its own and pass through unchanged. A disk path of another core
// gives 63.
ZR_API uint32_t ZR_ApiInjectError(const ZR_CoreInstance* core, const char* disk, uint32_t error,
                                  uint32_t parameter);
ZR_API uint32_t ZR_ApiInjectErrorDisk(const ZR_CoreInstance* core, const char* disk, uint32_t error,
                                      uint32_t error2, uint32_t error3, uint32_t parameter);
// As ZR_ApiInjectError, sent over the disk's route and never retried.
ZR_API uint32_t ZR_ApiDirectInjectError(const ZR_CoreInstance* core, const char* disk,
                                        uint32_t error, uint32_t parameter);
// Settings of kind 1 or 2 (any other kind is kind 0) for the listed disks;
// reserved must be 0 (7).
ZR_API uint32_t ZR_ApiSetError(const ZR_CoreInstance* core, uint32_t value, uint32_t kind,
                               uint32_t disk_count, uint32_t second_value,
                               const ZR_DevicePath* disks, uint32_t reserved, uint32_t parameter);
// Reads the settings of a kind into reply, a tracked, page-aligned buffer of
// reply_size bytes (at least 8192, 6 otherwise).
ZR_API uint32_t ZR_ApiGetError(const ZR_CoreInstance* core, void* reply, uint32_t reply_size,
                               uint32_t kind);

// The controller named by its SerialNumber takes a new WWID.
ZR_API uint32_t ZR_ApiSetControllerWwid(const ZR_CoreInstance* core, uint64_t controller_id,
                                        uint64_t wwid);
// The SerialNumber of the controller at that index of the configuration; 0
// when the core cannot be opened or there is no such controller.
ZR_API uint64_t ZR_FindControllerSerialNumber(const ZR_CoreInstance* core, uint32_t index);

// Kept for callers of an older interface: they do nothing and return 1.
ZR_API uint32_t ZR_ApiAddFileDevice(const ZR_CoreInstance* core);
ZR_API uint32_t ZR_ApiCreateFileDevice(const ZR_CoreInstance* core, uint32_t unused);

// The operating system around the driver.

// The physical drive number that presents the array, as decimal text; 1 when
// found, 3 otherwise.
ZR_API uint32_t ZR_ApiArrayToOsDevice(const ZR_CoreInstance* core, uint32_t array_route, char* text,
                                      size_t text_size);
ZR_API uint32_t ZR_ApiGetLinuxMountPoints(void);

// Runs one of the ZR_SERVICE_ actions on the named service.
ZR_API uint32_t ZR_ApiServiceControl(const char* service, const char* executable, uint32_t action);

// The product version of a file in the system's "drivers" folder, cut to
// size - 1 characters; 1 when found, else 0 with "Unknown".
ZR_API uint32_t ZR_ApiGetDriverFileVersion(const char* file, char* version, uint32_t size);

// Driver event messages and the debug trace.

// Reads the driver's event-log entry at *sequence and writes it as one line
// in the language (0 to 35, else English) into text: at most text_size - 1
// wide characters and a terminator. 53 with a line, 54 without an entry
// (text empty); either way *sequence becomes the number to ask for next.
// With wait non-zero, an empty log is read again once a second, with the
// library lock released, for at most ZR_USER_MESSAGE_DEFAULT_WAIT seconds.
// 5 when the read buffer cannot be had, 8 when the core cannot be opened,
// otherwise the read's status.
ZR_API uint32_t ZR_ApiGetUserMessage(const ZR_CoreInstance* core, char16_t* text,
                                     uint32_t text_size, uint32_t* sequence, uint32_t wait,
                                     uint32_t language);
// The same, waiting at most timeout_seconds for an entry (0: not at all).
ZR_API uint32_t ZR_ApiGetUserMessageWait(const ZR_CoreInstance* core, char16_t* text,
                                         uint32_t text_size, uint32_t* sequence,
                                         uint32_t timeout_seconds, uint32_t language);
// stop non-zero ends every wait for an entry at its next step and keeps
// later reads from waiting, until called again with 0. Safe in a signal
// handler.
ZR_API void ZR_ApiStopWaiting(uint32_t stop);

// Posts an entry (message number, eight parameters) to the driver's log.
ZR_API uint32_t ZR_ApiSendMessage(const ZR_CoreInstance* core, uint32_t number, uint32_t p1,
                                  uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5, uint32_t p6,
                                  uint32_t p7, uint32_t p8, uint32_t parameter);
// Drops the log entries the driver has not yet flushed.
ZR_API uint32_t ZR_ApiTossUnflushLogs(const ZR_CoreInstance* core, int all_cores,
                                      uint32_t parameter);

// Switches the driver's debug trace: control 0 off, 1 on, 2 and 3 the
// driver's other two modes; any other control sends nothing. 0, or -1 when
// no packet buffer could be had; the driver's answer is not reported.
ZR_API int32_t ZR_DebugTrace(const ZR_CoreInstance* core, uint32_t control);
// The trace's state: ZR_TRACE_STATE_WORDS words into state. 0, or -1 when
// the driver could not be asked.
ZR_API int32_t ZR_DebugTraceGetState(const ZR_CoreInstance* core, uint32_t* state);
// The trace's current record: ZR_TRACE_ITEM_SIZE bytes into item. 0 or -1.
ZR_API int32_t ZR_DebugTraceGetTraceItem(const ZR_CoreInstance* core, void* item);

// The driver's statistics report.

// Room for the longest statistics report (level 4 and above) with its
// terminator: 121 lines, none longer than 63 bytes with its line feed (a
// 32-character text after its 30-character label is the longest).
#define ZR_STATS_REPORT_SIZE (121 * 63 + 1)

// Reads the driver's statistics record (alternate non-zero: the read after
// which its run counters start again) and prints it into text as a report of
// lines, each a label and a value: the lines of level 0 always, those of
// level k when level is at least k. The text is written with snprintf's
// rules: never more than text_size bytes, terminated when text_size > 0;
// ZR_STATS_REPORT_SIZE bytes hold any report whole. The report is printed
// whatever the read returned; after a refusal (no record came back) it shows
// a record of zeros. 8 when the core cannot be opened and 5 when the read
// buffer cannot be had (text then empty), otherwise the read's status.
ZR_API uint32_t ZR_BufferPrintApiGetStats(const ZR_CoreInstance* core, char* text,
                                          uint32_t text_size, uint32_t level, uint32_t alternate,
                                          uint32_t unused);

// Forwards one event (message number, eight parameters) to the system event
// log through the driver: 1, or 3 with a message saying why not. A number
// the message table lacks sends nothing.
ZR_API uint32_t ZRTL_WriteErrorLog(uint32_t number, uint32_t p1, uint32_t p2, uint32_t p3,
                                   uint32_t p4, uint32_t p5, uint32_t p6, uint32_t p7, uint32_t p8);

// Copies UTF-16 text (terminated) into out as UTF-8: at most size - 1 bytes
// and a terminator, never a character cut in half; an unpaired surrogate
// becomes U+FFFD. Returns the bytes written before the terminator.
ZR_API size_t ZR_ApiUtf16ToUtf8(const char16_t* in, char* out, size_t size);

// Mail notification: one plain-text mail to one recipient through an SMTP
// server, in one blocking call (up to 30 seconds for each step a server
// leaves unanswered). server is a host name or a dotted address, with
// ":port" when the server listens elsewhere than on port 25. Recipient,
// sender, server and subject must be free of control characters; the body is
// UTF-8 text of any length. Takes no library lock and touches no driver.
ZR_API uint32_t ZR_SendMail(const char* recipient, const char* sender, const char* server,
                            const char* subject, const char* body);
// The text a front end shows for a result of ZR_SendMail: "Mail Error - ...\n"
// for ZR_MAIL_NO_MEMORY to ZR_MAIL_SEND_FAILURE, "" for any other value.
ZR_API const char* ZR_MailErrorText(uint32_t result);

ZR_EXTERN_C_END
