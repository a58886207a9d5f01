#include "ble_main.h"

#include "ble_adapter.h"
#include "common/command_line.h"
#include "common/file_names.h"
#include "link/virtual_port_registry.h"
#include "pty_master.h"

#include <CLI/CLI.hpp>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <unistd.h>

namespace quillark::sim {

namespace {

constexpr quint16 TORNSEL_VID = 0x2FE3;
constexpr quint16 TORNSEL_PID = 0x4D79;
// Interface 3 of the composite Tornsel device carries the BLE adapter's serial port.
const QString BLE_LOCATION = QStringLiteral("virtual-tornsel:1.3");

// Carries a stop signal into the event loop. ble_main() restores the default signal actions before
// closing the ends, so the handler does not write to a closed descriptor.
int g_signalPipe[2] = { -1, -1 };

// Does no more than a write(), which is allowed in a signal handler where Qt calls and allocation
// are not. The pipe is non-blocking, so a full one cannot hang the handler; a byte already waiting
// is enough to stop the loop.
extern "C" void on_stop_signal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &byte, 1);
}

void print_line(const QString& line)
{
    std::fputs(line.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    // Flushed per line because standard output is fully buffered when it goes to a pipe, and a
    // program reading the port's path would be left waiting.
    std::fflush(stdout);
}

} // namespace

int ble_main(int argc, char** argv)
{
    CLI::App cli { "Virtual Tornsel BLE adapter: takes a firmware image over pelcap on a "
                   "pseudo-terminal and stores it",
        "quillark-sim ble" };
    std::string output_dir = ".";
    unsigned max_payload = 4096;
    int ack_timeout_ms = 500;
    int final_delay_ms = 0;
    double drop_rate = 0.0;
    double corrupt_rate = 0.0;
    unsigned seed = 1;
    std::vector<int> corrupt_frames;
    bool refuse = false;
    int baud = 0;
    bool pace_input = false;
    std::string registry_dir;
    cli.add_option("-o,--output-dir", output_dir, "Directory the received image is stored in")
        ->capture_default_str();
    cli.add_option("--max-payload", max_payload, "Largest payload the adapter reassembles")
        ->check(CLI::Range(1u, 16u * 1024 * 1024))
        ->capture_default_str();
    cli.add_option("--ack-timeout-ms", ack_timeout_ms, "Wait for an ACK before resending")
        ->check(CLI::Range(1, 60000))
        ->capture_default_str();
    cli.add_option("--final-delay-ms", final_delay_ms, "Delay of the closing answer")
        ->check(CLI::Range(0, 3600000))
        ->capture_default_str();
    cli.add_option("--drop-rate", drop_rate, "Share of frames lost in each direction (0 to 1)")
        ->check(CLI::Range(0.0, 1.0));
    cli.add_option("--corrupt-rate", corrupt_rate, "Share of received frames damaged (0 to 1)")
        ->check(CLI::Range(0.0, 1.0));
    cli.add_option("--seed", seed, "Seed of the drop and damage choices")->capture_default_str();
    cli.add_option("--corrupt-rx-frame", corrupt_frames,
           "Damage the received frame with this 1-based number (repeatable)")
        ->check(CLI::PositiveNumber);
    cli.add_flag("--refuse-command", refuse, "Answer the update command with an error report");
    cli.add_option("--baud", baud,
           "Pace the adapter's output at this baud rate, 10 bit times per byte (0: as fast as possible)")
        ->check(CLI::Range(0, 100000000))
        ->capture_default_str();
    cli.add_flag("--pace-input", pace_input,
           "Pace received bytes at --baud too: each chunk reaches the adapter when its last byte "
           "would have arrived")
        ->needs(cli.get_option("--baud"));
    cli.add_option("--registry-dir", registry_dir,
        "Virtual port registry (default: $QUILLARK_VIRTUAL_PORTS_DIR or the "
        "per-user runtime directory)");
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0)
            return cli.exit(e);
        return usage_error(cli, e);
    }

    std::optional<QCoreApplication> own_app;
    if (!QCoreApplication::instance()) {
        static int fake_argc = 1;
        static char name[] = "quillark-sim";
        static char* fake_argv[] = { name, nullptr };
        own_app.emplace(fake_argc, fake_argv);
    }

    BleAdapterOptions options;
    options.max_payload = max_payload;
    options.output_dir = QDir(file_name_from_bytes(QByteArray::fromStdString(output_dir))).absolutePath();
    options.ack_timeout = std::chrono::milliseconds(ack_timeout_ms);
    options.final_delay = std::chrono::milliseconds(final_delay_ms);
    options.drop_rate = drop_rate;
    options.corrupt_rate = corrupt_rate;
    options.seed = seed;
    for (int n : corrupt_frames)
        options.corrupt_rx_frames.insert(n);
    options.refuse_command = refuse;

    std::unique_ptr<PtyMaster> pty;
    try {
        pty = std::make_unique<PtyMaster>();
        pty->set_pacing(baud, pace_input);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quillark-sim ble: %s\n", e.what());
        return 1;
    }

    const VirtualPortRegistry registry(registry_dir.empty()
            ? VirtualPortRegistry::default_dir()
            : QFile::decodeName(QByteArray::fromStdString(registry_dir)));
    PortInfo port;
    port.device = pty->slave_path();
    port.vid = TORNSEL_VID;
    port.pid = TORNSEL_PID;
    port.location = BLE_LOCATION;

    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("quillark-sim ble: pipe");
        return 1;
    }
    struct sigaction action { };
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);

    try {
        registry.register_port(port, QStringLiteral("ble"));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quillark-sim ble: %s\n", e.what());
        return 1;
    }

    BleAdapter adapter(options, [&pty](const QByteArray& bytes) { pty->write(bytes); });
    QObject::connect(pty.get(), &PtyMaster::bytesReceived, &adapter, &BleAdapter::feed);
    QObject::connect(&adapter, &BleAdapter::event, &adapter, &print_line);

    QSocketNotifier stop(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(
        &stop, &QSocketNotifier::activated, QCoreApplication::instance(), &QCoreApplication::quit);

    print_line(pty->slave_path());
    QCoreApplication::exec();

    registry.unregister_port(port.device);
    if (pty->baud() > 0) {
        // How well the line kept time, for benchmarks that compare against the wire limit.
        const auto report = [&pty](const char* direction, qsizetype bytes, const Lateness& late) {
            const auto ms = [](std::chrono::nanoseconds d) { return double(d.count()) / 1e6; };
            std::fprintf(stderr,
                "quillark-sim ble: %s %lld bytes at %d baud, latest byte %.3f ms late, %.3f ms late in "
                "all\n",
                direction, static_cast<long long>(bytes), pty->baud(), ms(late.max), ms(late.total));
        };
        report("sent", pty->paced_output().bytes_total(), pty->paced_output().lateness());
        if (pty->pace_input())
            report("received", pty->paced_input().bytes_total(), pty->paced_input().lateness());
    }
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
    return 0;
}

} // namespace quillark::sim
