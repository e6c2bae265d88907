/*
 * Resolves the /proc/self/exe link on every call; read_symlink throws if the link cannot be read.
 */
#include "firmware/ProgramDirectory.h"

#include <filesystem>

namespace firmware
{

std::string programDirectory()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

std::string programFile(const std::string& name)
{
    return programDirectory() + "/" + name;
}

} // namespace firmware
