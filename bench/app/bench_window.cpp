// The desktop program's own speed, in three figures, one per run:
//   bench_window startup      start-up to the first painted window (offscreen)
//   bench_window program      longest gap between two 1 ms timer ticks on the GUI thread while
//                             a 1 MiB image is programmed into the virtual module
//   bench_window idle [SEC]   CPU time of the whole process while connected and idle
//   bench_window disconnect   from the Disconnect click during programming to DISCONNECTED,
//                             and the longest gap between two 1 ms GUI ticks meanwhile
// Each prints one line of figures.
#include "app/app_setup.h"
#include "app/main_window.h"
#include "event_loop.h"
#include "gap_meter.h"
#include "link/port_enumerator.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <sys/resource.h>

using namespace quillark;

namespace {

// Each run measures one figure, picked by the first argument. Startup mode builds only the
// application and a window, and times both against the clock below. The other modes start a
// virtual module as a child process, build a window that sees just that module's private port
// directory, connect through the window's own controls, and then run their measurement. Waits pump
// the GUI event loop from the main thread with a time limit, and a wait that runs out ends the
// process with code 1 and a message on stderr.
QElapsedTimer g_sinceStart;

// Event filter that keeps the time of the first paint alone. It passes each event on to the base
// class, so the watched window still paints normally.
class FirstPaint : public QObject {
public:
    // Stays -1 until a paint arrives; startup mode waits for it to reach 0 or more.
    qint64 at_ms = -1;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && at_ms < 0)
            at_ms = g_sinceStart.elapsed();
        return QObject::eventFilter(o, e);
    }
};

// Owns the child process and its temporary directory. The destructor body ends the process before
// the members go, so the directory is removed only after the wait for the child's exit.
struct Devices {
    QTemporaryDir dir;
    QProcess sim;
    QString port;

    QString ports() const { return dir.filePath(QStringLiteral("ports")); }

    // The module's first output line is taken as its port name. False means no output came within
    // 20 s, or that line was blank.
    bool start()
    {
        QDir().mkpath(ports());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUILLARK_VIRTUAL_PORTS_DIR"), ports());
        sim.setProcessEnvironment(env);
        sim.start(QStringLiteral(QUILLARK_SIM_PATH),
            { "module", "--out-dir", dir.path(), "--c-interval-ms", "100" });
        if (!sim.waitForReadyRead(20000))
            return false;
        port = QString::fromLocal8Bit(sim.readLine()).trimmed();
        return !port.isEmpty();
    }

    ~Devices()
    {
        sim.terminate();
        sim.waitForFinished(5000);
    }
};

// Scanning and the serial link share one enumerator over the module's own directory, so the port
// the scan lists is one the link can find too.
MainWindowOptions options_for(const Devices& d)
{
    MainWindowOptions o;
    const auto e = std::make_shared<VirtualPortEnumerator>(d.ports());
    o.scan.enumerator = e;
    o.serial.link.enumerator = e;
    o.serial.link.d2xx_library = QStringLiteral("/nonexistent/libftd2xx.so");
    return o;
}

// The port list fills while the event loop runs, so the entry is awaited before it is selected.
// The match is by prefix, which accepts an entry with more text after the port name.
bool connect_to(MainWindow& w, const QString& port)
{
    auto* combo = w.findChild<QComboBox*>(QStringLiteral("comboBoxSerialDevice"));
    if (!wait_for([&] { return combo->findText(port, Qt::MatchStartsWith) >= 0; }, 20000))
        return false;
    combo->setCurrentIndex(combo->findText(port, Qt::MatchStartsWith));
    w.findChild<QPushButton*>(QStringLiteral("btnConnect"))->click();
    return wait_for([&] { return w.ui_state() == UiState::CONNECTED; }, 30000);
}

int fail(const char* what)
{
    std::fprintf(stderr, "bench_window: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Started before anything else, so the startup figures include building QApplication.
    g_sinceStart.start();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("startup");
    QTemporaryDir settings;
    // Must come before any QSettings object is created, since the path does not affect existing
    // ones.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());

    if (mode == QLatin1String("startup")) {
        // The program's own steps, as main() takes them.
        QApplication app(argc, argv);
        register_resources();
        Theme theme(app);
        set_application_icon(app);
        FirstPaint paint;
        MainWindow window;
        // Installed before show(), so the first paint cannot slip past the filter.
        window.installEventFilter(&paint);
        const qint64 constructed = g_sinceStart.elapsed();
        window.show();
        if (!wait_for([&] { return paint.at_ms >= 0; }, 10000))
            return fail("the window never painted");
        std::printf("startup: window constructed %lld ms, first paint %lld ms after process start\n",
            static_cast<long long>(constructed), static_cast<long long>(paint.at_ms));
        return 0;
    }

    QApplication app(argc, argv);
    register_resources();
    Devices devices;
    if (!devices.start())
        return fail("virtual module did not start");
    // Declared after the devices, so the window is destroyed first, while the module is still
    // running.
    MainWindow window(nullptr, options_for(devices));
    window.show();
    if (!connect_to(window, devices.port))
        return fail("could not connect to the virtual module");

    if (mode == QLatin1String("program")) {
        QByteArray image(1024 * 1024, Qt::Uninitialized);
        // The shift adds one every 512 bytes, so neighbouring blocks differ: byte 0 is 0, byte 1
        // is 131, and byte 512 is 1 because 512 * 131 is a multiple of 256.
        for (int i = 0; i < image.size(); ++i)
            image[i] = char((i * 131 + (i >> 9)) & 0xFF);
        QFile f(devices.dir.filePath(QStringLiteral("image.bin")));
        if (!f.open(QIODevice::WriteOnly) || f.write(image) != image.size())
            return fail("cannot write the image");
        f.close();

        bool complete = false;
        // Connected before the update is queued, so its completion cannot be missed. With the
        // window as context, the lambda runs on the GUI thread, which is also where the flag is
        // read.
        QObject::connect(
            window.serialWorker(), &SerialWorker::update_complete, &window, [&] { complete = true; });
        GapMeter gaps;
        gaps.start();
        window.set_ui_state(UiState::PROGRAMMING);
        window.serialWorker()->set_pending_update(std::nullopt, std::nullopt, f.fileName());
        if (!wait_for([&] { return complete; }, 600000))
            return fail("programming did not complete");
        gaps.stop();
        std::printf("program: 1 MiB in %.1f s, longest GUI gap %.1f ms\n", double(gaps.elapsed_ns()) / 1e9,
            double(gaps.longest_ns()) / 1e6);
        return 0;
    }

    if (mode == QLatin1String("disconnect")) {
        // Far larger than the 256 KiB awaited below, so about 47/48 of the image is still unsent
        // when the click comes.
        QByteArray image(12 * 1024 * 1024, char(0x5A));
        QFile f(devices.dir.filePath(QStringLiteral("image.bin")));
        if (!f.open(QIODevice::WriteOnly) || f.write(image) != image.size())
            return fail("cannot write the image");
        f.close();
        qint64 sent = 0;
        QObject::connect(
            window.serialWorker(), &SerialWorker::update_progress, &window, [&](qint64 n) { sent = n; });
        window.set_ui_state(UiState::PROGRAMMING);
        window.serialWorker()->set_pending_update(std::nullopt, std::nullopt, f.fileName());
        if (!wait_for([&] { return sent >= 256 * 1024; }, 60000))
            return fail("programming did not start");

        GapMeter gaps;
        gaps.start();
        // click() runs its handlers before it returns, and no timer tick can fire meanwhile. The
        // meter's first tick only sets its reference point, so time blocked here is missing from
        // its longest gap and is taken separately.
        window.findChild<QPushButton*>(QStringLiteral("btnConnect"))->click();
        const qint64 click_ns = gaps.elapsed_ns();
        if (!wait_for([&] { return window.ui_state() == UiState::DISCONNECTED; }, 30000))
            return fail("the window did not reach DISCONNECTED");
        const qint64 done_ns = gaps.elapsed_ns();
        gaps.stop();
        // The click itself counts as a gap too: it must not wait for the worker.
        const qint64 longest = std::max(gaps.longest_ns(), click_ns);
        std::printf("disconnect: %.1f ms from the click to DISCONNECTED (click returned after %.1f ms), "
                    "longest GUI gap %.1f ms, %lld KiB programmed before\n",
            double(done_ns) / 1e6, double(click_ns) / 1e6, double(longest) / 1e6,
            static_cast<long long>(sent / 1024));
        return 0;
    }

    if (mode == QLatin1String("idle")) {
        const int seconds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 20;
        const double cpu0 = cpu_seconds();
        QElapsedTimer wall;
        wall.start();
        QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
        // exec() sleeps between events, whereas wait_for() would keep polling and add its own CPU
        // time to the figure.
        app.exec();
        const double cpu = cpu_seconds() - cpu0;
        // The share uses the measured wall time rather than the requested seconds: 0.5 s of CPU
        // over 20 s gives 2.5 %.
        std::printf("idle: %d s connected, CPU %.3f s = %.2f %% of a core\n", seconds, cpu,
            100.0 * cpu / (double(wall.elapsed()) / 1000.0));
        return 0;
    }
    // An unknown mode gets here only after the module has started and the window has connected.
    return fail("modes: startup, program, idle [SECONDS], disconnect");
}
