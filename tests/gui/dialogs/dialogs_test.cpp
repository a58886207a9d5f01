// The network-information version dialog and the RSSI view dialog, offscreen.
#include "app/common_dialogs.h"
#include "app/rssi_view_dialog.h"
#include "app/screen_fit.h"
#include "app/sdk_select_dialog.h"
#include "dialog_answers.h"
#include "qt_printers.h"
#include "read_only_dir.h"
#include "test_files.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace quillark;
using namespace quillark::testing;

TEST(SDKSelectDialog, LayoutAndChoices)
{
    SDKSelectDialog dialog;
    EXPECT_EQ(dialog.objectName(), "networkVersionDialog");
    EXPECT_EQ(dialog.windowTitle(), "Select Network Info Version");
    EXPECT_EQ(dialog.size(), QSize(400, 90));
    EXPECT_EQ(dialog.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(dialog.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    auto* label = dialog.findChild<QLabel*>("lblVersion");
    auto* box = dialog.findChild<QComboBox*>("sdkSelectComboBox");
    auto* buttons = dialog.findChild<QDialogButtonBox*>("buttonBox");
    // Each widget is found by its object name, and findChild gives null for a name that is gone,
    // so the test has to stop here before a pointer is used.
    ASSERT_TRUE(label && box && buttons);
    EXPECT_EQ(label->text(), "Version");
    EXPECT_EQ(label->alignment(), Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
    EXPECT_EQ(label->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(label->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
    EXPECT_EQ(label->buddy(), box); // a screen reader names the box after its label
    EXPECT_EQ(buttons->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);

    const QStringList labels { "SDK 2.0+ Default", "SDK 2.0+ Warm Start", "SDK 2.0+ Cold Start",
        "SDK 1.5.6 (or earlier)" };
    // Must hold before the loop, which indexes labels by the box's row: a fifth item in the box
    // would read past the list.
    ASSERT_EQ(box->count(), labels.size());
    for (int i = 0; i < box->count(); ++i) {
        EXPECT_EQ(box->itemText(i), labels[i]);
        // The item data repeats the row, so row 3, "SDK 1.5.6 (or earlier)", carries 3. Inserting
        // or reordering items has to keep the two in step.
        EXPECT_EQ(box->itemData(i).toInt(), i);
    }
    EXPECT_EQ(box->currentIndex(), 0);
    // The selection can be read without running the dialog: it follows the box, which starts on
    // row 0.
    EXPECT_EQ(dialog.sdkSelected(), SDKSelection::SDK_2_DEFAULT);
}

TEST(SDKSelectDialog, OkAndCancel)
{
    struct Case {
        int pick; // -1: leave the box alone
        QDialogButtonBox::StandardButton button;
        int result;
        SDKSelection selection;
    };
    // The last row picks 1 and cancels, yet sdkSelected() still reports SDK_2_WARM. The selection
    // says nothing about acceptance, so a caller has to look at the result of exec() first.
    const Case cases[] {
        { -1, QDialogButtonBox::Ok, QDialog::Accepted, SDKSelection::SDK_2_DEFAULT },
        { 3, QDialogButtonBox::Ok, QDialog::Accepted, SDKSelection::SDK_1_5_6 },
        { 2, QDialogButtonBox::Ok, QDialog::Accepted, SDKSelection::SDK_2_COLD },
        { 1, QDialogButtonBox::Cancel, QDialog::Rejected, SDKSelection::SDK_2_WARM },
    };
    for (const Case& c : cases) {
        // A new dialog for each case, since the first one relies on the box still being at its
        // default row.
        SDKSelectDialog dialog;
        auto* box = dialog.findChild<QComboBox*>("sdkSelectComboBox");
        auto* buttons = dialog.findChild<QDialogButtonBox*>("buttonBox");
        // exec() blocks in its own event loop, so the pick and the click are queued beforehand and
        // run once that loop turns. The references captured stay valid because exec() returns
        // within the same pass.
        QTimer::singleShot(0, &dialog, [&] {
            if (c.pick >= 0)
                box->setCurrentIndex(c.pick);
            buttons->button(c.button)->click();
        });
        EXPECT_EQ(dialog.exec(), c.result) << c.pick;
        EXPECT_EQ(dialog.sdkSelected(), c.selection) << c.pick;
    }
}

TEST(RSSIViewDialog, Layout)
{
    RSSIViewDialog dialog;
    EXPECT_EQ(dialog.objectName(), "RSSIViewDialog");
    EXPECT_EQ(dialog.windowTitle(), "RSSI View");
    EXPECT_EQ(dialog.size(), QSize(567, 591));
    auto* save = dialog.findChild<QPushButton*>("btnSave");
    auto* text = dialog.findChild<QPlainTextEdit*>("textRSSI");
    auto* note = dialog.findChild<QLabel*>("label");
    ASSERT_TRUE(save && text && note);
    EXPECT_EQ(save->text(), "Save To File");
    EXPECT_EQ(save->minimumWidth(), 150);
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_EQ(text->placeholderText(), "No RSSI data");
    EXPECT_TRUE(text->toPlainText().isEmpty());
    EXPECT_TRUE(note->wordWrap());
    EXPECT_EQ(note->text(),
        "Note: RSSI log values are not validated. Be sure to independently verify correctness of data.");
    EXPECT_FALSE(text->accessibleName().isEmpty());
}

TEST(RSSIViewDialog, DefaultFileName)
{
    struct Case {
        std::optional<QString> log;
        std::optional<QString> proposed;
    };
    // The replacement covers the whole path, directories included: "logs.bin/run.bin" becomes
    // "logs.log/run.log". A name without ".bin" is proposed unchanged, and an empty name counts as
    // no name, giving no proposal.
    const Case cases[] {
        { "run.bin", "run.log" },
        { "logs.bin/run.bin", "logs.log/run.log" },
        { "/data/run.txt", "/data/run.txt" },
        { "", std::nullopt },
        { std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        RSSIViewDialog dialog(nullptr, { -100 }, c.log);
        EXPECT_EQ(dialog.default_filename(), c.proposed) << c.log.value_or("(none)").toStdString();
    }
}

TEST(RSSIViewDialog, SavesValuesOnePerLine)
{
    QTemporaryDir dir;
    DialogAnswers answers;
    const QString path = dir.filePath("run values"); // no extension is added
    // Queued before the click, because the chooser is answered while click() is still running;
    // that is also why the checks below need no waiting.
    answers.file_answers.push_back(path);
    RSSIViewDialog dialog(nullptr, { -120, -95 }, QStringLiteral("/logs/run.bin"));
    // A newline separates the values and none follows the last; the saved file below holds exactly
    // the same text.
    EXPECT_EQ(dialog.findChild<QPlainTextEdit*>("textRSSI")->toPlainText(), "-120\n-95");
    dialog.findChild<QPushButton*>("btnSave")->click();

    ASSERT_EQ(answers.file_requests.size(), 1u);
    EXPECT_EQ(answers.file_requests[0].kind, FileDialogKind::Save);
    EXPECT_EQ(answers.file_requests[0].title, "Save RSSI Log As");
    // The proposal keeps the log's directory, while the message after saving names the file alone.
    EXPECT_EQ(answers.file_requests[0].start, "/logs/run.log");
    EXPECT_EQ(answers.file_requests[0].filter, "Text Log (*.log);;Text Log (*.txt)");
    EXPECT_EQ(read_file(path), "-120\n-95");
    EXPECT_EQ(answers.infos(), QStringList { "run values saved successfully" });
    EXPECT_TRUE(answers.errors().isEmpty());
}

TEST(RSSIViewDialog, EmptyListAndCancelWriteNothing)
{
    DialogAnswers answers;
    RSSIViewDialog empty(nullptr, {}, QStringLiteral("run.bin"));
    empty.findChild<QPushButton*>("btnSave")->click();
    // The empty list is refused before a chooser opens, so no file request is recorded.
    EXPECT_EQ(answers.errors(), QStringList { "No RSSI data!" });
    EXPECT_TRUE(answers.file_requests.empty());

    RSSIViewDialog some(nullptr, { -60 });
    some.findChild<QPushButton*>("btnSave")->click(); // the chooser is cancelled
    ASSERT_EQ(answers.file_requests.size(), 1u);
    // Without a log name there is nothing to propose, and the chooser starts from an empty path.
    EXPECT_EQ(answers.file_requests[0].start, "");
    // The one message is still the error from the empty dialog: cancelling adds neither an error
    // nor a confirmation.
    EXPECT_EQ(answers.messages.size(), 1u);
}

TEST(RSSIViewDialog, FailedSaveKeepsTheOldFile)
{
    QTemporaryDir dir;
    // Declared after the temporary directory so that it is destroyed first: its destructor unlocks
    // the path, which QTemporaryDir can then remove.
    ReadOnlyDir locked(dir.filePath("locked"));
    // Where neither the mode nor chattr stops writing, the save would succeed and the checks below
    // would fail for the wrong reason.
    if (!locked.ok())
        GTEST_SKIP() << locked.why().toStdString();
    // Only the directory is locked, not the file in it. A save that truncated the old file in
    // place could still get through and lose "old values"; one that first needs a new file beside
    // it fails with the old content intact.
    const QString path = locked.file("values.log", "old values");
    DialogAnswers answers;
    answers.file_answers.push_back(path);
    RSSIViewDialog dialog(nullptr, { -70 });
    dialog.findChild<QPushButton*>("btnSave")->click();
    ASSERT_EQ(answers.errors().size(), 1);
    EXPECT_TRUE(answers.errors()[0].startsWith("Saving values.log failed:\n"))
        << answers.errors()[0].toStdString();
    // The reason after the first line depends on the system, so only its presence is checked.
    EXPECT_GT(answers.errors()[0].size(), QString("Saving values.log failed:\n").size());
    EXPECT_TRUE(answers.infos().isEmpty()) << answers.errors()[0].toStdString();
    EXPECT_EQ(read_file(path), "old values");
}

// A dialog keeps its size where it fits the screen of the window it opens over, and is shrunk
// to that screen's available area where it does not (567 x 591 with its frame is taller than
// 800 x 600). The tests' desktop: a large screen, a 1280 x 800 and an 800 x 600 one.
TEST(RSSIViewDialog, FitsTheScreenItOpensOn)
{
    const QMargins frame = expected_frame_margins();
    const struct {
        const char* name; // of the screen
        bool fits;
    } cases[] = { { "Laptop", true }, { "Small", false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QScreen* screen = nullptr;
        for (QScreen* s : QGuiApplication::screens())
            if (s->name() == QLatin1String(c.name))
                screen = s;
        ASSERT_NE(screen, nullptr);
        QWidget parent;
        // The parent is never shown; its position alone ties the dialog to the screen under test.
        parent.setGeometry(QRect(screen->geometry().topLeft() + QPoint(10, 10), QSize(300, 200)));
        RSSIViewDialog dialog(&parent, { -90 });
        QSize shown;
        // The handler stands in for the dialog's own loop and records the size at the moment the
        // dialog would be shown, so the fitting has to be done before it is called.
        set_dialog_handler([&](QDialog& d) {
            shown = d.size();
            return int(QDialog::Rejected);
        });
        exec_dialog(dialog);
        // The handler holds a reference to shown, which ends with this pass of the loop, so it
        // must not stay installed.
        set_dialog_handler({});
        // QWidget::size() leaves out the window frame, so the frame's margins come off the
        // available area before the two are compared.
        const QSize room = screen->availableGeometry().size()
            - QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
        if (c.fits) {
            EXPECT_EQ(shown, QSize(567, 591));
        } else {
            // Each dimension is limited on its own: 567 fits into 800 and stays, while 591 plus
            // the frame exceeds 600, so the height drops to what the frame leaves free.
            EXPECT_EQ(shown.width(), 567);
            EXPECT_EQ(shown.height(), room.height());
        }
    }
}
