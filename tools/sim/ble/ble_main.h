#pragma once

namespace quillark::sim {

// `quillark-sim ble [options]`: argv[0] is the word "ble". Prints the pseudo-terminal's path
// as the first line of standard output and runs until SIGINT or SIGTERM.
int ble_main(int argc, char** argv);

} // namespace quillark::sim
