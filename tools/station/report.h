#pragma once
// The line database on quillark-station's command line: the options a station run takes
// (--db, --station, --duplicates) and the two commands of their own, `report` and `import`.
#include "station/line_recorder.h"

#include <CLI/CLI.hpp>
#include <functional>
#include <memory>
#include <string>

namespace quillark::station {

struct LineOptions {
    std::string db;
    std::string station;
    std::string duplicates = "flag";
};

void add_line_options(CLI::App& app, LineOptions& o);

// Without --db: nullptr. Otherwise the recorder, or nullptr and `status` set to the exit status
// after `err` was given the reason (a URL that does not parse: 2; a refused login, a missing
// database, a spool in use: 1).
std::unique_ptr<LineRecorder> open_line(const LineOptions& o, const QString& log_path,
    const std::function<void(const QString&)>& err, int& status);

// Writes over the password of a database URL among the arguments, so the process list no longer
// shows it. Call it once the command line is parsed.
void hide_url_password(int argc, char** argv);

// `quillark-station report ...` and `quillark-station import ...`: argv[1] names the command.
// Returns -1 when argv[1] is neither, else the exit status.
int run_line_command(int argc, char** argv);

} // namespace quillark::station
