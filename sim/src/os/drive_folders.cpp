#include "os/drive_folders.h"

#include <filesystem>
#include <fstream>

#include "zrsim/files.h"
#include "zrsim/machine.h"

namespace zrsim::detail {

namespace {

namespace fs = std::filesystem;

fs::path drivers_folder(const std::string& dir)
{
    return fs::path(drive_folder(dir, kSystemDrive)) / kDriversFolder;
}

}  // namespace

void install_drive_folders(const std::string& dir, const Machine& machine)
{
    std::error_code ec;
    fs::remove_all(fs::path(dir) / "drives", ec);
    if (ec)
        throw Error("cannot clear " + dir + "/drives: " + ec.message());
    for (const Volume& v : machine.volumes) {
        if (v.drive_type == ZR_DRIVE_FIXED)
            fs::create_directories(drive_folder(dir, v.letter), ec);
        if (ec)
            throw Error("cannot create the folder of drive " + std::string(1, v.letter) + ": " +
                        ec.message());
    }
    if (!find_volume(machine, kSystemDrive))
        return;
    fs::create_directories(drivers_folder(dir), ec);
    if (ec)
        throw Error("cannot create " + drivers_folder(dir).string() + ": " + ec.message());
    for (const DriverFile& f : machine.driver_files)
        write_driver_file(dir, f);
}

void write_driver_file(const std::string& dir, const DriverFile& file)
{
    const fs::path path = drivers_folder(dir) / file.name;
    const fs::path temp = path.string() + ".tmp";
    const std::vector<uint8_t> image = driver_image(file);
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image.data()),
                  static_cast<std::streamsize>(image.size()));
        if (!out)
            throw Error("cannot write " + temp.string());
    }
    std::error_code ec;
    fs::rename(temp, path, ec);
    if (ec)
        throw Error("cannot replace " + path.string() + ": " + ec.message());
}

void remove_driver_file(const std::string& dir, const std::string& name)
{
    std::error_code ec;
    fs::remove(drivers_folder(dir) / name, ec);
    if (ec)
        throw Error("cannot remove " + (drivers_folder(dir) / name).string() + ": " + ec.message());
}

}  // namespace zrsim::detail
