// Every option table of zradm as constant data, and the
// identifiers the parsers switch on.
#pragma once

#include "zradm/options.h"

// Array numbers as the commands take them: 1 to 12.
constexpr int64_t ZRADM_HIGHEST_ARRAY_NUMBER = ZR_MAX_CORE_ARRAYS;

// Top-level command words.
enum TopLevelId : int32_t {
    TOP_MANAGE = 1,
    TOP_CREATE = 2,
    TOP_DELETE = 3,
    TOP_TRANSFORM = 4,
    TOP_SPLIT = 5,
    TOP_FOLLOW = 6,
    TOP_COPY = 7,
    TOP_CREATE_COPY = 8,
    TOP_HELP = 10,
    TOP_UNKNOWN = 11,
};

// The twelve RAID-level options share identifiers 1 to 12 in the create and
// create-copy tables (3 to 14 in the transform table), in this order.
enum RaidLevel : int32_t {
    LEVEL_NONE = 0,
    LEVEL_LINEAR = 1,
    LEVEL_VOLUME = 2,
    LEVEL_RAIDABLE = 3,
    LEVEL_RAID0 = 4,
    LEVEL_RAID1 = 5,
    LEVEL_RAID1N = 6,
    LEVEL_RAID10 = 7,
    LEVEL_RAID10N = 8,
    LEVEL_RAID5 = 9,
    LEVEL_RAID50 = 10,
    LEVEL_RAID6 = 11,
    LEVEL_RAID60 = 12,
};

enum CreateId : int32_t {
    CREATE_SUB_MEMBER = 13,
    CREATE_SPARE = 14,
    CREATE_DISK = 15,
    CREATE_SIZE = 16,
    CREATE_PERCENT = 17,
    CREATE_NO_SYNC = 18,
    CREATE_CACHE = 20,
    CREATE_MAX_SIZE = 21,
    CREATE_NAME = 22,
    CREATE_PRIORITY = 23,
    CREATE_PREFERRED_ID = 24,
    CREATE_LEAVE_DATA = 25,
    CREATE_ZERO = 26,
    CREATE_SCAN_ARRAY = 27,
    CREATE_UNKNOWN = 28,
    CREATE_CACHE_TAG = 29,
};

enum CreateCopyId : int32_t {
    CC_SUB_MEMBER = 13,
    CC_SPARE = 14,
    CC_DISK = 15,
    CC_SIZE = 16,
    CC_CACHE = 18,
    CC_MAX_SIZE = 19,
    CC_NAME = 20,
    CC_PRIORITY = 21,
    CC_PREFERRED_ID = 22,
    CC_UNLINK = 23,
    CC_ARRAY = 24,
    CC_SCAN_ARRAY = 25,
    CC_UNKNOWN = 26,
};

enum TransformId : int32_t {
    TF_ARRAY = 1,
    TF_DISK = 2,
    TF_LEVEL_FIRST = 3,  // "-l", then the create order up to 14 ("-r60")
    TF_LEVEL_LAST = 14,
    TF_SUB_MEMBER = 15,
    TF_SIZE = 16,
    TF_MAX_SIZE = 18,
    TF_PRIORITY = 19,
    TF_SAME_SIZE = 20,
    TF_UNKNOWN = 21,
};

enum SplitId : int32_t {
    SPLIT_ARRAY = 1,
    SPLIT_DISK = 2,
    SPLIT_NO_HIDE = 3,
    SPLIT_DEFAULT = 4,
    SPLIT_UNKNOWN = 5,
};

enum DeleteId : int32_t {
    DELETE_ARRAY = 1,
    DELETE_NO_ASK = 2,
    DELETE_UNKNOWN = 3,
};

enum FollowId : int32_t {
    FOLLOW_MAIL_ADDRESS = 1,
    FOLLOW_MAIL_SERVER = 2,
    FOLLOW_PROGRAM = 3,
    FOLLOW_DELAY = 4,
    FOLLOW_SCAN = 5,
    FOLLOW_TEST_MAIL = 6,
    FOLLOW_FROM_USER = 7,
    FOLLOW_SEQUENCE = 8,
    FOLLOW_SYSLOG = 9,
    FOLLOW_LANGUAGE = 10,
    FOLLOW_UNKNOWN = 28,
};

enum ManageId : int32_t {
    M_NONE = 0,
    M_ARRAY = 1,
    M_CONTROLLER = 2,
    M_QUERY = 3,
    M_QUERY_ALL = 4,
    M_ADD_SPARE = 5,
    M_REMOVE_SPARE = 6,
    M_ADD_GLOBAL_SPARE = 7,
    M_REMOVE_GLOBAL_SPARE = 8,
    M_CACHE_ARRAY = 9,
    M_CACHE_DISK = 10,
    M_CHECK_START = 11,
    M_CHECK_END = 12,
    M_CHECK_BITMAP_START = 13,
    M_CHECK_BITMAP_END = 14,
    M_PRIORITY = 15,
    M_INITIALIZE_DISK = 16,
    M_CLEAR_METADATA = 17,
    M_PREPARE_TO_REMOVE = 18,
    M_RECOVER_ARRAY = 19,
    M_RESCAN = 20,
    M_HIDE = 21,
    M_UNHIDE = 22,
    M_NAME = 23,
    M_DISK = 24,
    M_VERBOSE = 25,
    M_BLINK = 27,
    M_REMOVE_ALL_SPARES = 28,
    M_TASK = 29,
    M_UNLINK = 30,
    M_SMART_GET = 31,
    M_LOG_NUMBER = 33,
    M_ATTRIBUTES = 34,
    M_OVERVIEW = 35,
    M_FLASH = 36,
    M_SCAN_ARRAY = 37,
    M_SMART_POLL = 38,
    M_GET_STATS = 39,
    M_BUZZ_ON = 40,
    M_BUZZ_OFF = 41,
    M_FLASH_READ = 42,
    M_FLASH_NUMBER = 43,
    M_SET_WWID = 44,
    M_GET_EVENT = 45,
    M_FLASH_FORCE = 46,
    M_SECURE_ERASE = 47,
    M_LANGUAGE = 48,
    M_TIER_HOT_INFO = 49,
    M_RESOLUTION = 50,
    M_XTEND = 51,
    M_UNKNOWN = 52,
};

extern const OptionTable kTopLevelTable;    // 9 rows, from the command table
extern const OptionTable kManageTable;      // 49 rows
extern const OptionTable kCreateTable;      // 27 rows
extern const OptionTable kCreateCopyTable;  // 24 rows
extern const OptionTable kTransformTable;   // 19 rows
extern const OptionTable kSplitTable;       // 4 rows
extern const OptionTable kDeleteTable;      // 2 rows
extern const OptionTable kFollowTable;      // 10 rows

// Whether a manage identifier is a command (at most one per run); the others
// are modifiers and settings.
bool is_manage_command(int32_t id);
