// Writes a report as zdv does, for the tests that run it as another user or in a
// mount namespace of its own: `report_file_writer PATH BYTES` writes BYTES bytes
// and says why it could not; `report_file_writer PATH hold` opens the report,
// says "open" and waits to be killed.
#include "update/ReportFile.h"

#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    try {
        update::ReportFile report(argv[1]);
        if (std::string(argv[2]) == "hold") {
            std::puts("open");
            std::fflush(stdout);
            ::pause();
        }
        report.write(std::string(std::stoul(argv[2]), 'x'));
    } catch (const update::ReportFileError& failure) {
        std::puts(failure.what());
        return 1;
    }
    return 0;
}
