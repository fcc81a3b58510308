// The operating-system I/O vocabulary that the library speaks to its platform
// layer and that the simulated machine answers: Windows error codes, device
// control codes and the byte layouts of the SCSI port structures (as a 64-bit
// Windows lays them out).
#pragma once

#include <cstdint>

// Windows system error codes used on this interface.
constexpr uint32_t ZR_WIN_ERROR_SUCCESS = 0;
constexpr uint32_t ZR_WIN_ERROR_INVALID_FUNCTION = 1;
constexpr uint32_t ZR_WIN_ERROR_FILE_NOT_FOUND = 2;
constexpr uint32_t ZR_WIN_ERROR_ACCESS_DENIED = 5;
constexpr uint32_t ZR_WIN_ERROR_INVALID_HANDLE = 6;
constexpr uint32_t ZR_WIN_ERROR_GEN_FAILURE = 31;
constexpr uint32_t ZR_WIN_ERROR_HANDLE_EOF = 38;
constexpr uint32_t ZR_WIN_ERROR_FILE_EXISTS = 80;
constexpr uint32_t ZR_WIN_ERROR_INVALID_PARAMETER = 87;
constexpr uint32_t ZR_WIN_ERROR_INSUFFICIENT_BUFFER = 122;
constexpr uint32_t ZR_WIN_ERROR_IO_DEVICE = 1117;

// Device control codes.
constexpr uint32_t ZR_IOCTL_SCSI_GET_INQUIRY_DATA = 0x0004100C;
constexpr uint32_t ZR_IOCTL_SCSI_GET_ADDRESS = 0x00041018;
constexpr uint32_t ZR_IOCTL_SCSI_PASS_THROUGH = 0x0004D004;
// The driver's error-log control: one event for the system event log
// (device type 4, function 0x800, method neither, any access).
constexpr uint32_t ZR_IOCTL_ERROR_LOG = 0x00042003;

// SCSI_ADAPTER_BUS_INFO: bus count byte, then 8-byte SCSI_BUS_DATA entries
// from offset 4 (logical unit count, initiator id, first inquiry offset).
constexpr uint32_t ZR_SCSI_BUS_INFO_COUNT = 0;
constexpr uint32_t ZR_SCSI_BUS_INFO_FIRST_BUS = 4;
constexpr uint32_t ZR_SCSI_BUS_DATA_SIZE = 8;
constexpr uint32_t ZR_SCSI_BUS_DATA_LUN_COUNT = 0;
constexpr uint32_t ZR_SCSI_BUS_DATA_INITIATOR = 1;
constexpr uint32_t ZR_SCSI_BUS_DATA_INQUIRY_OFFSET = 4;

// SCSI_INQUIRY_DATA: path, target, lun, claimed, inquiry length, next offset,
// then the standard INQUIRY data.
constexpr uint32_t ZR_SCSI_INQUIRY_PATH = 0;
constexpr uint32_t ZR_SCSI_INQUIRY_TARGET = 1;
constexpr uint32_t ZR_SCSI_INQUIRY_LUN = 2;
constexpr uint32_t ZR_SCSI_INQUIRY_CLAIMED = 3;
constexpr uint32_t ZR_SCSI_INQUIRY_LENGTH = 4;
constexpr uint32_t ZR_SCSI_INQUIRY_NEXT = 8;
constexpr uint32_t ZR_SCSI_INQUIRY_DATA = 12;
constexpr uint32_t ZR_SCSI_INQUIRY_DATA_BUFFER = 2048;

// Standard INQUIRY data: vendor (8) and product (16) identification.
constexpr uint32_t ZR_INQUIRY_VENDOR = 8;
constexpr uint32_t ZR_INQUIRY_PRODUCT = 16;
constexpr uint32_t ZR_INQUIRY_STANDARD_SIZE = 36;

// SCSI_ADDRESS (8 bytes).
constexpr uint32_t ZR_SCSI_ADDRESS_SIZE = 8;
constexpr uint32_t ZR_SCSI_ADDRESS_LENGTH = 0;
constexpr uint32_t ZR_SCSI_ADDRESS_PORT = 4;
constexpr uint32_t ZR_SCSI_ADDRESS_PATH = 5;
constexpr uint32_t ZR_SCSI_ADDRESS_TARGET = 6;
constexpr uint32_t ZR_SCSI_ADDRESS_LUN = 7;

// SCSI_PASS_THROUGH, 64-bit layout (56 bytes).
constexpr uint32_t ZR_SPT_LENGTH = 0;       // u16
constexpr uint32_t ZR_SPT_SCSI_STATUS = 2;  // u8
constexpr uint32_t ZR_SPT_PATH = 3;
constexpr uint32_t ZR_SPT_TARGET = 4;
constexpr uint32_t ZR_SPT_LUN = 5;
constexpr uint32_t ZR_SPT_CDB_LENGTH = 6;
constexpr uint32_t ZR_SPT_SENSE_LENGTH = 7;
constexpr uint32_t ZR_SPT_DATA_IN = 8;
constexpr uint32_t ZR_SPT_DATA_LENGTH = 12;   // u32
constexpr uint32_t ZR_SPT_TIMEOUT = 16;       // u32
constexpr uint32_t ZR_SPT_DATA_OFFSET = 24;   // u64
constexpr uint32_t ZR_SPT_SENSE_OFFSET = 32;  // u32
constexpr uint32_t ZR_SPT_CDB = 36;           // 16 bytes
constexpr uint32_t ZR_SPT_SIZE = 56;
constexpr uint8_t ZR_SCSI_IOCTL_DATA_IN = 1;
constexpr uint8_t ZR_SCSI_STATUS_GOOD = 0;
constexpr uint8_t ZR_SCSI_STATUS_CHECK_CONDITION = 2;

// Vital product data page on which an array presented as a disk names itself.
constexpr uint8_t ZR_VPD_ARRAY_PAGE = 0xD7;
constexpr uint32_t ZR_VPD_ARRAY_LENGTH = 212;

// Texts by which the driver's devices identify themselves on the SCSI ports.
constexpr const char ZR_CONFIG_INQUIRY_TEXT[] = "Qor-RAIDConfiguration";
constexpr const char ZR_ARRAY_VPD_TEXT[] = "Qor-RAID Array ";

// Physical drives ("\\.\PhysicalDriveN") the suite looks at: 0 to 47.
constexpr int ZR_PHYSICAL_DRIVE_COUNT = 48;

// Volumes: IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS answers VOLUME_DISK_EXTENTS,
// an extent count, then 24-byte DISK_EXTENT entries from offset 8 (disk
// number, starting offset, length).
constexpr uint32_t ZR_IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS = 0x00560000;
constexpr uint32_t ZR_VOLUME_EXTENTS_COUNT = 0;
constexpr uint32_t ZR_VOLUME_EXTENTS_FIRST = 8;
constexpr uint32_t ZR_DISK_EXTENT_SIZE = 24;
constexpr uint32_t ZR_DISK_EXTENT_DISK = 0;
constexpr uint32_t ZR_DISK_EXTENT_START = 8;
constexpr uint32_t ZR_DISK_EXTENT_LENGTH = 16;
constexpr uint32_t ZR_VOLUME_EXTENTS_BUFFER = 416;

// Drive types of a root directory ("C:\").
constexpr uint32_t ZR_DRIVE_UNKNOWN = 0;
constexpr uint32_t ZR_DRIVE_NO_ROOT_DIR = 1;
constexpr uint32_t ZR_DRIVE_REMOVABLE = 2;
constexpr uint32_t ZR_DRIVE_FIXED = 3;
constexpr uint32_t ZR_DRIVE_REMOTE = 4;
constexpr uint32_t ZR_DRIVE_CDROM = 5;
constexpr uint32_t ZR_DRIVE_RAMDISK = 6;

// Services.
constexpr uint32_t ZR_SERVICE_STOPPED = 1;
constexpr uint32_t ZR_SERVICE_START_PENDING = 2;
constexpr uint32_t ZR_SERVICE_STOP_PENDING = 3;
constexpr uint32_t ZR_SERVICE_RUNNING = 4;
constexpr uint32_t ZR_SERVICE_AUTO_START = 2;
constexpr uint32_t ZR_SERVICE_DEMAND_START = 3;
constexpr uint32_t ZR_WIN_ERROR_SERVICE_ALREADY_RUNNING = 1056;
constexpr uint32_t ZR_WIN_ERROR_SERVICE_DOES_NOT_EXIST = 1060;
constexpr uint32_t ZR_WIN_ERROR_SERVICE_CANNOT_ACCEPT_CTRL = 1061;
constexpr uint32_t ZR_WIN_ERROR_SERVICE_NOT_ACTIVE = 1062;
constexpr uint32_t ZR_WIN_ERROR_SERVICE_EXISTS = 1073;

// File attributes.
constexpr uint32_t ZR_FILE_ATTRIBUTE_READONLY = 0x1;
constexpr uint32_t ZR_FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t ZR_FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr uint32_t ZR_FILE_ATTRIBUTE_NORMAL = 0x80;
