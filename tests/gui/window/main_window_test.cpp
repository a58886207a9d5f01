// The window without a device: the state table, the activity log, title, settings, file
// choosers, the device list, the worker's connection reports and the accessible tree.
#include "app/app_setup.h"
#include "app/screen_fit.h"
#include "app/unknown_device_text.h"
#include "window_fixture.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>

using namespace quillark;
using namespace quillark::testing;

namespace {

// An unreadable file gives an empty string instead of a failure here, so each caller has to notice
// it through its own check, as the title test does by asking for a final line end.
QString file_text(const QString& p)
{
    QFile f(p);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// Matches a date, a time, a space and at least one more character before the closing bracket, then
// a tab. The pattern is anchored at the start, so a bracketed time later in a line is not taken
// for a stamp.
const QRegularExpression STAMP(QStringLiteral("^\\[\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} [^\\]]+\\]\\t"));

// The console's lines with their time stamps removed; a line without a stamp is marked.
QStringList unstamped(const QString& console)
{
    QStringList out;
    // split() keeps empty parts, so text that ends in a line end gives one extra, empty last
    // element. It has no stamp and comes out as "NO STAMP:", which the log test uses to show that
    // no stamp is written ahead of the next message.
    for (const QString& line : console.split(QLatin1Char('\n'))) {
        const auto m = STAMP.match(line);
        // The match includes the tab, so cutting capturedLength() characters leaves just the
        // message.
        out << (m.hasMatch() ? line.mid(m.capturedLength()) : QStringLiteral("NO STAMP:") + line);
    }
    return out;
}

// Takes the addresses the window asks the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    // Addresses are kept in order and duplicates stay, so a link opened twice shows as two
    // entries. Nothing here empties the list; the test clears it before each key press.
    QStringList urls;

public slots:
    // QDesktopServices::setUrlHandler() calls its receiver by method name, so this has to stay a
    // slot known to the meta-object system, and its name has to match the "open" given at
    // registration.
    void open(const QUrl& url) { urls << url.toString(); }
};

// The position counts separators too, because actions() lists them like other entries. The button
// must exist and have a menu with more than index entries. Inserting an entry at the top of a menu
// shifts what the callers below check.
QAction* action(MainWindow& w, const char* button, int index)
{
    return w.findChild<QToolButton*>(QLatin1String(button))->menu()->actions().at(index);
}

} // namespace

// Every rule of the state table, for every state and both chip types, against an expected
// table written out here on its own.
TEST_F(WindowTest, StateTableForEveryStateAndChipType)
{
    MainWindow& win = make_window();
    // One row holds what a state must show for either chip type. Only bootIfModule depends on the
    // chip: the checks below combine it with the chip type, so a BLE adapter expects false even
    // where the row says true.
    struct Expect {
        UiState state;
        bool refresh, connect;
        const char* connectText;
        const char* status;
        bool paths, update, bootIfModule;
        bool busy;
    };
    // DISCONNECTING has no row, because its button text depends on the state before it; it is
    // checked after the loop.
    const Expect table[] {
        { UiState::DISCONNECTED, true, true, "Connect", "Not Connected", true, false, false, false },
        { UiState::CONNECTING, false, true, "Cancel", "Connecting... ", true, false, false, false },
        { UiState::CONNECTED, false, true, "Disconnect", "Connected - Ready", true, true, true, false },
        { UiState::PROGRAMMING, false, true, "Disconnect", "Connected - Update In Progress", false, false,
            false, false },
        { UiState::BOOTING, false, true, "Disconnect", "Connected - Device Running", true, false, false,
            false },
        { UiState::LOG_PROCESSING, false, true, "Disconnect", "Connected - Log Loading", true, false, false,
            true },
    };
    // The fields of both update pages are listed, and they must follow the state whichever page is
    // current.
    const char* pathWidgets[] { "lineEditUserApp", "lineEditNetworkUpdate", "lineEditSystemImage",
        "lineEditBLEImage", "btnUserApp", "btnNetworkUpdate", "btnSystemImage", "btnBLEImage" };

    // The chip type is set once and then all rows run, so it also has to survive every state
    // change, the one to DISCONNECTED included: the page checks at the end of each row would fail
    // if a state reset it.
    for (const QString& chip : { CHIP_TYPE_MODULE, CHIP_TYPE_BLE }) {
        win.update_chip_type(chip);
        for (const Expect& e : table) {
            SCOPED_TRACE(chip.toStdString() + " state " + std::to_string(int(e.state)));
            // Fields the next state must reset or keep.
            w<QLineEdit>("lineEditDeviceId")->setText("0A1B2C3D4E");
            // Each row starts with a filled ID field and a shown progress bar, whatever the row
            // before left. Without this, a state that wrongly cleared or hid them could not be
            // told from one that found them so.
            w<QProgressBar>("progressBarBLE")->setVisible(true);
            win.set_ui_state(e.state);
            EXPECT_EQ(w<QPushButton>("btnSerialPortsRefresh")->isEnabled(), e.refresh);
            EXPECT_EQ(w<QComboBox>("comboBoxSerialDevice")->isEnabled(), e.refresh);
            EXPECT_EQ(w<QPushButton>("btnConnect")->isEnabled(), e.connect);
            EXPECT_EQ(w<QPushButton>("btnConnect")->text(), e.connectText);
            EXPECT_EQ(w<QLabel>("lblConnectionStatus")->text(), e.status);
            for (const char* name : pathWidgets)
                EXPECT_EQ(w<QWidget>(name)->isEnabled(), e.paths) << name;
            EXPECT_EQ(w<QPushButton>("btnUpdate")->isEnabled(), e.update);
            const bool module = chip == CHIP_TYPE_MODULE;
            // For example, CONNECTED with a BLE adapter expects the update button enabled and the
            // boot button disabled; with a module both are enabled.
            EXPECT_EQ(w<QPushButton>("btnBoot")->isEnabled(), e.bootIfModule && module);
            EXPECT_EQ(
                action(win, "logMenuLoad", 0)->isEnabled(), e.bootIfModule && module); // Load From Device
            EXPECT_EQ(action(win, "logMenuOptions", 0)->isEnabled(), e.bootIfModule && module); // Purge
            EXPECT_TRUE(w<QPushButton>("btnOutputClear")->isEnabled());
            // isHidden() reads the widget's own flag, while isVisible() would also be false when a
            // parent is not shown, such as the BLE page while the module page is current.
            EXPECT_EQ(!w<QWidget>("logProgressIndicator")->isHidden(), e.busy);
            // Only DISCONNECTED clears the device's data. The other states must leave the ID and
            // the progress bar as the top of the loop set them.
            const bool reset = e.state == UiState::DISCONNECTED;
            EXPECT_EQ(w<QLineEdit>("lineEditDeviceId")->text().isEmpty(), reset);
            EXPECT_EQ(!w<QWidget>("progressBarBLE")->isHidden(), !reset);
            if (reset) {
                EXPECT_EQ(w<QLabel>("lblModuleType")->text(), "N/A");
            }
            EXPECT_EQ(w<QStackedWidget>("updateFieldsStack")->currentWidget()->objectName(),
                module ? "updateModuleFieldsPage" : "updateBLEFieldsPage");
            // A stacked layout takes the largest size hint of its pages, hidden ones included, but
            // counts an Ignored direction as zero. With this policy on the page not shown, the
            // taller page does not stretch the window while the shorter one is current.
            EXPECT_EQ(w<QWidget>(module ? "updateBLEFieldsPage" : "updateModuleFieldsPage")
                          ->sizePolicy()
                          .verticalPolicy(),
                QSizePolicy::Ignored);
        }
    }

    // DISCONNECTING disables the button and keeps the text of the state before.
    for (const auto& [before, text] :
        { std::pair { UiState::CONNECTING, "Cancel" }, std::pair { UiState::BOOTING, "Disconnect" } }) {
        // The two states before carry different texts, "Cancel" and "Disconnect", so a fixed text
        // set by DISCONNECTING would fail one of the two rounds.
        win.set_ui_state(before);
        win.set_ui_state(UiState::DISCONNECTING);
        EXPECT_FALSE(w<QPushButton>("btnConnect")->isEnabled());
        EXPECT_EQ(w<QPushButton>("btnConnect")->text(), text);
        EXPECT_EQ(w<QLabel>("lblConnectionStatus")->text(), "Disconnecting...");
    }

    // A chip type outside the catalogue is refused; the page stays as it was.
    win.update_chip_type(CHIP_TYPE_BLE);
    // The window shows the BLE page at this point, so a fallback to the module type would be
    // noticed as well as an accepted unknown type.
    win.update_chip_type(QStringLiteral("Toaster"));
    EXPECT_EQ(win.chipType(), CHIP_TYPE_BLE);
    EXPECT_TRUE(activity().endsWith("Error: invalid chip_type\n"));
}

// Checks a fresh window before any device report: no ID, "Auto" as the single port entry, and a
// worker thread that already runs.
TEST_F(WindowTest, StartsDisconnectedWithReadyLogAndVersionedTitle)
{
    MainWindow& win = make_window();
    EXPECT_EQ(win.ui_state(), UiState::DISCONNECTED);
    EXPECT_TRUE(w<QLineEdit>("lineEditDeviceId")->text().isEmpty());
    EXPECT_EQ(w<QComboBox>("comboBoxSerialDevice")->count(), 1);
    EXPECT_EQ(w<QComboBox>("comboBoxSerialDevice")->itemText(0), "Auto");
    EXPECT_EQ(unstamped(activity()).first(), "Quillark ready");
    EXPECT_NE(win.serialWorker(), nullptr);
    EXPECT_TRUE(win.serialWorker()->isRunning());

    // The build writes both files with a line end, which the title drops.
    const QString version = file_text(MainWindow::resource_path("VERSION"));
    const QString hash = file_text(MainWindow::resource_path("VERSION.hash"));
    // Also guards the comparison below. If a version file could not be read, file_text() would
    // give an empty string, and a title built from the same empty text could still match.
    ASSERT_TRUE(version.endsWith('\n') && hash.endsWith('\n'));
    EXPECT_EQ(win.windowTitle(),
        QStringLiteral("Tarvexa Quillark  (%1-%2)").arg(version.trimmed(), hash.trimmed()));

    // The order counts as much as the texts: other tests here pass NetworkInfoModeOption values
    // straight to setCurrentIndex(), so moving an entry would change which mode an index selects.
    const QStringList modes { "Update Latest SDK 2", "Update Latest SDK 1 (Legacy)", "Skip Update",
        "Manual" };
    auto* mode = w<QComboBox>("networkInfoModeComboBox");
    ASSERT_EQ(mode->count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(mode->itemText(i), modes[i]);
    EXPECT_EQ(w<QPlainTextEdit>("consoleSerial")->font().pointSize(), 11);
}

// Follows one console through pieces, line breaks and clears. The steps build on each other: what
// one message leaves open, the next one continues.
TEST_F(WindowTest, ActivityLogStampsEachLineOnceAndAddsUpTheStatusBar)
{
    MainWindow& win = make_window();
    // Removes the ready line, so the lists below hold just what this test writes.
    win.activity_clear();

    win.activity_log("a");
    win.activity_log("b\n");
    win.activity_log("c");
    // "a" leaves its line open, "b\n" completes it as "ab" under the stamp written for "a", and
    // "c" starts a new line with a stamp of its own. A stamp per call would have left a second one
    // in the middle of "ab".
    EXPECT_EQ(unstamped(activity()), (QStringList { "ab", "c" }));

    // Carriage returns are dropped; every new line gets its own stamp; the status bar shows
    // the first line alone.
    win.activity_clear();
    win.activity_log("x\r\ny\nz");
    EXPECT_EQ(unstamped(activity()), (QStringList { "x", "y", "z" }));
    // The status text keeps its line end, so the comparison includes it.
    EXPECT_EQ(status(), "x\n");

    // Pieces without a line end add up in the status bar while the message stands.
    win.statusBar()->showMessage("Programming");
    win.activity_log(".");
    win.activity_log(".");
    EXPECT_EQ(status(), "Programming..");
    // With false as second argument the text goes to the console and leaves the status bar alone.
    win.activity_log("quiet", false);
    EXPECT_EQ(status(), "Programming..");
    // "z" was still open from the message before, so two dots and "quiet" all land on its line.
    // The status bar message "Programming" was set directly and never reaches the console.
    EXPECT_EQ(unstamped(activity()).last(), "z..quiet");

    win.activity_clear();
    EXPECT_TRUE(activity().isEmpty());
    win.activity_log("after clear\n");
    // The finished line is followed by an empty one without a stamp: the stamp comes with the
    // first text of a line, not with the line end before it.
    EXPECT_EQ(unstamped(activity()), (QStringList { "after clear", "NO STAMP:" }));
}

// The first window checks the defaults, changes the settings and closes; the second one must find
// them again. Some fields are changed on purpose although they are not stored, so their return to
// the default is checked too.
TEST_F(WindowTest, SettingsRoundTripAndDefaults)
{
    {
        // This reference belongs to the inner block, because the window behind it is destroyed
        // right after the block ends.
        MainWindow& win = make_window();
        EXPECT_EQ(win.size(), QSize(1200, 700));
        EXPECT_EQ(w<QComboBox>("networkInfoModeComboBox")->currentIndex(), 0);
        EXPECT_FALSE(w<QWidget>("lineEditNetworkUpdate")->isVisibleTo(&win)); // shown only in Manual
        w<QLineEdit>("lineEditSystemImage")->setText("/img/sys.bin");
        // This value is replaced further down by the file chooser's answer, so the second window
        // must show /data/img/app.bin.
        w<QLineEdit>("lineEditUserApp")->setText("/img/app.bin");
        w<QLineEdit>("lineEditBLEImage")->setText("/img/ble.bin");
        w<QLineEdit>("lineEditNetworkUpdate")->setText("/img/net.bin"); // not kept
        w<QComboBox>("networkInfoModeComboBox")->setCurrentIndex(MANUAL);
        w<QCheckBox>("checkBoxAutoBoot")->setChecked(true);
        w<QCheckBox>("checkBoxAutoPurge")->setChecked(true); // not kept
        win.resize(900, 640);
        win.move(50, 60);
        m_fileAnswers.push_back("/data/img/app.bin");
        // Choosing a file does two things: it fills the field and remembers the file's directory,
        // which the end of this test reads back through another chooser.
        win.findFile("Open User App", w<QLineEdit>("lineEditUserApp"), "Image Files (*.img *.bin)");
        // The window is closed the way a user would close it before it is destroyed; the next
        // window then has to find the stored values.
        EXPECT_TRUE(win.close());
    }
    // The old window goes first, so there are never two of them and the lookups below reach the
    // new one.
    m_window.reset();
    MainWindow& again = make_window();
    EXPECT_EQ(again.size(), QSize(900, 640));
    EXPECT_EQ(again.pos(), QPoint(50, 60));
    EXPECT_EQ(w<QLineEdit>("lineEditSystemImage")->text(), "/img/sys.bin");
    EXPECT_EQ(w<QLineEdit>("lineEditUserApp")->text(), "/data/img/app.bin");
    EXPECT_EQ(w<QLineEdit>("lineEditBLEImage")->text(), "/img/ble.bin");
    EXPECT_TRUE(w<QLineEdit>("lineEditNetworkUpdate")->text().isEmpty());
    EXPECT_EQ(w<QComboBox>("networkInfoModeComboBox")->currentIndex(), int(MANUAL));
    // The stored mode must also be applied to the form: selecting the entry alone would leave the
    // manual field hidden.
    EXPECT_TRUE(w<QWidget>("lineEditNetworkUpdate")->isVisibleTo(&again));
    EXPECT_TRUE(w<QCheckBox>("checkBoxAutoBoot")->isChecked());
    EXPECT_FALSE(w<QCheckBox>("checkBoxAutoPurge")->isChecked());

    // The remembered directory came back too: a chooser for an empty field starts there.
    w<QLineEdit>("lineEditBLEImage")->clear();
    w<QPushButton>("btnBLEImage")->click();
    // Requests are counted across both windows: findFile() in the first one made the first, this
    // click the second.
    ASSERT_EQ(m_fileRequests.size(), 2u);
    EXPECT_EQ(m_fileRequests.back().start, "/data/img");
}

// Walks through the three sources of a chooser's start, in order of preference: the path in the
// field, the directory of the last chosen file, and the home directory when there is neither.
TEST_F(WindowTest, BrowseButtonsStartAtTheFieldOrTheLastDirectoryAndCancelChangesNothing)
{
    MainWindow& win = make_window();
    auto* field = w<QLineEdit>("lineEditUserApp");
    field->clear();
    // No answer is queued, which stands for the user cancelling the dialog. The request is
    // recorded all the same, so its title, filter and start can be checked.
    w<QPushButton>("btnUserApp")->click(); // cancelled
    ASSERT_EQ(m_fileRequests.size(), 1u);
    EXPECT_EQ(m_fileRequests[0].title, "Open User App");
    EXPECT_EQ(m_fileRequests[0].filter, "Image Files (*.img *.bin);;All Files (*.*)");
    EXPECT_EQ(m_fileRequests[0].start, QDir::homePath());
    EXPECT_TRUE(field->text().isEmpty());

    m_fileAnswers.push_back("/data/img/app.bin");
    w<QPushButton>("btnUserApp")->click();
    EXPECT_EQ(field->text(), "/data/img/app.bin");

    w<QPushButton>("btnUserApp")->click(); // field holds a path: start there
    EXPECT_EQ(m_fileRequests.back().start, "/data/img/app.bin");
    // An empty field falls back to the directory remembered from the User App chooser, which shows
    // that the image choosers share one directory.
    w<QLineEdit>("lineEditSystemImage")->clear();
    w<QPushButton>("btnSystemImage")->click();
    EXPECT_EQ(m_fileRequests.back().title, "Open System Image");
    EXPECT_EQ(m_fileRequests.back().start, "/data/img");
    w<QPushButton>("btnNetworkUpdate")->click();
    EXPECT_EQ(m_fileRequests.back().title, "Open Network Update");
    w<QPushButton>("btnBLEImage")->click();
    EXPECT_EQ(m_fileRequests.back().title, "Open BLE Image");
    // The test drives the window through its child widgets, so the reference has no other use.
    Q_UNUSED(win);
}

// The fitting rule on its own: a rectangle inside the area stays; one that sticks out is moved
// in, and shrunk only where it is larger.
TEST(ScreenFit, KeepsWhatFitsMovesInWhatSticksOutShrinksWhatIsLarger)
{
    const QRect laptop(0, 0, 1280, 800);
    // Each axis is handled on its own. For the laptop, x = 200 with width 1220 would end at 1420,
    // so x becomes 1280 - 1220 = 60, and y becomes 800 - 750 = 50. On the second screen x rises
    // from 1900 to the left edge 1920, while y drops from 100 to 50. An empty area, which is what
    // a missing screen gives, leaves the rectangle as it was.
    const struct {
        const char* name;
        QRect wanted, area, expected;
    } cases[] = {
        { "fits", QRect(200, 200, 1000, 550), laptop, QRect(200, 200, 1000, 550) },
        { "fits exactly", laptop, laptop, laptop },
        { "first run on a laptop: moved, not shrunk", QRect(200, 200, 1220, 750), laptop,
            QRect(60, 50, 1220, 750) },
        { "first run on 800 x 600", QRect(200, 200, 1220, 750), QRect(0, 0, 800, 600),
            QRect(0, 0, 800, 600) },
        { "left of the area", QRect(-300, 10, 400, 300), laptop, QRect(0, 10, 400, 300) },
        { "monitor unplugged", QRect(2000, 900, 900, 640), laptop, QRect(380, 160, 900, 640) },
        { "area with a panel", QRect(0, 0, 800, 600), QRect(0, 32, 1280, 768), QRect(0, 32, 800, 600) },
        { "second screen", QRect(1900, 100, 1220, 750), QRect(1920, 0, 1280, 800),
            QRect(1920, 50, 1220, 750) },
        { "no screen", QRect(5, 5, 10, 10), QRect(), QRect(5, 5, 10, 10) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(fit_rect_into(c.wanted, c.area), c.expected) << c.name;
}

// The window opens with its frame inside the available area of the screen it opens on; the
// first run's size and place are kept where they fit. The tests' desktop has a large screen at
// the origin, a 1280 x 800 one and an 800 x 600 one, side by side.
TEST_F(WindowTest, GeometryFitsTheScreenItOpensOn)
{
    // Screens are found by name, so their order does not matter. An unknown name gives an empty
    // rectangle, which the size checks below turn into a clear failure for the two smaller
    // screens.
    const auto area = [](const char* name) {
        for (QScreen* s : QGuiApplication::screens())
            if (s->name() == QLatin1String(name))
                return s->availableGeometry();
        return QRect();
    };
    const QRect large = area("Large");
    const QRect laptop = area("Laptop");
    const QRect small = area("Small");
    // Expected for a position that lies on no screen at all.
    const QRect primary = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_EQ(laptop.size(), QSize(1280, 800));
    ASSERT_EQ(small.size(), QSize(800, 600));
    const QMargins frame = expected_frame_margins();
    // What the frame adds to the window's size in total. QWidget::size() leaves the frame out,
    // while the rule under test is about the frame fitting.
    const QSize extra(frame.left() + frame.right(), frame.top() + frame.bottom());

    const struct {
        const char* name;
        std::optional<QPoint> position; // absent: the first run's
        // The size without the frame, as QWidget::size() reports it.
        std::optional<QSize> size;
        QRect screen;
        // False where the wanted size cannot fit; the frame must then fill the available area
        // exactly.
        bool size_kept;
    } cases[] = {
        { "first run on the large screen", {}, {}, large, true },
        { "first run's size on the laptop", laptop.topLeft() + QPoint(200, 200), {}, laptop, true },
        { "first run's size on 800 x 600", small.topLeft() + QPoint(200, 200), {}, small, false },
        { "remembered on a monitor unplugged since", QPoint(-5000, -5000), QSize(900, 640), primary, true },
        { "remembered, fitting", laptop.topLeft() + QPoint(10, 20), QSize(1000, 600), laptop, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The settings object lives in its own block, so its values are written out by its
            // destructor before the window that reads them is made.
            QSettings settings(QStringLiteral("Tarvexa"), QStringLiteral("Quillark"));
            // Starts each case from nothing. An absent key then really means a first run, not a
            // value left by the case before.
            settings.clear();
            if (c.position)
                settings.setValue("position", *c.position);
            if (c.size)
                settings.setValue("size", *c.size);
        }
        m_window.reset();
        MainWindow& win = make_window();
        // The same defaults as for a first run: 1200 x 700 at (200, 200).
        const QSize wanted = c.size.value_or(QSize(1200, 700));
        const QPoint place = c.position.value_or(QPoint(200, 200));
        // For a top-level window pos() is the corner of the frame while size() is the inside
        // alone, so the outer rectangle needs the frame's share added.
        const QRect frameRect(win.pos(), win.size() + extra);
        EXPECT_TRUE(c.screen.contains(frameRect))
            << frameRect.x() << ',' << frameRect.y() << ' ' << frameRect.width() << 'x' << frameRect.height();
        if (c.size_kept) {
            EXPECT_EQ(win.size(), wanted);
        } else {
            EXPECT_EQ(frameRect, c.screen); // as large as the screen allows
        }
        // The place is compared only where the wanted frame fits as it is. On the laptop, 200 +
        // 1200 already passes the width of 1280, so that window has to move and only the
        // containment check applies; 10 + 1000 leaves 270 for the frame, so that one must stay
        // put.
        if (c.screen.contains(QRect(place, wanted + extra))) {
            EXPECT_EQ(win.pos(), place);
        }
    }
}

// Exports three times: to a writable place, to a directory that does not exist, and cancelled. The
// requests and messages add up over the three, so the counts and the order matter.
TEST_F(WindowTest, ActivityExportWritesTheConsoleOrReportsWhyNot)
{
    MainWindow& win = make_window();
    win.activity_log("line one\nline two\n");
    const QString target = path("activity.log");
    m_fileAnswers.push_back(target);
    w<QPushButton>("btnActivitySave")->click();
    ASSERT_EQ(m_fileRequests.size(), 1u);
    EXPECT_EQ(m_fileRequests[0].title, "Export Activity Log As");
    // Never in the working directory: in the home directory while nothing was saved.
    EXPECT_TRUE(QRegularExpression("^quillark_activity_\\d{8}_\\d{6}\\.log$")
                    .match(QFileInfo(m_fileRequests[0].start).fileName())
                    .hasMatch());
    // Checks the directory apart from the file name, because the name holds the current date and
    // time and can only be matched by pattern.
    EXPECT_EQ(QFileInfo(m_fileRequests[0].start).absolutePath(), QDir::homePath());
    EXPECT_EQ(m_fileRequests[0].filter, "Text Log (*.log);;Text Log (*.txt)");
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].title, "Info");
    EXPECT_EQ(m_messages[0].text, "activity.log saved successfully");
    // Compares the first three lines only, so the text after the last line end in the file plays
    // no part.
    EXPECT_EQ(
        unstamped(file_text(target)).mid(0, 3), (QStringList { "Quillark ready", "line one", "line two" }));
    EXPECT_TRUE(activity().contains("Activity log exported to: " + target + "\n"));

    // The parent directory is never created, so the file cannot be opened for writing.
    m_fileAnswers.push_back(path("missing-dir/activity.log"));
    w<QPushButton>("btnActivitySave")->click();
    ASSERT_EQ(m_messages.size(), 2u);
    EXPECT_EQ(m_messages[1].title, "Error");
    // Only the beginning is compared; the reason that follows is left open and printed if the
    // check fails.
    EXPECT_TRUE(m_messages[1].text.startsWith("Saving activity.log failed:\n"))
        << m_messages[1].text.toStdString();

    m_fileAnswers.clear(); // cancelled: nothing written, nothing shown
    w<QPushButton>("btnActivitySave")->click();
    EXPECT_EQ(m_messages.size(), 2u);
    // It starts where the last export went, not where the failed one was meant to go.
    EXPECT_EQ(QFileInfo(m_fileRequests.back().start).absolutePath(), QFileInfo(target).absolutePath());
    Q_UNUSED(win);
}

// Each kind of file keeps its own last directory, across starts of the program.
TEST_F(WindowTest, SaveDialogsStartWhereThatKindOfFileWasLastSaved)
{
    // The directory has to exist before the export, since the failing case of the previous test
    // shows that a missing one makes the save fail.
    QDir().mkpath(path("exports"));
    {
        MainWindow& win = make_window();
        m_fileAnswers.push_back(path("exports/a.log"));
        w<QPushButton>("btnActivitySave")->click();
        ASSERT_EQ(m_messages.size(), 1u);
        EXPECT_EQ(m_messages[0].title, "Info");
        EXPECT_TRUE(win.close());
    }
    m_window.reset();
    // A second window stands for the next start of the program; it knows the directory from the
    // stored settings alone.
    make_window();
    w<QPushButton>("btnActivitySave")->click();
    EXPECT_EQ(QFileInfo(m_fileRequests.back().start).absolutePath(), path("exports"));
    QSettings settings(QStringLiteral("Tarvexa"), QStringLiteral("Quillark"));
    EXPECT_EQ(settings.value("last_save_directory/activity_log").toString(), path("exports"));
    // No raw log was saved, so its key must be absent. A single shared directory, or one written
    // for all kinds at once, would fail here.
    EXPECT_FALSE(settings.contains("last_save_directory/raw_log"));

    // A directory removed since is not proposed.
    QDir(path("exports")).removeRecursively();
    // The same window is still open, so the directory's existence has to be checked each time the
    // dialog opens, not just when the settings are read.
    w<QPushButton>("btnActivitySave")->click();
    EXPECT_EQ(QFileInfo(m_fileRequests.back().start).absolutePath(), QDir::homePath());
}

// Feeds the window the worker's JSON reports one after another and checks the combo box together
// with the list of ports behind it.
TEST_F(WindowTest, DeviceListKeepsReportOrderAndTheUserChoiceWhileUnchanged)
{
    MainWindow& win = make_window();
    auto* combo = w<QComboBox>("comboBoxSerialDevice");
    // /dev/ttyZ is reported before /dev/ttyA on purpose. QJsonObject hands out its keys sorted, so
    // a list filled by walking one would show them the other way round and lose the report's
    // order.
    const QString two
        = R"({"/dev/ttyZ":{"DisplayName":"Tarvexa Module","VID":1027,"PID":24577,"ChipType":"Module","interfaceNum":null},
        "/dev/ttyA":{"DisplayName":"Unknown","VID":null,"PID":null,"ChipType":null,"interfaceNum":null}})";
    win.setSerialDeviceTxt(two);
    // Four rows: "Auto", the separator and the two ports.
    ASSERT_EQ(combo->count(), 4);
    EXPECT_EQ(combo->itemText(0), "Auto");
    EXPECT_TRUE(combo->itemText(1).isEmpty()); // the separator
    EXPECT_EQ(combo->itemText(2), "/dev/ttyZ: Tarvexa Module");
    EXPECT_EQ(combo->itemText(3), "/dev/ttyA: Unknown");
    // This list runs parallel to the combo box, so a row number can be used as an index into it.
    // The separator takes a place too, as an empty optional; without it the ports would sit one
    // place off.
    EXPECT_EQ(win.connectedDeviceList(),
        (std::vector<std::optional<QString>> {
            QString("Auto"), std::nullopt, QString("/dev/ttyZ"), QString("/dev/ttyA") }));

    combo->setCurrentIndex(3);
    win.setSerialDeviceTxt(two); // the same ports: the choice stays
    EXPECT_EQ(combo->currentIndex(), 3);
    // One port is gone, so the list is rebuilt and the choice falls back to "Auto", although
    // /dev/ttyZ is still there.
    win.setSerialDeviceTxt(
        R"({"/dev/ttyZ":{"DisplayName":"Tarvexa Module","VID":1027,"PID":24577,"ChipType":"Module","interfaceNum":null}})");
    EXPECT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->currentIndex(), 0);
    // Text that cannot be parsed must not empty the list, unlike the valid but empty report below.
    win.setSerialDeviceTxt("not json"); // ignored
    EXPECT_EQ(combo->count(), 3);
    win.setSerialDeviceTxt("{}");
    // With no ports the separator goes as well, leaving "Auto" alone.
    EXPECT_EQ(combo->count(), 1);

    // The separator and an index outside the list connect to nothing.
    win.setSerialDeviceTxt(two);
    // Setting the index in code can reach the separator, whose entry in the device list holds no
    // port.
    combo->setCurrentIndex(1);
    win.connect_clicked();
    EXPECT_EQ(win.ui_state(), UiState::DISCONNECTED);
}

// Calls the window's report methods directly, in the order of a connection, and compares the short
// status label with the log. Later checks rely on the line the earlier messages left open.
TEST_F(WindowTest, ConnectionMessagesInStatusLineAndLog)
{
    MainWindow& win = make_window();
    auto* label = w<QLabel>("lblConnectionStatus");

    win.worker_thread_port_found("Tarvexa Tornsel Module");
    EXPECT_EQ(label->text(), "Connecting to Tarvexa Tornsel Module... ");
    EXPECT_TRUE(activity().endsWith("Connecting to Tarvexa Tornsel Module... \n"));
    // After a Tornsel module was found the reset prompt is dropped from both the label and the
    // log.
    win.worker_thread_update_connection_msg("Please reset the device now\n");
    EXPECT_EQ(label->text(), "Connecting to Tarvexa Tornsel Module... ");
    EXPECT_FALSE(activity().contains("Please reset"));

    win.worker_thread_port_found("Tarvexa Module");
    // For a plain module the prompt is appended to the label after the port's name and written to
    // the log.
    win.worker_thread_update_connection_msg("Please reset the device now");
    EXPECT_EQ(label->text(), "Connecting to Tarvexa Module... Please reset the device now");
    EXPECT_TRUE(activity().contains("Please reset the device now"));

    // Only what follows the last line end stays in the status line; the log gets it all.
    win.worker_thread_update_connection_msg(" done\nCapturing\nTrying ");
    // The label held "Connecting to ... now"; the message adds " done" and two line ends, so all
    // but "Trying " is cut off.
    EXPECT_EQ(label->text(), "Trying ");
    EXPECT_TRUE(unstamped(activity()).contains("Capturing"));

    win.apply_module_id("0A1B2C3D4E");
    // An empty code still gets its log line, with nothing after the colon.
    win.apply_regcode("");
    win.apply_module_type("Tarvexa Tornsel BLE Adapter");
    EXPECT_EQ(w<QLineEdit>("lineEditDeviceId")->text(), "0A1B2C3D4E");
    EXPECT_EQ(w<QLabel>("lblModuleType")->text(), "Tarvexa Tornsel BLE Adapter");
    // "Trying " still stood on the current line, so the first of these completes it.
    const QStringList lines = unstamped(activity());
    EXPECT_TRUE(lines.contains("Trying Module ID: 0A1B2C3D4E"));
    EXPECT_TRUE(lines.contains("Registration Code: "));
    EXPECT_TRUE(lines.contains("Module Type: Tarvexa Tornsel BLE Adapter"));

    win.show_error("Port busy\n");
    // Stops here if no message arrived, because back() on an empty vector is undefined.
    ASSERT_FALSE(m_messages.empty());
    EXPECT_EQ(m_messages.back().title, "Error");
    EXPECT_EQ(m_messages.back().text, "Port busy\n");
    // The dialog shows the text as given, while the log puts "Error: " in front of it.
    EXPECT_TRUE(activity().contains("Error: Port busy\n"));

    w<QPushButton>("btnConnectHelp")->click();
    EXPECT_EQ(m_messages.back().title, "Help");
    EXPECT_EQ(m_messages.back().text,
        "Select \"Auto\" for devices that don't have dedicated reset functions or buttons - i.e. Tarvexa "
        "Pindle, "
        "Tarvexa Tornsel, or custom boards depending on the design.\n\nIf the serial port is known and "
        "manual reset "
        "is possible, then select \"Manual\" and choose the port.");
}

// Every control can be found by assistive technology by its role and a name a person would say.
TEST_F(WindowTest, AccessibleTreeNamesEveryControl)
{
    MainWindow& win = make_window();
    // The window must be shown, since nodes marked invisible are left out of the name check.
    win.show();
    QStringList tree;
    QStringList unnamed;
    // A std::function, because the lambda calls itself and so needs a named type to capture. Each
    // call adds one line to the tree, indented by depth, then goes through the children.
    const std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* node, int depth) {
        if (!node || !node->isValid())
            return;
        const QAccessible::Role role = node->role();
        const QString name = node->text(QAccessible::Name);
        // The tab widget's own frame is a container; the keyboard lands on its tab bar.
        const bool control
            = (node->state().focusable && role != QAccessible::Client) || role == QAccessible::ProgressBar;
        QObject* obj = node->object();
        const QString id = obj ? obj->objectName() : QString();
        tree << QStringLiteral("%1%2 \"%3\" (%4)")
                    .arg(QString(depth * 2, ' '))
                    .arg(int(role), 0, 16)
                    .arg(name, id);
        // Only widgets are reported. Nodes without a widget of their own, such as table cells,
        // show up in the printed tree but cannot fail the test.
        if (control && !node->state().invisible && name.trimmed().isEmpty() && obj && obj->isWidgetType())
            unnamed << id + QLatin1Char(':') + obj->metaObject()->className() + QLatin1Char(':')
                    + QString::number(int(role), 16);
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i), depth + 1);
    };
    // Every tab has to be current once: the controls on the other tabs are invisible at that
    // moment and would be skipped.
    for (int tab = 0; tab < 4; ++tab) {
        w<QTabWidget>("tabWidget")->setCurrentIndex(tab);
        walk(QAccessible::queryAccessibleInterface(&win), 0);
    }
    win.update_chip_type(CHIP_TYPE_BLE); // the update page of a BLE adapter
    w<QTabWidget>("tabWidget")->setCurrentIndex(0);
    walk(QAccessible::queryAccessibleInterface(&win), 0);
    // Prints the whole tree, so a failure can be read against the structure that caused it.
    std::printf("%s\n", qPrintable(tree.join('\n')));
    // Widgets outside the tabs are met on all five walks, so one without a name would be listed
    // five times.
    unnamed.removeDuplicates();
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(", ").toStdString();

    // Combo boxes carry their current item as name on Linux and point at their label.
    for (const auto& [combo, label] : { std::pair { "comboBoxSerialDevice", "lblSerialDevice" },
             std::pair { "networkInfoModeComboBox", "lblNetworkUpdate" } }) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w<QWidget>(combo));
        bool labelled = false;
        // relations() gives pairs of the related node and the kind of relation; for the Label kind
        // the node is the label that names this control. One match is enough.
        for (const auto& [other, relation] : iface->relations(QAccessible::Label))
            labelled = labelled || other->object() == w<QObject>(label);
        EXPECT_TRUE(labelled) << combo;
    }

    // Names a person would use, taken from the labels beside the fields.
    const std::pair<const char*, const char*> named[] {
        { "lineEditDeviceId", "Module ID" },
        { "lineEditRegCode", "Registration Code" },
        { "lineEditSystemImage", "System Image" },
        { "lineEditUserApp", "User App" },
        { "lineEditBLEImage", "BLE Image" },
        { "btnSystemImage", "Browse System Image" },
        { "consoleSerial", "Device console" },
        { "activityConsole", "Activity log" },
        { "logViewTable", "Device log entries" },
        { "logProgressIndicator", "Log loading" },
    };
    // These names are read straight from each widget, so they must be set even on pages that are
    // not shown at this point.
    for (const auto& [object, name] : named) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w<QWidget>(object));
        ASSERT_NE(iface, nullptr) << object;
        EXPECT_EQ(iface->text(QAccessible::Name), name) << object;
    }
}

// The keyboard reaches the controls in the order of the form, the user-app field just before
// its browse button.
TEST_F(WindowTest, TabOrderPutsTheUserAppFieldBeforeItsButton)
{
    MainWindow& win = make_window();
    // Follows Qt's focus chain to the next enabled widget that takes Tab. The chain is a ring, so
    // the loop ends at the start at the latest and then returns it. Visibility is not looked at,
    // so the order can be checked without showing the window.
    const auto next = [](QWidget* from) {
        for (QWidget* n = from->nextInFocusChain(); n != from; n = n->nextInFocusChain())
            if ((n->focusPolicy() & Qt::TabFocus) && n->isEnabled())
                return n;
        return from;
    };
    EXPECT_EQ(next(w<QWidget>("lineEditUserApp")), w<QWidget>("btnUserApp"));
    EXPECT_EQ(next(w<QWidget>("lineEditSystemImage")), w<QWidget>("btnSystemImage"));
    EXPECT_EQ(next(w<QWidget>("comboBoxSerialDevice")), w<QWidget>("btnSerialPortsRefresh"));
    EXPECT_EQ(next(w<QWidget>("btnConnect")), w<QWidget>("lineEditDeviceId"));
    Q_UNUSED(win);
}

// Key presses on the shown window: Tab and Shift+Tab each go once around every control, the
// link labels included, in the order of the form and its reverse; at a link label the link
// itself has the focus, so Enter opens it.
TEST_F(WindowTest, TabRingVisitsEveryControlOnceInBothDirections)
{
    MainWindow& win = make_window();
    win.set_ui_state(UiState::CONNECTED); // every control of the update page enabled
    win.show();
    win.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&win));

    // Opening a link goes through QDesktopServices; catch it instead of starting a browser.
    UrlCatcher opened;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &opened, "open");
    const auto restore = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); });

    const QStringList connection { "btnConnectHelp", "btnProduction", "btnConnect", "lineEditDeviceId",
        "lineEditRegCode", "tab bar" };
    const struct {
        QString chip;
        NetworkInfoModeOption mode;
        QStringList update_page;
    } cases[] {
        { CHIP_TYPE_MODULE, LATEST_SDK2,
            { "btnOpenPackage", "lineEditSystemImage", "btnSystemImage", "label", "lineEditUserApp",
                "btnUserApp", "label_2", "networkInfoModeComboBox", "checkBoxAutoBoot", "checkBoxAutoPurge",
                "btnUpdate" } },
        { CHIP_TYPE_MODULE, MANUAL,
            { "btnOpenPackage", "lineEditSystemImage", "btnSystemImage", "label", "lineEditUserApp",
                "btnUserApp", "label_2", "networkInfoModeComboBox", "lineEditNetworkUpdate",
                "btnNetworkUpdate", "btnNetworkUpdateDownload", "checkBoxAutoBoot", "checkBoxAutoPurge",
                "btnUpdate" } },
        { CHIP_TYPE_BLE, LATEST_SDK2, { "lineEditBLEImage", "btnBLEImage", "label_4", "btnUpdate" } },
    };
    const auto focus_name = [&] {
        QWidget* f = QApplication::focusWidget();
        if (!f)
            return QStringLiteral("(none)");
        if (qobject_cast<QTabBar*>(f) && f->parentWidget() == w<QWidget>("tabWidget"))
            return QStringLiteral("tab bar");
        return f->objectName().isEmpty() ? QString::fromLatin1(f->metaObject()->className())
                                         : f->objectName();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chip.toStdString() + " mode " + std::to_string(int(c.mode)));
        win.update_chip_type(c.chip);
        win.set_ui_state(UiState::CONNECTED);
        w<QComboBox>("networkInfoModeComboBox")->setCurrentIndex(int(c.mode));
        const QStringList ring = connection + c.update_page;

        for (const bool forward : { true, false }) {
            SCOPED_TRACE(forward ? "Tab" : "Shift+Tab");
            w<QWidget>("btnUpdate")->setFocus(Qt::OtherFocusReason);
            QStringList visited;
            QStringList links_not_focused;
            // Twice around, so a control that catches the focus or a second stop shows.
            for (qsizetype i = 0; i < 2 * ring.size(); ++i) {
                QWidget* at = QApplication::focusWidget();
                ASSERT_NE(at, nullptr);
                if (forward)
                    QTest::keyClick(at, Qt::Key_Tab);
                else
                    QTest::keyClick(at, Qt::Key_Backtab, Qt::ShiftModifier);
                visited << focus_name();
                // A link label shows the focus on its link, which is then what Enter opens.
                if (auto* link = qobject_cast<QLabel*>(QApplication::focusWidget()))
                    if (link->selectedText().isEmpty())
                        links_not_focused << link->objectName();
            }
            QStringList expected;
            const qsizetype start = ring.indexOf("btnUpdate");
            for (qsizetype i = 1; i <= 2 * ring.size(); ++i) {
                const qsizetype step = forward ? i : -i;
                expected << ring.at(((start + step) % ring.size() + ring.size()) % ring.size());
            }
            EXPECT_EQ(visited, expected);
            EXPECT_TRUE(links_not_focused.isEmpty()) << links_not_focused.join(", ").toStdString();
        }

        // Enter on a link label reached from either side opens its link, once.
        for (const QString& name : c.update_page) {
            auto* link = qobject_cast<QLabel*>(w<QWidget>(qPrintable(name)));
            if (!link)
                continue;
            const QString href = QRegularExpression("href=\"([^\"]+)\"").match(link->text()).captured(1);
            ASSERT_TRUE(href.startsWith("https://")) << link->text().toStdString();
            const qsizetype at = ring.indexOf(name);
            for (const bool forward : { true, false }) {
                QWidget* from = w<QWidget>(qPrintable(ring.at(forward ? at - 1 : at + 1)));
                from->setFocus(Qt::OtherFocusReason);
                if (forward)
                    QTest::keyClick(from, Qt::Key_Tab);
                else
                    QTest::keyClick(from, Qt::Key_Backtab, Qt::ShiftModifier);
                ASSERT_EQ(QApplication::focusWidget(), link) << focus_name().toStdString();
                opened.urls.clear();
                QTest::keyClick(link, Qt::Key_Return);
                EXPECT_EQ(opened.urls, QStringList { href })
                    << name.toStdString() << (forward ? " after Tab" : " after Shift+Tab");
            }
        }
    }
}

// Without a display the program explains itself instead of letting Qt abort.
TEST(MissingDisplay, OnlyWhenNoWindowSystemIsReachable)
{
    struct Case {
        const char* platform; // QT_QPA_PLATFORM, nullptr: unset
        const char* display;
        const char* wayland;
        std::vector<const char*> args;
        bool missing;
    };
    // The first two rows have no display at all, and asking for xcb does not help. The next four
    // each name one thing that is enough. The last one shows the order of precedence: -platform on
    // the command line beats QT_QPA_PLATFORM, so xcb without a display is missing although the
    // variable says offscreen.
    const Case cases[] {
        { nullptr, nullptr, nullptr, {}, true },
        { "xcb", nullptr, nullptr, {}, true },
        { nullptr, ":0", nullptr, {}, false },
        { nullptr, nullptr, "wayland-0", {}, false },
        { "offscreen", nullptr, nullptr, {}, false },
        { nullptr, nullptr, nullptr, { "-platform", "offscreen" }, false },
        { "offscreen", nullptr, nullptr, { "-platform", "xcb" }, true },
    };
    // qgetenv() returns a null array for an unset variable and an empty one for a variable set to
    // nothing. The restore at the end relies on that difference, so the tests that follow find the
    // environment as it was.
    const QByteArray saved[] { qgetenv("QT_QPA_PLATFORM"), qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY") };
    // A null value removes the variable, because an empty one would still count as set.
    const auto set = [](const char* name, const char* value) {
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    };
    for (const Case& c : cases) {
        set("QT_QPA_PLATFORM", c.platform);
        set("DISPLAY", c.display);
        set("WAYLAND_DISPLAY", c.wayland);
        // The program's name takes the first place, as in a real argument list, so the case's
        // arguments start at index 1.
        std::vector<char*> argv { const_cast<char*>("quillark") };
        for (const char* a : c.args)
            argv.push_back(const_cast<char*>(a));
        const QString why = missing_display_reason(int(argv.size()), argv.data());
        EXPECT_EQ(!why.isEmpty(), c.missing)
            << (c.platform ? c.platform : "-") << ' ' << (c.display ? c.display : "-");
        if (c.missing) {
            EXPECT_TRUE(why.contains("no display"));
            EXPECT_TRUE(why.contains("xvfb-run") && why.contains("QT_QPA_PLATFORM=offscreen"));
            // The reason must stay on one line and carry no line end; printing it is the caller's
            // part.
            EXPECT_EQ(why.count('\n'), 0);
        }
    }
    set("QT_QPA_PLATFORM", saved[0].isNull() ? nullptr : saved[0].constData());
    set("DISPLAY", saved[1].isNull() ? nullptr : saved[1].constData());
    set("WAYLAND_DISPLAY", saved[2].isNull() ? nullptr : saved[2].constData());
}

// A display that is named but does not answer (no X server behind DISPLAY) gets the same one
// sentence as no display at all, and status 1, instead of Qt's lines and an abort.
TEST(MissingDisplay, UnreachableDisplayGivesOneSentenceAndStatusOne)
{
    // Looks for a display number without a socket file, since an X server on Linux listens at
    // /tmp/.X11-unix/X followed by its number. If 90 and 91 exist, 92 is used.
    int free_display = 90;
    while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(free_display)))
        ++free_display;
    ChildProcess program;
    QProcessEnvironment& env = program.environment();
    // Both variables would offer another way to a window, so they are removed and DISPLAY alone
    // decides.
    env.remove("QT_QPA_PLATFORM");
    env.remove("WAYLAND_DISPLAY");
    env.insert("DISPLAY", QStringLiteral(":%1").arg(free_display));
    program.start(QStringLiteral(QUILLARK_GUI_TEST_BIN_DIR "/quillark"), {});
    // The checks below need a finished process, so the test stops here if it has not ended within
    // a minute.
    ASSERT_TRUE(program.wait(std::chrono::seconds(60)));
    // An abort inside Qt would show here as a crash, apart from the exit code.
    EXPECT_FALSE(program.crashed());
    EXPECT_EQ(program.exit_code(), 1);
    const QByteArray err = program.all_stderr();
    // Exactly one line end means one line in all, so a message added by Qt itself would fail the
    // test.
    EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
    EXPECT_TRUE(err.startsWith("quillark: no display to open a window on (DISPLAY=:"
        + QByteArray::number(free_display) + " does not answer); "))
        << err.toStdString();
    EXPECT_TRUE(err.contains("xvfb-run") && err.contains("QT_QPA_PLATFORM=offscreen"));
    EXPECT_TRUE(program.all_stdout().isEmpty());
}

// Covers the three forms of the bracket: both IDs, no IDs, and a vendor without a product. The
// advice after it is the same each time.
TEST(UnknownDeviceText, NamesThePortAndItsUsbIds)
{
    const QString advice = QStringLiteral(", so Quillark cannot connect to it. Choose the port of your "
                                          "device, or \"Auto\" and plug the device in.");
    EXPECT_EQ(unknown_device_text("/dev/ttyUSB0", 0x1a86, 0x7523),
        "/dev/ttyUSB0 is not a Tarvexa module or BLE adapter (USB ID 1a86:7523)" + advice);
    EXPECT_EQ(unknown_device_text("/dev/ttyS0", std::nullopt, std::nullopt),
        "/dev/ttyS0 is not a Tarvexa module or BLE adapter (it is not a USB device)" + advice);
    // IDs are padded to four hexadecimal digits, so 0x403 becomes 0403, and a missing product ID
    // is shown as a question mark.
    EXPECT_EQ(unknown_device_text("COM3", 0x403, std::nullopt),
        "COM3 is not a Tarvexa module or BLE adapter (USB ID 0403:?)" + advice);
}

#include "main_window_test.moc"
