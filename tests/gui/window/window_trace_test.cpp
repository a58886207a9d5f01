// "Trace serial traffic" on the Activity tab: the setting is kept in the settings store, and a
// connection made while it is on writes a trace file that the activity log names.
#include "trace_lines.h"
#include "window_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRegularExpression>

using namespace quillark;
using namespace quillark::testing;

namespace {

class WindowTrace : public WindowTest {
protected:
    MainWindow& make_tracing_window()
    {
        MainWindowOptions o = options();
        o.trace_dir = path("traces");
        m_window = std::make_unique<MainWindow>(nullptr, o);
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_window->usbDetectorWorker() == nullptr; }, 10000));
        return *m_window;
    }

    void choose(const QString& port)
    {
        auto* combo = w<QComboBox>("comboBoxSerialDevice");
        w<QPushButton>("btnSerialPortsRefresh")->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return combo->findText(port, Qt::MatchStartsWith) >= 0; }, 10000));
        combo->setCurrentIndex(combo->findText(port, Qt::MatchStartsWith));
    }

    bool reaches(UiState s)
    {
        return QTest::qWaitFor([&] { return m_window->ui_state() == s; }, 20000);
    }

    // The trace files the activity log has named, in order.
    QStringList named_traces() const
    {
        QStringList out;
        static const QRegularExpression re(QStringLiteral("Tracing serial traffic to (\\S+)\\n"));
        for (auto it = re.globalMatch(activity()); it.hasNext();)
            out << it.next().captured(1);
        return out;
    }
};

} // namespace

TEST_F(WindowTrace, CheckedBoxTracesEachConnectionAndIsRemembered)
{
    ChildProcess sim;
    const QString pty = start_sim(sim, { "module" });
    make_tracing_window();
    auto* box = w<QCheckBox>("checkBoxTraceSerial");
    EXPECT_FALSE(box->isChecked()); // off unless asked for
    EXPECT_EQ(box->text(), "Trace serial traffic");
    EXPECT_FALSE(box->accessibleName().isEmpty());

    // Off: a connection writes no trace.
    choose(pty);
    w<QPushButton>("btnConnect")->click();
    ASSERT_TRUE(reaches(UiState::CONNECTED)) << activity().toStdString();
    w<QPushButton>("btnConnect")->click();
    ASSERT_TRUE(reaches(UiState::DISCONNECTED));
    EXPECT_TRUE(named_traces().isEmpty());
    EXPECT_FALSE(QDir(path("traces")).exists());

    box->click();
    EXPECT_TRUE(QSettings("Tarvexa", "Quillark").value("trace_serial_traffic").toBool());
    w<QPushButton>("btnConnect")->click();
    ASSERT_TRUE(reaches(UiState::CONNECTED)) << activity().toStdString();
    ASSERT_EQ(named_traces().size(), 1) << activity().toStdString();
    const QString file = named_traces().front();
    EXPECT_TRUE(file.startsWith(path("traces") + "/serial-")) << file.toStdString();
    w<QPushButton>("btnConnect")->click();
    ASSERT_TRUE(reaches(UiState::DISCONNECTED));
    // The worker has ended and let go of the trace: the file is whole.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            try {
                const auto events = trace_events(read_trace(file));
                return !events.empty() && events.back() == "close " + pty.toStdString();
            } catch (const std::exception&) {
                return false;
            }
        },
        10000));
    const auto records = read_trace(file);
    const auto events = trace_events(records);
    EXPECT_TRUE(events.front().starts_with("start quillark "));
    EXPECT_EQ(events[1], "open " + pty.toStdString() + " 115200");
    EXPECT_TRUE(trace_bytes(records, '>').startsWith("U"));
    EXPECT_TRUE(trace_bytes(records, '<').contains("QLRKSIM")); // the registration code

    // The choice outlives the window.
    m_window.reset();
    make_tracing_window();
    EXPECT_TRUE(w<QCheckBox>("checkBoxTraceSerial")->isChecked());
}
