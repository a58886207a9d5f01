#pragma once
// Reading a command line the way the command-line programs share: --help prints the help and
// ends the program with 0; a usage error prints the help, then what was wrong, and ends it with 2.
#include <CLI/CLI.hpp>

#include <optional>

namespace quillark {

// Empty when the program goes on; otherwise the status to end it with.
inline std::optional<int> parse_command_line(CLI::App& app, int argc, char** argv)
{
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.failure_message(CLI::FailureMessage::help);
        app.exit(e);
        return 2;
    }
    return std::nullopt;
}

} // namespace quillark
