/*
 * Holds the constant option tables that map a short word and a long word to an identifier and a
 * help text, one table each for manage, create, create-copy, transform, split, delete and follow,
 * plus is_manage_command, which sorts manage identifiers into commands and modifiers. Each table
 * pairs its rows with a row count and an unknown identifier. Because the tables are constinit,
 * they are filled before any dynamic initialization that might read them. Identifiers belong to
 * one table, so a word can mean different things: "-l" is --log-number in manage but --linear in
 * create. The static_asserts pin the row counts the header states.
 */
#include "zradm/option_tables.h"

namespace {

// N is deduced from the array, so the count always matches the rows; the fourth field, which
// kDeleteTable sets to true, is left at its default here.
template <size_t N>
constexpr OptionTable table_of(const OptionEntry (&rows)[N], int32_t unknown_id)
{
    return OptionTable{rows, N, unknown_id};
}

// The help texts of every table but the manage table are never printed. The
// top-level words are rows of the command table (commands.cpp).
constexpr OptionEntry kManageRows[] = {
    {"-q", "--query", M_QUERY, "Lists information for specific controllers, disks, and\n%s arrays"},
    {"-qa", "--query-all", M_QUERY_ALL,
     "List information about all controllers, disks, and arrays\n"},
    {"-as", "--add-spare", M_ADD_SPARE, "Adds a spare drive to an array"},
    {"-rs", "--remove-spare", M_REMOVE_SPARE, "Removes a spare drive from an array"},
    {"-ags", "--add-global-spare", M_ADD_GLOBAL_SPARE, "Adds a drive as a global spare"},
    {"-rgs", "--remove-global-spare", M_REMOVE_GLOBAL_SPARE, "Removes a drive as a global spare"},
    {"-bon", "--buzzon", M_BUZZ_ON, "Toggles on alarm buzzer"},
    {"-boff", "--buzzoff", M_BUZZ_OFF, "Toggles off alarm buzzer"},
    {"-ca", "--cache-array", M_CACHE_ARRAY, "Sets an arrays cache attributes, <r,rw,w,nc>"},
    {"-cd", "--cache-disk", M_CACHE_DISK, "Sets a disks cache attributes, <r,rw,w,nc>"},
    {"-cs", "--check-start", M_CHECK_START, "Starts a consistency check, redundant types only"},
    {"-ce", "--check-end", M_CHECK_END, "Terminates a running consistency check"},
    {"-cbs", "--check-bitmap-start", M_CHECK_BITMAP_START, "Starts a consistency bitmap check"},
    {"-cbe", "--check-bitmap-end", M_CHECK_BITMAP_END, "Terminates a consistency bitmap check"},
    {"-gs", "--getstats", M_GET_STATS, "Get stats"},
    {"-p", "--priority", M_PRIORITY, "Sets a running tasks priority, 1-10, 10 is the\n%s highest"},
    {"-id", "--initialize-disk", M_INITIALIZE_DISK,
     "Initializes a disk drive, must be done before\n%s creating arrays"},
    {"-cm", "--clear-metadata", M_CLEAR_METADATA, "Clears metadata from a disk drive"},
    {"-ptr", "--prepare-to-remove", M_PREPARE_TO_REMOVE,
     "Prepares an array to be removed from the system"},
    {"-rcv", "--recover-array", M_RECOVER_ARRAY, "Attempts to force on-line a failed array"},
    {"-rsc", "--rescan", M_RESCAN, "Rescans the SATA channels for new or removed\n%s drives"},
    {"-h", "--hide", M_HIDE, "Hides an array from the OS"},
    {"-uh", "--unhide", M_UNHIDE, "Allows the OS to see an array"},
    {"-n", "--name", M_NAME, "Names an array with a user supplied name"},
    {"-a", "--array", M_ARRAY, "Array list"},
    {"-ct", "--controller", M_CONTROLLER, "Controller list"},
    {"-d", "--disk", M_DISK, "Disk list"},
    {"-v", "--verbose", M_VERBOSE, "Selects verbose option for --query"},
    {"-b", "--blink", M_BLINK, "Blink the selected array disks or individual disk"},
    {"-ras", "--remove-all-spares", M_REMOVE_ALL_SPARES,
     "Remove all spares from the specified array"},
    {"-t", "--task", M_TASK, "Pauses, Resumes, or Removes tasks"},
    {"-ul", "--unlink", M_UNLINK, "Unlink a copied array"},
    {"-sg", "--smart-get", M_SMART_GET, "Get SMART data"},
    {"-l", "--log-number", M_LOG_NUMBER, "SMART log number"},
    {"-at", "--attributes", M_ATTRIBUTES, "SMART attributes"},
    {"-o", "--overview", M_OVERVIEW, "Displays brief overview of Disks & a few SMART attributes"},
    {"-f", "--flash", M_FLASH, "program FLASH"},
    {"-fr", "--flashread", M_FLASH_READ, "Read flash from IOC"},
    {"-fn", "--flashnumber", M_FLASH_NUMBER, "Sets the flash image type"},
    {"-ff", "--flashforce", M_FLASH_FORCE, "override version checking for program FLASH"},
    {"-sa", "--scan-array", M_SCAN_ARRAY, "Run background array scans"},
    {"-sp", "--smart-poll", M_SMART_POLL, "enable of disable smart polling"},
    {"-ww", "--set-wwid", M_SET_WWID, "set Base WWID"},
    {"-ev", "--get-event", M_GET_EVENT, "get Event"},
    {"-se", "--secure-erase", M_SECURE_ERASE, "Run secure erase"},
    {"-thi", "--tier-hot-info", M_TIER_HOT_INFO, "Get tier hot info"},
    {"-res", "--resolution", M_RESOLUTION, "Tier resolution in GBs"},
    {"-lang", "--language", M_LANGUAGE, "Language locale to use for display."},
    {"-x", "--xtend", M_XTEND,
     "Blink the selected array or individual disks with an eXtended action"},
};

// The twelve level rows reuse LEVEL_ identifiers 1 to 12, which is why create's own identifiers
// start at 13; 19 is unused, and CREATE_CACHE_TAG is 29, one above CREATE_UNKNOWN.
constexpr OptionEntry kCreateRows[] = {
    {"-l", "--linear", LEVEL_LINEAR, "single disk or concatenation"},
    {"-v", "--volume", LEVEL_VOLUME, "single disk or concatenation"},
    {"-ra", "--raidable", LEVEL_RAIDABLE, "single disk, RAIDAble"},
    {"-r0", "--raid0", LEVEL_RAID0, "stripe"},
    {"-r1", "--raid1", LEVEL_RAID1, "mirror of two disks"},
    {"-r1n", "--raid1n", LEVEL_RAID1N, "mirror of three or more disks"},
    {"-r10", "--raid10", LEVEL_RAID10, "stripe set of mirror sets"},
    {"-r10n", "--raid10n", LEVEL_RAID10N, "stripe set of n-way mirror sets"},
    {"-r5", "--raid5", LEVEL_RAID5, "stripe set with parity"},
    {"-r50", "--raid50", LEVEL_RAID50, "stripe set of RAID5 sets"},
    {"-r6", "--raid6", LEVEL_RAID6, "stripe set with dual parity"},
    {"-r60", "--raid60", LEVEL_RAID60, "stripe set of RAID6 sets"},
    {"-sub", "--sub-member", CREATE_SUB_MEMBER, "disks per sub-member"},
    {"-sp", "--spare-disk", CREATE_SPARE, "dedicated spare list"},
    {"-d", "--disk", CREATE_DISK, "disk list"},
    {"-s", "--size", CREATE_SIZE, "size in MB"},
    {"-ps", "--percent-size", CREATE_PERCENT, "size in percent of the maximum"},
    {"-ns", "--no-sync", CREATE_NO_SYNC, "no background synchronisation"},
    {"-ca", "--cache", CREATE_CACHE, "cache setting"},
    {"-ms", "--max-size", CREATE_MAX_SIZE, "print the maximum size only"},
    {"-n", "--name", CREATE_NAME, "array name"},
    {"-p", "--priority", CREATE_PRIORITY, "initialisation task priority"},
    {"-pid", "--preferred-id", CREATE_PREFERRED_ID, "64-bit array id"},
    {"-led", "--leave-existing-data", CREATE_LEAVE_DATA, "leave disk data untouched"},
    {"-z", "--zero", CREATE_ZERO, "fast zero instead of scrub"},
    {"-sa", "--scan-array", CREATE_SCAN_ARRAY, "background array scan when idle"},
    {"-cts", "--cachetagsize", CREATE_CACHE_TAG, "cache tag chunk size"},
};

// Same level rows and LEVEL_ identifiers as create, with "-a" naming the source array first; CC
// identifiers also begin at 13, so "-ca" is CC_CACHE (18) here but CREATE_CACHE (20) in create.
constexpr OptionEntry kCreateCopyRows[] = {
    {"-a", "--array", CC_ARRAY, "source array"},
    {"-l", "--linear", LEVEL_LINEAR, "single disk or concatenation"},
    {"-v", "--volume", LEVEL_VOLUME, "single disk or concatenation"},
    {"-ra", "--raidable", LEVEL_RAIDABLE, "single disk, RAIDAble"},
    {"-r0", "--raid0", LEVEL_RAID0, "stripe"},
    {"-r1", "--raid1", LEVEL_RAID1, "mirror of two disks"},
    {"-r1n", "--raid1n", LEVEL_RAID1N, "mirror of three or more disks"},
    {"-r10", "--raid10", LEVEL_RAID10, "stripe set of mirror sets"},
    {"-r10n", "--raid10n", LEVEL_RAID10N, "stripe set of n-way mirror sets"},
    {"-r5", "--raid5", LEVEL_RAID5, "stripe set with parity"},
    {"-r50", "--raid50", LEVEL_RAID50, "stripe set of RAID5 sets"},
    {"-r6", "--raid6", LEVEL_RAID6, "stripe set with dual parity"},
    {"-r60", "--raid60", LEVEL_RAID60, "stripe set of RAID6 sets"},
    {"-sub", "--sub-member", CC_SUB_MEMBER, "disks per sub-member"},
    {"-sp", "--spare-disk", CC_SPARE, "dedicated spare list"},
    {"-d", "--disk", CC_DISK, "disk list"},
    {"-s", "--size", CC_SIZE, "size in MB"},
    {"-ca", "--cache", CC_CACHE, "cache setting"},
    {"-ms", "--max-size", CC_MAX_SIZE, "print the maximum size only"},
    {"-n", "--name", CC_NAME, "array name"},
    {"-p", "--priority", CC_PRIORITY, "copy task priority"},
    {"-pid", "--preferred-id", CC_PREFERRED_ID, "64-bit array id"},
    {"-ul", "--unlink", CC_UNLINK, "unlink when the copy completes"},
    {"-sa", "--scan-array", CC_SCAN_ARRAY, "background array scan when idle"},
};

// Level rows use literal identifiers, each its LEVEL_ value plus 2 so they follow TF_ARRAY and
// TF_DISK: "-r5" is 11, LEVEL_RAID5 (9) plus 2, and the run spans TF_LEVEL_FIRST to TF_LEVEL_LAST.
// Identifier 17 is unused.
constexpr OptionEntry kTransformRows[] = {
    {"-a", "--array", TF_ARRAY, "source array"},
    {"-d", "--disk", TF_DISK, "disk list"},
    {"-l", "--linear", 3, "single disk or concatenation"},
    {"-v", "--volume", 4, "single disk or concatenation"},
    {"-ra", "--raidable", 5, "single disk, RAIDAble"},
    {"-r0", "--raid0", 6, "stripe"},
    {"-r1", "--raid1", 7, "mirror of two disks"},
    {"-r1n", "--raid1n", 8, "mirror of three or more disks"},
    {"-r10", "--raid10", 9, "stripe set of mirror sets"},
    {"-r10n", "--raid10n", 10, "stripe set of n-way mirror sets"},
    {"-r5", "--raid5", 11, "stripe set with parity"},
    {"-r50", "--raid50", 12, "stripe set of RAID5 sets"},
    {"-r6", "--raid6", 13, "stripe set with dual parity"},
    {"-r60", "--raid60", 14, "stripe set of RAID6 sets"},
    {"-sub", "--sub-member", TF_SUB_MEMBER, "disks per sub-member"},
    {"-s", "--size", TF_SIZE, "size in MB"},
    {"-ms", "--max-size", TF_MAX_SIZE, "print the maximum size only"},
    {"-p", "--priority", TF_PRIORITY, "transformation task priority"},
    {"-ss", "--same-size", TF_SAME_SIZE, "destination size equal to the source size"},
};

// Split identifiers are 1 to 4 in row order, with SPLIT_UNKNOWN one above the last.
constexpr OptionEntry kSplitRows[] = {
    {"-a", "--array", SPLIT_ARRAY, "array to split"},
    {"-d", "--disk", SPLIT_DISK, "disks to split off"},
    {"-nh", "--no-hide", SPLIT_NO_HIDE, "do not hide the split-off array"},
    {"-def", "--default", SPLIT_DEFAULT, "split with default settings"},
};

constexpr OptionEntry kDeleteRows[] = {
    {"-a", "--array", DELETE_ARRAY, "arrays to delete"},
    {"-na", "--no-ask", DELETE_NO_ASK, "delete without asking"},
};

// Identifiers follow FollowId, not row order: "-sl" is 9 though it is the fourth row, and the
// unknown identifier is 28 rather than 11.
constexpr OptionEntry kFollowRows[] = {
    {"-ma", "--mail-address", FOLLOW_MAIL_ADDRESS, "mail address"},
    {"-ms", "--mail-server", FOLLOW_MAIL_SERVER, "mail server"},
    {"-fu", "--from-user", FOLLOW_FROM_USER, "sender"},
    {"-sl", "--syslog", FOLLOW_SYSLOG, "copy to the system event log"},
    {"-p", "--program", FOLLOW_PROGRAM, "program to run"},
    {"-d", "--delay", FOLLOW_DELAY, "delay in seconds"},
    {"-sn", "--sequence", FOLLOW_SEQUENCE, "starting sequence number"},
    {"-s", "--scan", FOLLOW_SCAN, "read zradm.cfg"},
    {"-tm", "--test-mail", FOLLOW_TEST_MAIL, "send a test mail"},
    {"-l", "--language", FOLLOW_LANGUAGE, "language index"},
};

// Each count matches the header's comment for that table; adding or removing a row stops the build
// until the count is changed.
static_assert(sizeof kManageRows / sizeof kManageRows[0] == 49);
static_assert(sizeof kCreateRows / sizeof kCreateRows[0] == 27);
static_assert(sizeof kCreateCopyRows / sizeof kCreateCopyRows[0] == 24);
static_assert(sizeof kTransformRows / sizeof kTransformRows[0] == 19);
static_assert(sizeof kSplitRows / sizeof kSplitRows[0] == 4);
static_assert(sizeof kFollowRows / sizeof kFollowRows[0] == 10);

}  // namespace

// M_UNKNOWN, the manage table's unknown identifier, is also the upper bound is_manage_command
// uses.
constinit const OptionTable kManageTable = table_of(kManageRows, M_UNKNOWN);
constinit const OptionTable kCreateTable = table_of(kCreateRows, CREATE_UNKNOWN);
constinit const OptionTable kCreateCopyTable = table_of(kCreateCopyRows, CC_UNKNOWN);
constinit const OptionTable kTransformTable = table_of(kTransformRows, TF_UNKNOWN);
constinit const OptionTable kSplitTable = table_of(kSplitRows, SPLIT_UNKNOWN);
// A delete may name its arrays in several lists.
constinit const OptionTable kDeleteTable = {kDeleteRows, sizeof kDeleteRows / sizeof kDeleteRows[0],
                                            DELETE_UNKNOWN, true};
constinit const OptionTable kFollowTable = table_of(kFollowRows, FOLLOW_UNKNOWN);

// Eleven identifiers count as modifiers: the three lists, --verbose, the three SMART selectors,
// flash force and number, resolution and language. Everything else in range is a command,
// including options that take a value, such as --cache-array, --priority, --name and --task, so
// one_command treats "-p 5 -t pause" as two commands.
bool is_manage_command(int32_t id)
{
    switch (id) {
    case M_ARRAY:
    case M_CONTROLLER:
    case M_DISK:
    case M_VERBOSE:
    case M_LOG_NUMBER:
    case M_ATTRIBUTES:
    case M_OVERVIEW:
    case M_FLASH_FORCE:
    case M_FLASH_NUMBER:
    case M_RESOLUTION:
    case M_LANGUAGE: return false;
    // Gaps in ManageId such as 26 and 32 fall inside the range and also return true; 0, negatives
    // and 52 or more return false.
    default: return id > M_NONE && id < M_UNKNOWN;
    }
}
