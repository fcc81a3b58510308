/*
 * Asks the user before a set of disks goes into an array if the disks span more than one media
 * class or if any of them is a spare, dedicated or global. Each warning is a separate YES/NO
 * question built by ask. The first refusal prints the caller's refusal text and ends the check.
 */
#include "zradm/disk_warnings.h"

#include <string>

#include "zradm/cli_print.h"
#include "zradm/config_lookup.h"
#include "zradm/prompt.h"

namespace {

bool ask(const std::string& warning, const char* verb, const char* refusal)
{
    std::string question = warning + "\n\nAre you sure you want to " + verb + "?(YES,NO):  ";
    if (ask_yes_no(question.c_str()))
        return true;
    cli_print("%s", refusal);
    return false;
}

}  // namespace

bool confirm_disk_choice(const ZR_ConfigInfo& config, const std::vector<int>& disks,
                         const char* verb, const char* refusal)
{
    bool classes[3] = {false, false, false};
    for (int disk : disks)
        classes[media_class(*find_disk(config, disk))] = true;
    // Each class seen is marked once. Disks of classes 0, 0 and 2 mark two classes, so the sum is
    // 2 and the mixing question is asked.
    if (classes[0] + classes[1] + classes[2] >= 2 &&
        !ask("Warning: drive mixing detected! For best performance, it is not recommended to mix "
             "drives of "
             "substantially different performance.",
             verb, refusal))
        return false;

    bool spare_listed = false;
    for (int disk : disks) {
        const int array = dedicated_spare_of(config, disk);
        if (array >= 0) {
            // A dedicated spare is named together with its array. A global spare is only counted.
            // All spares share the one question below.
            cli_print("disk %d is a spare for array %d\n", disk, array);
            spare_listed = true;
        } else if (find_disk(config, disk)->GlobalSpare) {
            spare_listed = true;
        }
    }
    return !spare_listed || ask("Warning: You have included a spare in the array.", verb, refusal);
}
