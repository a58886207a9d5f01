#pragma once

namespace quillark::sim {

// `quillark-sim module ...`: argv[0] is "module". Returns the process exit status.
int module_main(int argc, char** argv);

} // namespace quillark::sim
