// quillark-sim: virtual devices on pseudo-terminals, for tests, demos and users without hardware.
#include "module_main.h"

#ifdef QUILLARK_SIM_HAS_BLE
#include "ble_main.h"
#endif

#include <cstdio>
#include <cstring>

namespace {

// The caller picks the stream: requested help goes to standard output with status 0, misuse to
// standard error with status 2.
void usage(std::FILE* to)
{
    std::fprintf(to,
        "Usage: quillark-sim DEVICE [OPTIONS]\n"
        "\n"
        "Virtual devices on pseudo-terminals. Each prints its terminal's path as the first line\n"
        "of standard output and runs until SIGINT or SIGTERM.\n"
        "\n"
        "Devices:\n"
        "  module   Tarvexa module bootloader (commands, XMODEM-CRC image reception, device log)\n"
        "  ble      Tornsel BLE adapter (pelcap firmware update)\n"
        "\n"
        "Run 'quillark-sim DEVICE --help' for the options of a device.\n");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("quillark-sim: DEVICE is required\nUsage: quillark-sim DEVICE [OPTIONS]\n"
                   "Run with --help for more information.\n",
            stderr);
        return 2;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        usage(stdout);
        return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("quillark-sim %s\n", QUILLARK_VERSION);
        return 0;
    }
    if (std::strcmp(argv[1], "module") == 0)
        return quillark::sim::module_main(argc - 1, argv + 1);
    if (std::strcmp(argv[1], "ble") == 0) {
#ifdef QUILLARK_SIM_HAS_BLE
        return quillark::sim::ble_main(argc - 1, argv + 1);
#else
        std::fprintf(stderr, "quillark-sim: the virtual BLE adapter is not built into this program\n");
        return 1;
#endif
    }
    // The three lines every program gives for a wrong command line.
    std::fprintf(stderr,
        "quillark-sim: %s %s\nUsage: quillark-sim DEVICE [OPTIONS]\nRun with --help for more information.\n",
        argv[1][0] == '-' ? "unknown option" : "unknown device", argv[1]);
    return 2;
}
