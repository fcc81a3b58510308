#include "zradm/query.h"

#include "zradm/cli_print.h"
#include "zradm/listing_printer.h"

int handle_query(const ManageRequest& request, HostFacts& facts)
{
    if (request.Arrays.empty() && request.Controllers.empty() && request.Disks.empty()) {
        cli_print("no controllers, arrays, or disks supplied try -qa instead\n");
        return 0;
    }
    const ZR_ConfigInfo& config = *request.Config;
    print_versions(build_versions(facts));
    if (!request.Controllers.empty())
        print_controller_listing(build_controller_listing(config, request.Controllers));
    if (!request.Disks.empty())
        print_disk_listing(build_disk_listing(config, request.Disks), request.Verbose);
    if (config.SepCount > 0)
        print_sep_rows(build_sep_rows(config));
    if (request.Arrays.empty())
        return 1;
    if (request.Verbose)
        print_array_details(build_array_details(config, request.Arrays, facts));
    else
        print_array_listing(build_array_listing(config, request.Arrays, facts));
    return 1;
}

int handle_query(const ManageRequest& request)
{
    HostFacts facts;
    return handle_query(request, facts);
}
