// log_util: reads a Tarvexa module's device log through its bootloader into a raw file and prints
// it decoded, decodes a local log file, or purges the log on the module.
#include "common/command_line.h"
#include "common/platform/interrupts.h"
#include "devicelog/device_log.h"
#include "devicelog/log_output.h"
#include "link/port_hints.h"
#include "link/serial_port.h"
#include "log_file.h"
#include "log_util.h"

#include <CLI/CLI.hpp>
#include <QCoreApplication>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <unistd.h>

using namespace quillark;
using namespace quillark::log_util;

namespace {

struct Options {
    std::optional<std::string> infile;
    std::string outfile = "log.bin";
    std::string portname = "None";
    bool wait_flag = false;
    bool purge_flag = false;
    qint32 baud_rate = DEFAULT_BAUD_RATE;
    bool default_port_flag = false;
    bool strict_timing = false;
    std::string trace;
    std::string format = "text";
};

// Shows the default of every option, flags included ("[off]"), beside its name.
class DefaultsFormatter : public CLI::Formatter {
public:
    std::string make_option_opts(const CLI::Option* opt) const override
    {
        if (opt->get_expected_min() == 0 && opt->get_name() != "--help")
            return " [off]";
        return CLI::Formatter::make_option_opts(opt);
    }
};

// Messages carry file names as the user gave them, so they are written as bytes.
void error(const std::string& text)
{
    std::fprintf(stderr, "%s\n", text.c_str());
}

// A file name from the command line, kept as bytes.
QByteArray file_name(const std::string& argument)
{
    return QByteArray::fromStdString(argument);
}

void print_bytes(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Where the decoded log goes, and in which form.
struct LogOutput {
    LogOutputFormat format = LogOutputFormat::TEXT;
    std::FILE* stream = stdout;
};

// Prints the decoded log as it is decoded, in constant memory whatever its size. The text ends
// with a line feed; the line-oriented forms end each line themselves.
void print_decoded(const QByteArray& log, const LogOutput& out)
{
    std::FILE* stream = out.stream;
    const bool written = write_log(log, out.format, [stream](QByteArrayView text) {
        return std::fwrite(text.data(), 1, std::size_t(text.size()), stream) == std::size_t(text.size());
    });
    if (!written || (out.format == LogOutputFormat::TEXT && std::fputc('\n', stream) == EOF)
        || std::fflush(stream) != 0) {
        // The reader went away (`log_util -i LOG | head`): it has seen what it wanted.
        if (errno == EPIPE)
            throw Stopped();
        throw std::runtime_error(std::string("Failed to write the decoded log: ") + std::strerror(errno));
    }
}

// For a program reading the JSON Lines or CSV, standard output carries the decoded log alone:
// the log goes to a copy of it, and standard output itself is pointed at standard error, where
// every message of the tool ("Decoding ...", the purge question, the port's progress) then goes.
std::FILE* take_output_for_data()
{
    std::fflush(stdout);
    const int data = ::dup(STDOUT_FILENO);
    std::FILE* stream = data >= 0 ? ::fdopen(data, "w") : nullptr;
    if (!stream || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        throw std::runtime_error(std::string("Failed to set up the output: ") + std::strerror(errno));
    return stream;
}

// Asks until the answer, lower-cased, is "y" or "n". End of input ends the program.
bool ask_purge()
{
    for (;;) {
        print(QStringLiteral("Do you want to purge the log [y/n]? "), false);
        std::string answer;
        if (!std::getline(std::cin, answer)) {
            // An interrupt while the question waits is an answer too: nothing is purged.
            if (stop_requested())
                throw Stopped();
            print(QString());
            error("No answer (end of input): the log was not purged");
            throw ExitRequest { 1 };
        }
        if (!answer.empty() && answer.back() == '\r')
            answer.pop_back();
        const QString lowered = QString::fromStdString(answer).toLower();
        if (lowered == QLatin1String("y"))
            return true;
        if (lowered == QLatin1String("n"))
            return false;
    }
}

int run(const Options& o, const CLI::App& app, std::shared_ptr<SerialTrace> trace, const LogOutput& out)
{
    const qint32 baud = o.baud_rate;
    LogUtilTiming timing;
    timing.strict_timing = o.strict_timing;
    // The port is closed when the link goes, however the run ends.
    const std::unique_ptr<TarvexaModuleUpdate> link = make_link(timing, std::move(trace));
    std::optional<QString> port;
    if (app.count("--port") > 0)
        port = QFile::decodeName(file_name(o.portname));
    if (o.default_port_flag) {
        const std::vector<QString> ports = get_ports(*link);
        if (!ports.empty())
            port = ports.front();
    }
    if (!port && !o.infile && !o.purge_flag)
        port = detect_port(*link);

    std::optional<QByteArray> input;
    std::optional<QByteArray> output;
    if (o.infile) {
        input = file_name(*o.infile);
    } else {
        if (o.purge_flag && !port)
            port = detect_port(*link);
        if (!o.outfile.empty()) {
            if (!port)
                port = detect_port(*link);
            output = file_name(o.outfile);
        }
    }

    // Without a port the purge names the port by its placeholder text, and opening that fails.
    const QString port_name = port.value_or(QFile::decodeName(file_name(o.portname)));

    if (o.purge_flag) {
        capture_bootloader(*link, port_name, baud, o.wait_flag);
        if (ask_purge()) {
            print(QStringLiteral("Using serial port %1 %2").arg(port_name).arg(baud));
            try {
                // A purge the module refused is a failure, not a success ("n" is one).
                if (!purge_log(*link))
                    return 1;
            } catch (const Stopped&) {
                // A purge cut short may or may not have erased the log: not a success.
                throw ExitRequest { 128 + (stop_signal() != 0 ? stop_signal() : platform::BROKEN_PIPE) };
            }
        }
        return 0;
    }

    if (!input && port) {
        print(QStringLiteral("Using serial port %1 %2").arg(*port).arg(baud));
        capture_bootloader(*link, *port, baud, o.wait_flag);
        const QByteArray bytes = read_log(*link);
        link->close();
        print_bytes("Writing log to " + *output);
        write_log_file(*output, bytes);
        // Decoded from memory: what was written, without reading a device or FIFO back.
        print_bytes("Decoding " + *output);
        print_decoded(bytes, out);
        return 0;
    }

    print_bytes("Decoding " + *input);
    print_decoded(read_log_file(*input), out);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    install_signal_handlers();
    QCoreApplication qapp(argc, argv);

    Options o;
    CLI::App app { "Tarvexa device log decoder", invoked_name(argc, argv, "log_util") };
    auto formatter = std::make_shared<DefaultsFormatter>();
    formatter->column_width(34);
    app.formatter(formatter);
    app.add_option("-i,--ifile", o.infile, "decode local log FILE")->type_name("FILE");
    app.add_option("-o,--ofile", o.outfile, "write log to FILE")->type_name("FILE")->capture_default_str();
    app.add_option(
           "-p,--port", o.portname, "serial PORT the Tarvexa device is connected to, e.g. /dev/ttyUSB0")
        ->type_name("PORT")
        ->capture_default_str();
    app.add_flag("-w,--wait", o.wait_flag, "wait for PORT to be available")->capture_default_str();
    app.add_flag("-x,--purge", o.purge_flag, "purge the log")->capture_default_str();
    app.add_option("-b,--baudrate", o.baud_rate, "set the serial port BAUDRATE")
        ->type_name("BAUDRATE")
        ->capture_default_str();
    app.add_flag("-d,--default-port", o.default_port_flag, "use default serial port")->capture_default_str();
    app.add_option("--trace", o.trace, "record every byte read and written and the port's events in FILE")
        ->type_name("FILE");
    app.add_flag("--strict-timing", o.strict_timing,
        "read a fixed number of reply lines when capturing the bootloader instead of ending the wait "
        "once it has answered (slower; for a bootloader that needs it)");
    app.add_option("--format", o.format,
           "print the decoded log as text, as JSON Lines (one object per entry: time, key, detail) or "
           "as CSV (RFC 4180); with jsonl and csv every message goes to standard error")
        ->type_name("FORMAT")
        ->check(CLI::IsMember({ "text", "jsonl", "csv" }))
        ->capture_default_str();

    app.set_version_flag("--version", invoked_name(argc, argv, "log_util") + " " + QUILLARK_VERSION);
    if (const auto status = parse_command_line(app, argc, argv))
        return *status;
    // Reading from the module needs somewhere to put the log.
    if (!o.infile && !o.purge_flag && o.outfile.empty())
        return usage_error(app, "--ofile: an empty FILE leaves nowhere to write the log");

    std::shared_ptr<SerialTrace> trace;
    if (!o.trace.empty()) {
        try {
            trace = SerialTrace::create(QFile::decodeName(file_name(o.trace)), QStringLiteral("log_util"));
        } catch (const std::runtime_error& e) {
            error(e.what());
            return 1;
        }
    }
    try {
        LogOutput out;
        out.format = *log_output_format(o.format);
        if (out.format != LogOutputFormat::TEXT)
            out.stream = take_output_for_data();
        return run(o, app, trace, out);
    } catch (const ExitRequest& e) {
        if (e.status > 128 && trace)
            trace->event("note stopped", true);
        return e.status;
    } catch (const Stopped&) {
        // An interrupted wait, capture or dump: nothing was changed, as the tool always said.
        if (trace)
            trace->event("note stopped", true);
        return 0;
    } catch (const std::exception& e) {
        if (trace)
            trace->error(QString::fromUtf8(e.what()));
        error(e.what());
        if (const QString hint = error_hint(e); !hint.isEmpty())
            error(hint.toStdString());
        return 1;
    }
}
