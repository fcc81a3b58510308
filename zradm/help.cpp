/*
 * Holds the fixed help page of each zradm command as a raw string constant and prints help in two
 * ways. print_help_page hands a page to cli_print as the argument of "%s", so the page is shown
 * exactly as written. print_option_table first measures the widest short form and the widest long
 * form of a table. It then builds a padded row format from those widths and prints each row as a
 * format of its own, whose "%s" receives an indentation string.
 */
#include "zradm/help.h"

#include <cstdio>
#include <cstring>

#include "zradm/cli_print.h"

// The TXT delimiter lets the page carry the characters of the name rule, including a backslash and
// a double quote, without escapes. Each page opens with the command line that shows it and ends
// with a newline before the closing delimiter. Short forms belong to one page only: here -sp is
// SMART polling, -v verbose, -l the SMART log number and -d a disk list, while other pages give
// some of these letters other meanings.
const char kManageHelp[] = R"TXT(zradm -M -?

MANAGE CONTROLLERS, DISKS AND ARRAYS

Long form:  zradm --manage <command> [--array <list>] [--disk <list>]
            [--controller <list>] [options]
Short form: zradm -M <command> [-a <list>] [-d <list>] [-ct <list>] [options]

Lists are numbers separated by blanks; "*" selects all arrays, disks,
controllers or SMART logs. Only one command may be given per run.

OPTIONS

-q
--query
      Lists information for the selected controllers, disks and arrays.

-qa
--query-all
      Lists information about all controllers, disks and arrays.

-as
--add-spare
      Adds the selected disks as dedicated spares of an array.

-rs
--remove-spare
      Removes a dedicated spare disk from an array.

-ags
--add-global-spare
      Adds a disk as a global spare.

-rgs
--remove-global-spare
      Removes a disk as a global spare.

-bon
--buzzon
      Turns the alarm buzzer on.

-boff
--buzzoff
      Turns the alarm buzzer off.

-ca <r,rw,w,nc>
--cache-array <r,rw,w,nc>
      Sets an array's cache attributes: r read, w write-back, rw both,
      nc none.

-cd <r,rw,w,nc>
--cache-disk <r,rw,w,nc>
      Sets the selected disks' cache attributes.

-cs
--check-start
      Starts a consistency check; redundant array types only.

-ce
--check-end
      Terminates a running consistency check.

-cbs
--check-bitmap-start
      Starts a consistency bitmap check.

-cbe
--check-bitmap-end
      Terminates a consistency bitmap check.

-gs
--getstats
      Prints the driver's statistics.

-p <1-10>
--priority <1-10>
      Sets the priority of a running task, 1 to 10, 10 is the highest.

-id
--initialize-disk
      Initializes a disk; must be done before creating arrays on it.

-cm
--clear-metadata
      Clears the metadata from a disk.

-ptr
--prepare-to-remove
      Prepares arrays to be removed from the system.

-rcv
--recover-array
      Attempts to force a failed array on-line.

-rsc
--rescan
      Rescans the SATA channels for new or removed drives.

-h
--hide
      Hides an array from the operating system.

-uh
--unhide
      Lets the operating system see an array again.

-n <name>
--name <name>
      Names an array; at most 31 characters, none of ^ ( ) . = | \ " - [ ] ,

-a <list|*>
--array <list|*>
      Array list, array numbers 1 to 12.

-ct <list|*>
--controller <list|*>
      Controller list.

-d <list|*>
--disk <list|*>
      Disk list.

-v
--verbose
      Selects the verbose listing for --query; after --query-all.

-b
--blink
      Blinks the LEDs of the selected array's disks or of single disks.

-ras
--remove-all-spares
      Removes all dedicated spares from an array.

-t <pause,resume,remove>
--task <pause,resume,remove>
      Pauses, resumes or removes an array's running task.

-ul
--unlink
      Unlinks a copied array from its source.

-sg
--smart-get
      Shows SMART data of the selected disks.

-l <0-5|*>
--log-number <0-5|*>
      SMART log numbers for --smart-get.

-at
--attributes
      SMART attributes for --smart-get.

-o
--overview
      Brief overview of all disks and a few SMART attributes.

-f <file>
--flash <file>
      Programs the controller's FLASH from an image file.

-fr [file]
--flashread [file]
      Reads the FLASH of the controller.

-fn <1-15>
--flashnumber <1-15>
      Sets the flash image type.

-ff
--flashforce
      Overrides the version check of --flash.

-sa <on,off>
--scan-array <on,off>
      Turns background array scans on or off.

-sp <on,off>
--smart-poll <on,off>
      Turns SMART polling of the selected disks on or off.

-ww <0xWWID>
--set-wwid <0xWWID>
      Sets the controller's base WWID, a 64-bit hexadecimal number.

-ev <number>
--get-event <number>
      Gets the driver event with this sequence number.

-se
--secure-erase
      Runs a secure erase of an array.

-thi
--tier-hot-info
      Tier hot information.

-res <GB>
--resolution <GB>
      Tier resolution in GB.

-lang <0-35>
--language <0-35>
      Language of driver event texts.

-x <1-100>
--xtend <1-100>
      Blinks the selected array's disks or single disks with an extended
      action; words after the value are ignored.

SYNTAX and EXAMPLES

QUERY
      zradm -M -q -a <list> -d <list> -ct <list> [-v]
      zradm -M -q -a 1 2 -d *
      zradm -M -qa -v

ADD SPARE
      zradm -M -as -a <array> -d <list>
      zradm -M -as -a 1 -d 5

REMOVE SPARE
      zradm -M -rs -a <array> -d <disk>
      zradm -M -rs -a 1 -d 5

REMOVE ALL SPARES
      zradm -M -ras -a <array>
      zradm -M -ras -a 1

ADD GLOBAL SPARE
      zradm -M -ags -d <disk>
      zradm -M -ags -d 6

REMOVE GLOBAL SPARE
      zradm -M -rgs -d <disk>
      zradm -M -rgs -d 6

BLINK
      zradm -M -b -a <array> | -d <list>
      zradm -M -b -d 3
      zradm -M -x 5 -d 3

CACHE SETTINGS FOR ARRAYS
      zradm -M -ca <r,rw,w,nc> -a <list>
      zradm -M -ca rw -a 1

CACHE SETTINGS FOR DISKS
      zradm -M -cd <r,rw,w,nc> -d <list>
      zradm -M -cd nc -d 2 3

CHECK START
      zradm -M -cs -a <array>
      zradm -M -cs -a 1

CHECK END
      zradm -M -ce -a <array>

CHECK BITMAP START
      zradm -M -cbs -a <array>

CHECK BITMAP END
      zradm -M -cbe -a <array>

TASK PRIORITY
      zradm -M -p <1-10> -a <array>
      zradm -M -p 10 -a 1

TASK CONTROL
      zradm -M -t <pause,resume,remove> -a <array>
      zradm -M -t pause -a 1

UNLINK
      zradm -M -ul -a <array>

INITIALIZE DISK
      zradm -M -id -d <disk>

CLEAR METADATA
      zradm -M -cm -d <disk>

PREPARE TO REMOVE
      zradm -M -ptr -a <list>

RECOVER ARRAY
      zradm -M -rcv -a <array>

RESCAN
      zradm -M -rsc

HIDE AND UNHIDE
      zradm -M -h -a <array>
      zradm -M -uh -a <array>

NAME
      zradm -M -n <name> -a <array>
      zradm -M -n Backup -a 1

BACKGROUND ARRAY SCAN
      zradm -M -sa <on,off> -a <array>

SMART POLLING
      zradm -M -sp <on,off> -d <list>

SMART DATA
      zradm -M -sg -d <list> [-l <0-5|*>] [-at]
      zradm -M -sg -o

SECURE ERASE
      zradm -M -se -a <array>

STATISTICS
      zradm -M -gs

BUZZER
      zradm -M -bon
      zradm -M -boff

FLASH
      zradm -M -f <file> [-ct <controller>] [-fn <1-15>] [-ff]
      zradm -M -fr [file] [-ct <controller>]

WWID
      zradm -M -ww <0xWWID> -ct <controller>

EVENT
      zradm -M -ev <number> [-lang <0-35>]
)TXT";

// Create page: each RAID level is its own option, and the disk list takes up to 64 numbers. The
// size comes from -s, -ps or -ms. The limits printed here, such as 64 disks, 4 spares and 31 name
// characters, also appear in ZRADM_MAX_CREATE_DISKS and in CreateRequest's field comments and Name
// size, so a change to one needs the other. On this page -ms means max size and -sp means spare
// disk.
const char kCreateHelp[] = R"TXT(zradm -C -?

CREATE AN ARRAY

Long form:  zradm --create <level> --disk <list|*> [options]
Short form: zradm -C <level> -d <list|*> [options]

OPTIONS

-l
--linear
      Single disk or concatenation of disks.

-v
--volume
      Single disk or concatenation of up to 8 disks.

-ra
--raidable
      Single disk, RAIDAble; uses the largest size available.

-r0
--raid0
      Stripe of 2 to 8 disks.

-r1
--raid1
      Mirror of 2 disks.

-r1n
--raid1n
      Mirror of 3 to 8 disks.

-r10
--raid10
      Stripe set of mirror sets, an even number of 4 to 8 disks.

-r10n
--raid10n
      Stripe set of n-way mirror sets, at least 6 disks, see --sub-member.

-r5
--raid5
      Stripe set with parity, 3 to 8 disks.

-r50
--raid50
      Stripe set of RAID5 sets, at least 6 disks, see --sub-member.

-r6
--raid6
      Stripe set with dual parity, 4 to 8 disks.

-r60
--raid60
      Stripe set of RAID6 sets, at least 8 disks, see --sub-member.

-sub <n>
--sub-member <n>
      Disks per sub-member (span) for RAID10n, RAID50 and RAID60.

-d <list|*>
--disk <list|*>
      Disks of the array, up to 64; "*" selects all disks.

-sp <list>
--spare-disk <list>
      Up to 4 dedicated spare disks; redundant levels only.

-s <MB>
--size <MB>
      Size in megabytes, at least 100; the largest size when not given.

-ps <1-100>
--percent-size <1-100>
      Size in percent of the largest size.

-ms
--max-size
      Prints the largest possible size and creates nothing.

-ns
--no-sync
      No background synchronisation; redundant levels only.

-led
--leave-existing-data
      Leaves the data on the disks untouched.

-z
--zero
      Fast zero instead of a scrub.

-sa
--scan-array
      Background array scan when idle.

-ca <r,rw,w,nc>
--cache <r,rw,w,nc>
      Cache setting, read and write-back (rw) by default.

-n <name>
--name <name>
      Array name, at most 31 characters.

-p <1-10>
--priority <1-10>
      Priority of the initialisation task, 10 is the highest.

-pid <0xID>
--preferred-id <0xID>
      64-bit array id, at least 8 bits set.

-cts <0,64,128,256>
--cachetagsize <0,64,128,256>
      Cache tag chunk size.

EXAMPLES

      zradm -C -r1 -d 1 2
      zradm -C --raid5 --disk 0 1 2 3 --size 100000 --name Storage
      zradm -C -r50 -sub 3 -d 0 1 2 3 4 5 -sp 6
      zradm -C -r0 -d 8 9 -ps 50
      zradm -C -r1 -d 1 2 -ms
)TXT";

// Create-copy page: the source array comes first with -a, followed by the level and the disks of
// the new array. It offers -ul but none of -ps, -ns, -led, -z or -cts from the create page.
// Without -s, the new array takes the source's size rather than the largest one.
const char kCreateCopyHelp[] = R"TXT(zradm -CC -?

CREATE AN ARRAY AND COPY AN ARRAY ONTO IT

Long form:  zradm --create-copy --array <n> <level> --disk <list|*> [options]
Short form: zradm -CC -a <n> <level> -d <list|*> [options]

OPTIONS

-a <1-12>
--array <1-12>
      Source array.

-l
--linear
      Single disk or concatenation of disks.

-v
--volume
      Single disk or concatenation of disks.

-ra
--raidable
      Single disk, RAIDAble.

-r0
--raid0
      Stripe of 2 to 8 disks.

-r1
--raid1
      Mirror of 2 disks.

-r1n
--raid1n
      Mirror of 3 to 8 disks.

-r10
--raid10
      Stripe set of mirror sets, an even number of 4 to 8 disks.

-r10n
--raid10n
      Stripe set of n-way mirror sets, see --sub-member.

-r5
--raid5
      Stripe set with parity, 3 to 8 disks.

-r50
--raid50
      Stripe set of RAID5 sets, at least 6 disks, see --sub-member.

-r6
--raid6
      Stripe set with dual parity, 4 to 8 disks.

-r60
--raid60
      Stripe set of RAID6 sets, at least 8 disks, see --sub-member.

-sub <n>
--sub-member <n>
      Disks per sub-member (span) for RAID10n, RAID50 and RAID60.

-d <list|*>
--disk <list|*>
      Disks of the new array.

-sp <list>
--spare-disk <list>
      Up to 4 dedicated spare disks.

-s <MB>
--size <MB>
      Size in megabytes; the source's size when not given.

-ms
--max-size
      Prints the largest possible size and creates nothing.

-ca <r,rw,w,nc>
--cache <r,rw,w,nc>
      Cache setting of the new array.

-n <name>
--name <name>
      Name of the new array.

-p <1-10>
--priority <1-10>
      Priority of the copy task, 10 is the highest.

-pid <0xID>
--preferred-id <0xID>
      64-bit id of the new array.

-ul
--unlink
      Unlinks the new array from its source when the copy completes.

-sa
--scan-array
      Background array scan when idle.

EXAMPLES

      zradm -CC -a 1 -r1 -d 6 7
      zradm -CC --array 2 --raid5 --disk 4 5 6 7 --unlink
)TXT";

// Delete page: -na describes a run without the first question in user_agrees. The third-party
// question there is asked either way, as the page states.
const char kDeleteHelp[] = R"TXT(zradm -D -?

DELETE ARRAYS

Long form:  zradm --delete --array <list|*> [--no-ask]
Short form: zradm -D -a <list|*> [-na]

OPTIONS

-a <list|*>
--array <list|*>
      Arrays to delete; "*" selects all arrays.

-na
--no-ask
      Deletes without asking; third-party arrays are still asked about.

EXAMPLES

      zradm -D -a 2
      zradm -D --array 1 2 --no-ask
)TXT";

// Transform page: -s, -ss and -ms choose the destination size, and -ms only prints it. For RAID50
// and RAID60 the page warns that disks past the last whole sub-member stay unused. For example,
// with -sub 3 and 8 disks, two whole sub-members take 6 disks and the last 2 are left out.
const char kTransformHelp[] = R"TXT(zradm -T -?

TRANSFORM AN ARRAY

Long form:  zradm --transform --array <n> <level> --disk <list|*> [options]
Short form: zradm -T -a <n> <level> -d <list|*> [options]

OPTIONS

-a <1-12>
--array <1-12>
      Source array.

-d <list|*>
--disk <list|*>
      Disks of the transformed array, up to 64.

-l
--linear
      Single disk or concatenation of disks.

-v
--volume
      Single disk or concatenation of disks.

-ra
--raidable
      Single disk, RAIDAble.

-r0
--raid0
      Stripe of 2 to 8 disks.

-r1
--raid1
      Mirror of 2 disks.

-r1n
--raid1n
      Mirror of 3 or more disks.

-r10
--raid10
      Stripe set of mirror sets, an even number of 4 to 8 disks.

-r10n
--raid10n
      Stripe set of n-way mirror sets, at least 6 disks, see --sub-member.

-r5
--raid5
      Stripe set with parity, 3 to 8 disks.

-r50
--raid50
      Stripe set of RAID5 sets, at least 6 disks, see --sub-member;
      disks past the last whole sub-member are not used.

-r6
--raid6
      Stripe set with dual parity, 4 to 8 disks.

-r60
--raid60
      Stripe set of RAID6 sets, at least 8 disks, see --sub-member;
      disks past the last whole sub-member are not used.

-sub <n>
--sub-member <n>
      Disks per sub-member (span) for RAID10n, RAID50 and RAID60.

-s <MB>
--size <MB>
      Destination size in megabytes.

-ss
--same-size
      Destination size equal to the source size.

-ms
--max-size
      Prints the largest destination size and transforms nothing.

-p <1-10>
--priority <1-10>
      Priority of the transformation task, 10 is the highest.

EXAMPLES

      zradm -T -a 1 -r5 -d 0 1 2 3 4
      zradm -T --array 2 --raid1 --disk 8 9 --same-size
      zradm -T -a 1 -r5 -d 0 1 2 3 -ms
)TXT";

// Split page: the two forms differ only in -def versus -d with a disk list, and -nh applies to
// both.
const char kSplitHelp[] = R"TXT(zradm -S -?

SPLIT A MIRROR ARRAY

Default split:
Long form:  zradm --split --array <n> --default [--no-hide]
Short form: zradm -S -a <n> -def [-nh]

Advanced split:
Long form:  zradm --split --array <n> --disk <list> [--no-hide]
Short form: zradm -S -a <n> -d <list> [-nh]

OPTIONS

-a <1-12>
--array <1-12>
      RAID1, RAID1n, RAID10 or RAID10n array to split.

-d <list>
--disk <list>
      Disks to split off, an equal number from each mirror.

-nh
--no-hide
      Does not hide the split-off array.

-def
--default
      Splits with the default settings.

EXAMPLES

      zradm -S -a 1 -def
      zradm -S -a 1 -def -nh
      zradm -S -a 2 -d 3 5
)TXT";

// Follow page: its defaults and ranges match FollowRequest and kFollowRules. These are a delay of
// 1 to 999 seconds with 10 by default, a starting sequence of 0 and language indexes 0 to 35, so a
// change there needs this page changed too. Here -d is the delay, -s is --scan, -ms is the mail
// server and -l is the language, unlike on the other pages.
const char kFollowHelp[] = R"TXT(zradm -F -?

FOLLOW THE DRIVER'S EVENT LOG

Long form:  zradm --follow [--delay <s>] [--sequence <n>] [--language <n>]
            [--program <name>] [--mail-address <a> --mail-server <s>
            --from-user <u>] [--syslog] [--scan] [--test-mail]
Short form: zradm -F [-d <s>] [-sn <n>] [-l <n>] [-p <name>]
            [-ma <a> -ms <s> -fu <u>] [-sl] [-s] [-tm]

Events are printed on the console unless a program or mail is set up;
critical and fatal events start the program and are mailed.

OPTIONS

-ma <address>
--mail-address <address>
      Mail address to send critical and fatal events to.

-ms <server>
--mail-server <server>
      Mail server (SMTP, port 25).

-fu <user>
--from-user <user>
      Sender of the mails.

-sl
--syslog
      Copies critical and fatal events to the system event log.

-p <program>
--program <program>
      Program started for each critical or fatal event.

-d <1-999>
--delay <1-999>
      Seconds between two polls, 10 by default.

-sn <n>
--sequence <n>
      Starting event sequence number, 0 by default.

-s
--scan
      Reads MAILADDR, MAILSERVER, PROGRAM and FROMUSER from zradm.cfg in
      the current directory.

-tm
--test-mail
      Sends a test mail and stops.

-l <0-35>
--language <0-35>
      Language of the event texts:
       0 English                 18 Estonian
       1 Chinese (Simplified)    19 Finnish
       2 Chinese (Traditional)   20 Greek
       3 Dutch                   21 Hebrew
       4 French                  22 Chinese HK
       5 German                  23 Hungarian
       6 Brazilian               24 Latvian
       7 Italian                 25 Lithuanian
       8 Japanese                26 Norwegian
       9 Korean                  27 Polish
      10 Russian                 28 Portuguese
      11 Spanish (Modern)        29 Romanian
      12 Swedish                 30 Serbian
      13 Arabic                  31 Slovak
      14 Bulgarian               32 Slovenian
      15 Croatian                33 Thai
      16 Czech                   34 Turkish
      17 Danish                  35 Ukranian

Run only one follow instance at a time: each instance would capture only
some of the events.

EXAMPLES

      zradm -F
      zradm -F -d 30 -l 5
      zradm -F -ma admin@example.com -ms mail.example.com -fu raid@example.com
      zradm -F -s -tm
)TXT";

void print_help_page(const char* page)
{
    // The page is passed as an argument, not as the format, so it prints as written.
    cli_print("%s", page);
}

// Makes two passes over the rows: the first measures the widths, the second prints.
void print_option_table(const OptionTable& table)
{
    // a and b end as the lengths of the longest short form and the longest long form. For rows
    // "-d" "--disk" and "-ms" "--max-size", a is 3 and b is 10.
    size_t a = 0;
    size_t b = 0;
    for (size_t i = 0; i < table.Count; ++i) {
        const size_t s = std::strlen(table.Rows[i].ShortForm);
        const size_t l = std::strlen(table.Rows[i].LongForm);
        a = s > a ? s : a;
        b = l > b ? l : b;
    }
    char row_format[64];
    // With a = 3 and b = 10 the format becomes "%-3s %-10s - %s\n". Each doubled percent sign
    // survives as a single one, so every row pads its two forms to those widths before the help
    // text.
    std::snprintf(row_format, sizeof row_format, "%%-%ds %%-%ds - %%s\n", static_cast<int>(a),
                  static_cast<int>(b));
    char indentation[32];
    // Gives a + b + 3 blanks, which is 16 for a = 3 and b = 10. The cap keeps the blanks and the
    // terminator inside the 32-byte buffer.
    size_t blanks = a + b + 3;
    if (blanks > 31)
        blanks = 31;
    std::memset(indentation, ' ', blanks);
    indentation[blanks] = '\0';

    // An empty table prints nothing, and its widths stay 0.
    for (size_t i = 0; i < table.Count; ++i) {
        const OptionEntry& entry = table.Rows[i];
        // snprintf cuts a row longer than 511 characters and still terminates it.
        char row[512];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        // The help text is copied into row unchanged, so any "%s" it holds is still there for the
        // cli_print call.
        std::snprintf(row, sizeof row, row_format, entry.ShortForm, entry.LongForm, entry.Help);
        // The formatted row is itself a format: its "%s" takes the indentation.
        cli_print(row, indentation);
#pragma GCC diagnostic pop
    }
}
