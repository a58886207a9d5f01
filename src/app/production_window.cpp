#include "app/production_window.h"

#include "app/common_dialogs.h"
#include "app/main_window.h"
#include "link/image_file.h"
#include "link/update_list.h"
#include "ui_main_window.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCollator>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSettings>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cmath>

namespace quillark {

using station::PortState;
using station::StationEvent;

namespace {

// load_settings and save_settings both enter this group and must agree on the keys in it; a key
// changed on one side loses the stored value.
const QString SETTINGS_GROUP = QStringLiteral("Production");

// How many cards stand side by side.
constexpr int CARD_COLUMNS = 4;

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a state is added; until then such a state shows as empty text. The texts use ProductionWindow's
// translation context because a free function has none.
QString state_text(PortState s)
{
    switch (s) {
    case PortState::Capturing:
        return ProductionWindow::tr("Capturing");
    case PortState::Identifying:
        return ProductionWindow::tr("Identifying");
    case PortState::Programming:
        return ProductionWindow::tr("Programming");
    case PortState::Purging:
        return ProductionWindow::tr("Purging log");
    case PortState::Booting:
        return ProductionWindow::tr("Boot check");
    case PortState::Done:
        return ProductionWindow::tr("Done");
    case PortState::Failed:
        return ProductionWindow::tr("Failed");
    case PortState::Abandoned:
        return ProductionWindow::tr("Abandoned");
    }
    return {};
}

// Minutes are not carried into hours: 125900 ms gives 125 s and "02:05", 3725000 ms gives "62:05".
// Two digits are a minimum, so a hundred minutes show as "100:00".
QString clock_text(qint64 ms)
{
    const qint64 s = ms / 1000;
    return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// Opens and closes a file to check that it can be read; the reason when it cannot.
// "<path>: <reason>" when the image file cannot be opened. What else may be wrong with it (a
// FIFO, a device, an empty file) is refused when the list is built, without opening such a file.
std::optional<QString> unreadable(const QString& path)
{
    try {
        read_regular_file(path);
    } catch (const ImageFileError& e) {
        if (e.kind() == ImageFileError::Kind::CannotOpen)
            return QStringLiteral("%1: %2").arg(path, e.reason());
    }
    return std::nullopt;
}

// A counter: its name and value on one line where the row has room for all of them, the value
// below its name where a language's longer names leave too little.
class CounterLabel : public QLabel {
public:
    explicit CounterLabel(QWidget* parent)
        : QLabel(parent)
    {
        setWordWrap(true);
    }
    // The width comes from laying the text out as a document of its own, since the value is bold
    // and plain font metrics would measure it too narrow.
    QSize sizeHint() const override
    {
        // A label that wraps asks for less than its one line; this one asks for the whole line.
        QTextDocument line;
        line.setDefaultFont(font());
        line.setDocumentMargin(0);
        line.setHtml(text());
        const QMargins m = contentsMargins();
        // Rounded up, because a width short by a fraction of a pixel would already wrap: an ideal
        // width of 84.2 becomes 85 before the margins are added.
        const int width = int(std::ceil(line.idealWidth())) + m.left() + m.right() + 2 * margin();
        return QLabel::sizeHint().expandedTo(QSize(width, heightForWidth(width)));
    }
};

} // namespace

// One port: its name and USB location, the state in large letters with a coloured edge, the
// module ID (marked when it is a duplicate), the progress, the time, and how it ended.
class ProductionCard : public QGroupBox {
public:
    // Builds the parts once; later calls only change texts, visibility and colours. The object
    // names carry the port on the card and the role on each part, so a part can be found by name
    // within its card.
    ProductionCard(const QString& port, QWidget* parent)
        : QGroupBox(port, parent)
        , m_port(port)
    {
        setObjectName(QStringLiteral("card:") + port);
        QFont title = font();
        title.setBold(true);
        setFont(title); // the port name; the parts below set their own
        auto* layout = new QVBoxLayout(this);
        layout->setSpacing(4);
        m_location = new QLabel(this);
        m_state = new QLabel(this);
        QFont big = m_state->font();
        big.setPointSizeF(big.pointSizeF() * 1.4);
        big.setBold(true);
        m_state->setFont(big);
        auto* idRow = new QHBoxLayout;
        m_id = new QLabel(this);
        m_id->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_duplicate = new QLabel(ProductionWindow::tr("DUPLICATE ID"), this);
        // Colours through the palette, not a style sheet: a style sheet on each card would be
        // re-applied to every widget in it whenever it changes, at the cost of milliseconds.
        m_duplicate->setAutoFillBackground(true);
        QPalette alarm = m_duplicate->palette();
        alarm.setColor(QPalette::Window, QColor(0xc6, 0x28, 0x28));
        alarm.setColor(QPalette::WindowText, Qt::white);
        m_duplicate->setPalette(alarm);
        m_duplicate->setContentsMargins(6, 1, 6, 1);
        m_duplicate->setToolTip(ProductionWindow::tr(
            "This module ID was programmed before in this result log, or is at another port now"));
        m_duplicate->hide();
        idRow->addWidget(m_id);
        idRow->addStretch();
        idRow->addWidget(m_duplicate);
        auto* progressRow = new QHBoxLayout;
        m_progress = new QProgressBar(this);
        m_progress->setRange(0, 100);
        m_progress->setValue(0);
        m_elapsed = new QLabel(this);
        progressRow->addWidget(m_progress, 1);
        progressRow->addWidget(m_elapsed);
        m_outcome = new QLabel(this);
        m_outcome->setWordWrap(true);
        m_outcome->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_hint = new QLabel(this);
        m_hint->setWordWrap(true);
        m_hint->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_hint->hide();
        m_location->setObjectName(QStringLiteral("location"));
        m_state->setObjectName(QStringLiteral("state"));
        m_id->setObjectName(QStringLiteral("moduleId"));
        m_duplicate->setObjectName(QStringLiteral("duplicateMark"));
        m_progress->setObjectName(QStringLiteral("progress"));
        m_elapsed->setObjectName(QStringLiteral("elapsed"));
        m_outcome->setObjectName(QStringLiteral("outcome"));
        m_hint->setObjectName(QStringLiteral("hint"));
        // font() is bold by now because of the title, and children inherit it, so the plain font
        // has to be made and set explicitly. The state and the duplicate mark are left out of the
        // list below and stay bold.
        QFont plain = font();
        plain.setBold(false);
        for (QWidget* w :
            std::initializer_list<QWidget*> { m_location, m_id, m_progress, m_elapsed, m_outcome })
            w->setFont(plain);
        QFont italic = plain;
        italic.setItalic(true);
        m_hint->setFont(italic);
        layout->addWidget(m_location);
        layout->addWidget(m_state);
        layout->addLayout(idRow);
        layout->addLayout(progressRow);
        layout->addWidget(m_outcome);
        layout->addWidget(m_hint);
        layout->addStretch();
        setMinimumWidth(230);
        // Comes last, as it writes to nearly all the labels made above and names them for screen
        // readers.
        set_free();
    }

    // Begins an attempt at this port, whether the card is new or still shows the module before.
    // What that one left in the progress, outcome and hint is cleared here.
    void started(const std::optional<QString>& location)
    {
        m_active = true;
        m_clock.start();
        // A negative value means the attempt is still running, so tick() reads the clock instead
        // of a frozen time.
        m_endedMs = -1;
        m_location->setText(location ? ProductionWindow::tr("USB %1").arg(*location)
                                     : ProductionWindow::tr("USB location unknown"));
        m_id->setText(ProductionWindow::tr("Module ID: %1").arg(ProductionWindow::tr("(not read yet)")));
        m_duplicate->hide();
        m_progress->setValue(0);
        m_outcome->clear();
        m_hint->clear();
        m_hint->hide();
        set_state(PortState::Capturing);
        // m_active is already set, so this call passes tick()'s early return, clears m_free and
        // shows "00:00" at once instead of at the next poll.
        tick();
    }
    // Changes the text and the edge only. The counters, the time and the outcome belong to
    // finished(), so a final state that arrives here first does no harm to them.
    void set_state(PortState s)
    {
        m_stateValue = s;
        m_state->setText(state_text(s));
        // The default for every state that is not final; only Done, Failed and Abandoned replace
        // it, so a new intermediate state gets this colour without a change here.
        QColor edge(0x1e, 0x88, 0xe5); // in progress
        if (s == PortState::Done)
            edge = QColor(0x2e, 0x7d, 0x32);
        else if (s == PortState::Failed)
            edge = QColor(0xc6, 0x28, 0x28);
        else if (s == PortState::Abandoned)
            edge = QColor(0xef, 0x6c, 0x00);
        paint(edge);
        name_it();
    }
    // A false duplicate does not take an existing mark away, since the mark may have come from a
    // separate Duplicate event before or after the ID.
    void set_identity(const QString& module_id, bool duplicate)
    {
        m_moduleId = module_id;
        m_id->setText(ProductionWindow::tr("Module ID: %1").arg(module_id));
        if (duplicate)
            mark_duplicate();
        name_it();
    }
    void mark_duplicate()
    {
        m_duplicate->show();
        m_dup = true;
        name_it();
    }
    void set_progress(qint64 done, qint64 total)
    {
        // A total of zero leaves the bar as it is and avoids the division. The multiplication
        // comes first, in 64 bits: 300 of 1200 bytes gives 30000 / 1200 = 25, where dividing first
        // would give 0. 1300 of 1200 gives 108 and is held at 100.
        if (total > 0)
            m_progress->setValue(int(std::clamp<qint64>(done * 100 / total, 0, 100)));
    }
    // Closes the attempt with the station's record, which has the last word on ID and duplicate
    // over the events that came before. log_error is the text of a failure to record the result,
    // empty when there was none.
    void finished(PortState s, const station::ModuleRecord& rec, const QString& log_error)
    {
        m_active = false;
        // Freezes the time shown: from here on tick() uses this value, however long the card stays
        // on the board.
        m_endedMs = m_clock.elapsed();
        // The last progress report may fall short of the total, so success fills the bar; a
        // failure leaves it where the work ended.
        if (s == PortState::Done)
            m_progress->setValue(100);
        set_state(s);
        if (!rec.module_id.isEmpty())
            set_identity(rec.module_id, rec.duplicate);
        else
            m_id->setText(ProductionWindow::tr("Module ID: %1").arg(ProductionWindow::tr("(not read)")));
        // Needed for a record that is flagged as duplicate but has no ID, which the branch above
        // does not mark.
        if (rec.duplicate)
            mark_duplicate();
        if (s == PortState::Done)
            m_outcome->setText(ProductionWindow::tr("Programmed; the record is in the result log"));
        else
            m_outcome->setText(log_error.isEmpty() ? rec.error.trimmed() : log_error);
        m_hint->setText(rec.hint);
        m_hint->setVisible(!rec.hint.isEmpty());
        tick();
        name_it();
    }
    // Watch mode: the module was taken away.
    void set_free()
    {
        m_active = false;
        m_free = true;
        m_state->setText(ProductionWindow::tr("Waiting for a module"));
        m_location->clear();
        m_id->clear();
        m_duplicate->hide();
        m_dup = false;
        m_progress->setValue(0);
        m_elapsed->clear();
        m_outcome->clear();
        m_hint->clear();
        m_hint->hide();
        // An invalid colour is how paintEvent is told to draw no edge.
        paint(QColor());
        name_it();
    }
    // Refreshes the time. A waiting card returns at once, or the blank time label would be filled
    // again; a finished card shows its frozen time.
    void tick()
    {
        if (m_free && !m_active)
            return;
        m_free = false;
        const qint64 ms = m_endedMs >= 0 ? m_endedMs : m_clock.elapsed();
        const QString text = clock_text(ms);
        // Polling may come many times a second while the text changes once, so the label and its
        // accessible name are touched only when they differ.
        if (m_elapsed->text() != text) {
            m_elapsed->setText(text);
            m_elapsed->setAccessibleName(ProductionWindow::tr("Time at %1: %2").arg(m_port, text));
        }
    }
    bool active() const { return m_active; }

private:
    // The state's colour along the left edge of the frame; none while the port waits.
    void paint(const QColor& edge)
    {
        // Asks for a repaint only when the colour changes; most steps of an attempt keep the same
        // one.
        if (edge != m_edge) {
            m_edge = edge;
            update();
        }
    }

protected:
    // The group box draws itself first and the stripe goes over its frame, so the style's own look
    // is kept.
    void paintEvent(QPaintEvent* event) override
    {
        QGroupBox::paintEvent(event);
        if (!m_edge.isValid())
            return;
        QStyleOptionGroupBox option;
        initStyleOption(&option);
        const QRect frame
            = style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, this);
        const QRect title
            = style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, this);
        const int top = std::max(frame.top(), title.bottom() + 1); // below the port name
        QPainter painter(this);
        // QRect::bottom() is the last row inside the rectangle, hence the + 1. With a title that
        // ends at 18 and a frame from 10 to 118, the stripe starts at 19 and is 118 - 19 + 1 = 100
        // pixels high.
        painter.fillRect(QRect(frame.left(), top, 6, frame.bottom() - top + 1), m_edge);
    }

private:
    // What a screen reader says for the card and its parts: the port and its state.
    void name_it()
    {
        const QString state = m_state->text();
        QString name = m_dup ? ProductionWindow::tr("%1: %2, duplicate module ID").arg(m_port, state)
                             : ProductionWindow::tr("%1: %2").arg(m_port, state);
        setAccessibleName(name);
        setAccessibleDescription(
            m_moduleId.isEmpty() ? QString() : ProductionWindow::tr("Module ID %1").arg(m_moduleId));
        m_state->setAccessibleName(ProductionWindow::tr("State at %1: %2").arg(m_port, state));
        m_progress->setAccessibleName(ProductionWindow::tr("Progress at %1").arg(m_port));
        m_duplicate->setAccessibleName(ProductionWindow::tr("Duplicate module ID at %1").arg(m_port));
    }

    QString m_port;
    QString m_moduleId;
    QLabel* m_location;
    QLabel* m_state;
    QLabel* m_id;
    QLabel* m_duplicate;
    QProgressBar* m_progress;
    QLabel* m_elapsed;
    QLabel* m_outcome;
    QLabel* m_hint;
    QElapsedTimer m_clock;
    // Invalid while the port waits; paintEvent tests for that.
    QColor m_edge;
    // Milliseconds from m_clock at the end of the attempt, or -1 while it runs.
    qint64 m_endedMs = -1;
    PortState m_stateValue = PortState::Capturing;
    bool m_active = false;
    // Set while no module is shown. tick() clears it on the first pass of an attempt, and after
    // the attempt it stays false until the module is taken away.
    bool m_free = true;
    // Kept beside the mark's own visibility, because isVisible() is also false while a parent is
    // hidden.
    bool m_dup = false;
};

// build() comes first because everything after it works on the widgets it makes, and it takes the
// poll interval from m_options. The buttons and counters are then set for a window with no run.
ProductionWindow::ProductionWindow(QWidget* parent, ProductionWindowOptions options)
    : QWidget(parent, Qt::Window)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("production"));
    setWindowTitle(tr("Production - Tarvexa Quillark"));
    build();
    load_settings();
    update_buttons();
    update_counters();
    resize(1040, 720);
}

ProductionWindow::~ProductionWindow()
{
    // The station's destructor abandons what is in progress and waits for its threads; the
    // log it writes to goes after it.
    m_station.reset();
    m_log.reset();
}

void ProductionWindow::build()
{
    auto* root = new QVBoxLayout(this);

    // ---- set-up ----
    auto* setup = new QGroupBox(tr("Set-up"), this);
    setup->setObjectName(QStringLiteral("groupSetup"));
    auto* grid = new QGridLayout(setup);
    // Two files side by side: label, field and browse button in columns 0-2 and 3-5.
    int row = 0;
    int column = 0;
    // Adds one file field at the current cell and moves row and column on, so the calls must stay
    // in the order in which the fields are to appear. An empty label leaves its cell free for the
    // caller.
    const auto file_row
        = [&](const QString& label, const QString& object, const QString& browse_title, bool save) {
              auto* field = new QLineEdit(setup);
              field->setObjectName(object);
              field->setPlaceholderText(tr("(skip)"));
              field->setClearButtonEnabled(true);
              // The clear button inside the field, for those who do not see the cross.
              for (QToolButton* clear : field->findChildren<QToolButton*>())
                  clear->setAccessibleName(tr("Clear"));
              if (!label.isEmpty()) {
                  auto* l = new QLabel(label, setup);
                  l->setBuddy(field);
                  grid->addWidget(l, row, column, Qt::AlignRight);
              }
              auto* button = new QPushButton(setup);
              button->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
              button->setToolTip(browse_title);
              button->setAccessibleName(browse_title);
              // Everything is captured by value: the click comes long after this helper's
              // parameters and locals are gone.
              connect(button, &QPushButton::clicked, this,
                  [this, field, browse_title, save] { browse(field, browse_title, save); });
              grid->addWidget(field, row, column + 1);
              grid->addWidget(button, row, column + 2);
              // Steps through the cells: from the left half to column 3 on the same row, then back
              // to column 0 with the row raised by one. After the four image fields it stands at
              // row 2, column 0, ready for a row of its own.
              column = column == 0 ? 3 : 0;
              row += column == 0 ? 1 : 0;
              return field;
          };
    m_systemImage
        = file_row(tr("System Image"), QStringLiteral("lineEditSystemImage"), tr("Open System Image"), false);
    m_userApp = file_row(tr("User App"), QStringLiteral("lineEditUserApp"), tr("Open User App"), false);
    m_networkInfo
        = file_row(tr("Network Info"), QStringLiteral("lineEditNetworkInfo"), tr("Open Network Info"), false);
    m_merged = file_row(tr("Merged File"), QStringLiteral("lineEditMerged"), tr("Open Merged File"), false);

    auto* portsLabel = new QLabel(tr("Ports"), setup);
    auto* portsRow = new QHBoxLayout;
    m_allPorts = new QRadioButton(tr("Every module port present"), setup);
    m_allPorts->setObjectName(QStringLiteral("radioAllPorts"));
    m_watch = new QRadioButton(tr("Program each module as it is plugged in"), setup);
    m_watch->setObjectName(QStringLiteral("radioWatch"));
    m_allPorts->setChecked(true);
    auto* portsGroup = new QButtonGroup(setup);
    portsGroup->addButton(m_allPorts);
    portsGroup->addButton(m_watch);
    portsRow->addWidget(m_allPorts);
    portsRow->addWidget(m_watch);
    portsRow->addStretch();
    grid->addWidget(portsLabel, row, 0, Qt::AlignRight);
    grid->addLayout(portsRow, row++, 1, 1, 5);

    // Takes the left half of its row and leaves column at 3, so the CSV check box below can take
    // the place of the right half's label.
    m_logPath = file_row(tr("Result Log"), QStringLiteral("lineEditLog"), tr("Choose the Result Log"), true);
    m_logPath->setPlaceholderText(tr("JSON Lines file, appended to"));
    m_csvOn = new QCheckBox(tr("Also write CSV"), setup);
    m_csvOn->setObjectName(QStringLiteral("checkBoxCsv"));
    grid->addWidget(m_csvOn, row, 3, Qt::AlignRight);
    // The empty label keeps column 3 free for the check box just placed there. This call fills the
    // right half and moves on to a new row.
    m_csvPath = file_row(QString(), QStringLiteral("lineEditCsv"), tr("Choose the CSV File"), true);
    m_csvPath->setPlaceholderText(QString());
    m_csvPath->setAccessibleName(tr("CSV file"));
    connect(m_csvOn, &QCheckBox::toggled, m_csvPath, &QWidget::setEnabled);
    // toggled is sent only on a change, so the first state has to be set by hand. When
    // load_settings checks the box, the connection above enables the field.
    m_csvPath->setEnabled(false);

    // The line database, optional: where every station of the line records its attempts.
    auto* dbRow = new QHBoxLayout;
    m_dbUrl = new QLineEdit(setup);
    m_dbUrl->setObjectName(QStringLiteral("lineEditDatabase"));
    m_dbUrl->setPlaceholderText(tr("none, or postgresql://user@host/database or sqlite:FILE"));
    m_dbUrl->setAccessibleName(tr("Line database"));
    m_dbUrl->setClearButtonEnabled(true);
    m_stationName = new QLineEdit(setup);
    m_stationName->setObjectName(QStringLiteral("lineEditStation"));
    // Shows the name that stands in for an empty field; start() passes the field's own text on,
    // also when it is empty.
    m_stationName->setPlaceholderText(station::default_station_name());
    m_stationName->setAccessibleName(tr("Station name"));
    m_refuseDuplicates = new QCheckBox(tr("Refuse duplicates"), setup);
    m_refuseDuplicates->setObjectName(QStringLiteral("checkBoxRefuseDuplicates"));
    m_refuseDuplicates->setToolTip(
        tr("A module whose ID was programmed before is not programmed again; otherwise it is marked"));
    auto* stationLabel = new QLabel(tr("Station"), setup);
    stationLabel->setBuddy(m_stationName);
    dbRow->addWidget(m_dbUrl, 3);
    dbRow->addWidget(stationLabel);
    dbRow->addWidget(m_stationName, 1);
    dbRow->addWidget(m_refuseDuplicates);
    auto* dbLabel = new QLabel(tr("Line Database"), setup);
    dbLabel->setBuddy(m_dbUrl);
    grid->addWidget(dbLabel, row, 0, Qt::AlignRight);
    grid->addLayout(dbRow, row++, 1, 1, 5);

    auto* afterRow = new QHBoxLayout;
    m_purge = new QCheckBox(tr("Purge logs after programming"), setup);
    m_purge->setObjectName(QStringLiteral("checkBoxPurge"));
    m_boot = new QCheckBox(tr("Boot and wait for"), setup);
    m_boot->setObjectName(QStringLiteral("checkBoxBoot"));
    m_bootText = new QLineEdit(setup);
    m_bootText->setObjectName(QStringLiteral("lineEditBootText"));
    m_bootText->setPlaceholderText(tr("text on the console"));
    m_bootText->setAccessibleName(tr("Text to wait for after the boot"));
    auto* within = new QLabel(tr("within"), setup);
    m_bootTimeout = new QDoubleSpinBox(setup);
    m_bootTimeout->setObjectName(QStringLiteral("spinBootTimeout"));
    // Even the smallest entry is a real wait: check_setup multiplies by 1000, so 0.1 s becomes 100
    // ms and the preset 10 s becomes 10000 ms.
    m_bootTimeout->setRange(0.1, 3600);
    m_bootTimeout->setDecimals(1);
    m_bootTimeout->setValue(10);
    m_bootTimeout->setSuffix(tr(" s"));
    m_bootTimeout->setAccessibleName(tr("Boot time-out in seconds"));
    // Off until Boot is checked, in the same way as the CSV field.
    for (QWidget* w : { static_cast<QWidget*>(m_bootText), static_cast<QWidget*>(m_bootTimeout) }) {
        w->setEnabled(false);
        connect(m_boot, &QCheckBox::toggled, w, &QWidget::setEnabled);
    }
    afterRow->addWidget(m_purge);
    afterRow->addSpacing(16);
    afterRow->addWidget(m_boot);
    afterRow->addWidget(m_bootText, 1);
    afterRow->addWidget(within);
    afterRow->addWidget(m_bootTimeout);
    grid->addWidget(new QLabel(tr("After programming"), setup), row, 0, Qt::AlignRight);
    grid->addLayout(afterRow, row++, 1, 1, 5);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(4, 1);
    root->addWidget(setup);

    // ---- run controls and the refusal of a set-up ----
    m_setupMessage = new QLabel(this);
    m_setupMessage->setObjectName(QStringLiteral("labelSetupMessage"));
    m_setupMessage->setWordWrap(true);
    m_setupMessage->setStyleSheet(QStringLiteral("QLabel { color: #c62828; font-weight: bold; }"));
    m_setupMessage->hide();
    root->addWidget(m_setupMessage);

    auto* controls = new QHBoxLayout;
    m_start = new QPushButton(style()->standardIcon(QStyle::SP_MediaPlay), tr("&Start"), this);
    m_start->setObjectName(QStringLiteral("btnStart"));
    m_start->setToolTip(tr("Start programming (F5)"));
    m_start->setMinimumWidth(140);
    m_stop = new QPushButton(style()->standardIcon(QStyle::SP_MediaStop), tr("S&top"), this);
    m_stop->setObjectName(QStringLiteral("btnStop"));
    m_stop->setToolTip(tr("Finish the modules in progress and start no new one; a second Stop abandons them "
                          "(Shift+F5)"));
    m_stop->setMinimumWidth(140);
    connect(m_start, &QPushButton::clicked, this, [this] { start(); });
    connect(m_stop, &QPushButton::clicked, this, &ProductionWindow::stop);
    auto* startKey = new QShortcut(QKeySequence(Qt::Key_F5), this);
    // A shortcut does not follow the button's state by itself, so both keys ask their button
    // first; otherwise Shift+F5 would still act after the second Stop.
    connect(startKey, &QShortcut::activated, this, [this] {
        if (m_start->isEnabled())
            start();
    });
    auto* stopKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F5), this);
    connect(stopKey, &QShortcut::activated, this, [this] {
        if (m_stop->isEnabled())
            stop();
    });
    m_runState = new QLabel(this);
    m_runState->setObjectName(QStringLiteral("labelRunState"));
    m_runState->setWordWrap(true);
    controls->addWidget(m_start);
    controls->addWidget(m_stop);
    controls->addSpacing(12);
    controls->addWidget(m_runState, 1);
    root->addLayout(controls);

    // ---- counters ----
    auto* countersBox = new QFrame(this);
    countersBox->setFrameShape(QFrame::StyledPanel);
    countersBox->setAccessibleName(tr("Counters"));
    auto* counters = new QHBoxLayout(countersBox);
    const auto counter = [&](const QString& object) {
        auto* l = new CounterLabel(countersBox);
        l->setObjectName(object);
        QFont f = l->font();
        f.setPointSizeF(f.pointSizeF() * 1.25);
        l->setFont(f);
        // update_counters writes the values with bold tags and escapes the rest, so the format is
        // fixed instead of being guessed from the text.
        l->setTextFormat(Qt::RichText);
        counters->addWidget(l);
        counters->addSpacing(18);
        return l;
    };
    m_programmed = counter(QStringLiteral("labelProgrammed"));
    m_failed = counter(QStringLiteral("labelFailed"));
    m_duplicates = counter(QStringLiteral("labelDuplicates"));
    m_yield = counter(QStringLiteral("labelYield"));
    m_rate = counter(QStringLiteral("labelRate"));
    counters->addStretch();
    root->addWidget(countersBox);
    m_logShown = new QLabel(this);
    m_logShown->setObjectName(QStringLiteral("labelLogPath"));
    m_logShown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    root->addWidget(m_logShown);

    // ---- the cards ----
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setAccessibleName(tr("Modules"));
    m_cardArea = new QWidget(scroll);
    m_cardArea->setObjectName(QStringLiteral("cardArea"));
    m_cardGrid = new QGridLayout(m_cardArea);
    // Keeps a few cards together in the top left corner instead of spreading them over the whole
    // area.
    m_cardGrid->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    scroll->setWidget(m_cardArea);
    root->addWidget(scroll, 1);

    // Only prepared here: start() sets it going and end_run() stops it, so no polling happens
    // between runs.
    m_poll = new QTimer(this);
    m_poll->setInterval(int(m_options.poll_interval.count()));
    connect(m_poll, &QTimer::timeout, this, &ProductionWindow::poll);
}

// A cancelled dialog gives an empty path and leaves the field as it was. The dialog opens at the
// field's present path, or at the home directory when there is none.
void ProductionWindow::browse(QLineEdit* field, const QString& title, bool save)
{
    const QString start = field->text().isEmpty() ? QDir::homePath() : field->text();
    const QString chosen = choose_file({ save ? FileDialogKind::Save : FileDialogKind::Open, this, title,
        start, save ? QString() : tr("Images (*.bin);;All files (*)") });
    if (!chosen.isEmpty())
        field->setText(chosen);
}

// start() clears the text once a set-up is accepted, so an empty answer means that no refusal
// stands.
QString ProductionWindow::setup_message() const
{
    return m_setupMessage->isVisible() || !m_setupMessage->text().isEmpty() ? m_setupMessage->text()
                                                                            : QString();
}

// Only shows the text. The caller has to end or hold back the run; handle() uses it during a run
// as well.
void ProductionWindow::refuse(const QString& text)
{
    m_setupMessage->setText(text);
    m_setupMessage->setAccessibleName(text);
    m_setupMessage->show();
}

// Returns the first problem found as text for the operator, or nothing once config is complete. On
// a refusal config may be partly filled and must not be used. It opens no log and starts nothing,
// so it can be repeated freely.
std::optional<QString> ProductionWindow::check_setup(station::StationConfig& config)
{
    ImageFileOptions files;
    files.system_image = m_systemImage->text().trimmed();
    files.user_app = m_userApp->text().trimmed();
    files.network_info = m_networkInfo->text().trimmed();
    files.merged = m_merged->text().trimmed();
    const bool no_images = files.system_image.isEmpty() && files.user_app.isEmpty()
        && files.network_info.isEmpty() && files.merged.isEmpty();
    // A run without images is allowed when it still has work to do, such as purging the logs or a
    // boot check of modules programmed earlier.
    if (no_images && !m_purge->isChecked() && !m_boot->isChecked())
        return tr("No updates selected");
    for (const QString& path : { files.system_image, files.user_app, files.network_info, files.merged }) {
        if (path.isEmpty())
            continue;
        // Checked before the images are built, so that a bad path is reported with the system's
        // own reason.
        if (const auto reason = unreadable(path))
            return tr("File not found: %1").arg(*reason);
    }
    try {
        // Every image is read once here, merged files split as the Update tab splits them:
        // every module gets these bytes.
        config.images = station::load_images(build_update_list(files));
    } catch (const UpdateListError& e) {
        return e.text().trimmed();
    } catch (const LinkError& e) {
        return e.text().trimmed();
    }
    // Unlike the paths, this text is not trimmed: spaces count as part of what the console has to
    // show.
    if (m_boot->isChecked() && m_bootText->text().isEmpty())
        return tr("Enter the text to wait for on the console after the boot");
    if (m_logPath->text().trimmed().isEmpty())
        return tr("Choose the result log file");
    if (const QString db = m_dbUrl->text().trimmed(); !db.isEmpty()) {
        try {
            // The set-up is kept in the settings, so a password there would be stored in the clear.
            if (station::parse_database_url(db).password)
                return tr("The line database's password goes in ~/.pgpass or a service file, not in the "
                          "URL: the window keeps its set-up in the settings");
        } catch (const station::LineDatabaseError& e) {
            return QString::fromUtf8(e.what());
        }
    }
    if (m_csvOn->isChecked() && m_csvPath->text().trimmed().isEmpty())
        return tr("Choose the CSV file, or clear \"Also write CSV\"");
    config.watch = m_watch->isChecked();
    config.purge = m_purge->isChecked();
    // Left unset when Boot is off, so the text kept in the disabled field does not reach the
    // station.
    if (m_boot->isChecked())
        config.boot_expect = m_bootText->text();
    config.boot_timeout = std::chrono::milliseconds(qint64(m_bootTimeout->value() * 1000));
    config.link = m_options.link;
    config.timing = m_options.timing;
    config.attachment = m_options.attachment;
    return std::nullopt;
}

// Returns true only when a run is under way. Each step can refuse, and it then undoes what the
// steps before it opened. Up to the clearing of the board a refusal leaves the last run's cards
// and counters on show.
bool ProductionWindow::start()
{
    if (m_station)
        return false;
    // Filled by check_setup, given the line recorder further down, and then moved into the
    // station.
    station::StationConfig config;
    if (const auto problem = check_setup(config)) {
        refuse(*problem);
        return false;
    }
    // Asked only when a system image comes with neither a user app nor a merged file. Cancel ends
    // the start with no refusal text.
    if (!m_systemImage->text().trimmed().isEmpty() && m_userApp->text().trimmed().isEmpty()
        && m_merged->text().trimmed().isEmpty()
        && !display_ok_cancel(this,
            tr("Programming a system image may overwrite the existing user app, and no new user app has been "
               "specified. Are you sure you want to continue?")))
        return false;
    try {
        const QString csv = m_csvPath->text().trimmed();
        // Opened before the line recorder, which is given the log's path, and before the station,
        // which holds a reference to the log.
        m_log = std::make_unique<station::ResultLog>(
            m_logPath->text().trimmed(), m_csvOn->isChecked() ? std::optional<QString>(csv) : std::nullopt);
    } catch (const station::ResultLogError& e) {
        refuse(QString::fromUtf8(e.what()));
        return false;
    }
    if (const QString db = m_dbUrl->text().trimmed(); !db.isEmpty()) {
        station::LineSettings line;
        line.database_url = db;
        line.station = m_stationName->text().trimmed();
        line.duplicates = m_refuseDuplicates->isChecked() ? station::DuplicatePolicy::Refuse
                                                          : station::DuplicatePolicy::Flag;
        try {
            // Without a database URL this is skipped and m_line stays empty; show_line_notices and
            // close_line both allow for that.
            m_line = std::make_unique<station::LineRecorder>(line, m_log->path());
        } catch (const std::exception& e) {
            // A refused login, a missing database, a spool in use: nothing is started.
            m_log.reset();
            refuse(QString::fromUtf8(e.what()));
            return false;
        }
        // A plain pointer: the window keeps ownership, so m_line has to outlive the station.
        config.line = m_line.get();
    }
    m_setupMessage->clear();
    m_setupMessage->hide();
    // Stored as soon as the set-up is accepted, not just at closing, so it survives a program that
    // ends abnormally.
    save_settings();

    // A new run starts with a clean board.
    for (auto& [port, c] : m_cards) {
        m_cardGrid->removeWidget(c);
        delete c;
    }
    m_cards.clear();
    m_counters = {};
    m_stops = 0;
    m_runClock.start();
    m_logShown->setText(tr("Result log: %1").arg(QDir::toNativeSeparators(m_log->path())));
    // Shown before the station starts. The normal run text further down is held back in this case,
    // or it would replace the message at once.
    if (m_log->repaired_bytes() > 0) {
        m_runState->setText(
            tr("Result log: removed an incomplete last record (%1 bytes) left by an interrupted run")
                .arg(m_log->repaired_bytes()));
    }

    // Copied because config is moved away on the next line.
    const bool watch = config.watch;
    m_station = std::make_unique<station::ProgrammingStation>(std::move(config), *m_log);
    const int started = m_station->start();
    // In watch mode an empty bench is a normal start. Otherwise nothing would ever happen, so the
    // run is taken down again in the order of dependence: station, line recorder, log.
    if (!watch && started == 0) {
        m_station.reset();
        close_line();
        m_log.reset();
        refuse(tr("No module port present"));
        update_buttons();
        return false;
    }
    show_line_notices();
    if (m_log->repaired_bytes() == 0) {
        m_runState->setText(watch ? tr("Watching for modules: plug them in")
                                  : tr("Programming %n module(s)", nullptr, started));
    }
    // Started last, when the log, the recorder and the station are all in place for poll().
    m_poll->start();
    update_buttons();
    update_counters();
    return true;
}

// The first call lets the modules in progress finish and starts no new ones, the second gives them
// up. handle() may have made the first step already, and a click then abandons.
void ProductionWindow::stop()
{
    if (!m_station)
        return;
    ++m_stops;
    // Read before the station is told to stop, so the message names the ports that were at work at
    // the moment of the click.
    QStringList busy;
    for (const QString& p : m_station->busy_ports())
        busy << p;
    if (m_stops == 1) {
        m_station->finish();
        m_runState->setText(busy.isEmpty()
                ? tr("Stopping")
                : tr("Finishing the modules in progress at %1. Stop again abandons them.")
                      .arg(busy.join(QStringLiteral(", "))));
    } else {
        m_station->abandon();
        m_runState->setText(busy.isEmpty()
                ? tr("Stopping")
                : tr("Abandoning the modules in progress at %1").arg(busy.join(QStringLiteral(", "))));
    }
    update_buttons();
    // Handles an already idle station now instead of at the next timer tick. It can end the run,
    // so m_station may be gone when it returns.
    poll();
}

// One pass of the timer: take the events, move the clocks on, and end the run when the station is
// idle. It does nothing without a station, so a late call is harmless.
void ProductionWindow::poll()
{
    if (!m_station)
        return;
    StationEvent e;
    // Take what is there without waiting; a busy station still leaves the window free between
    // two passes.
    for (int n = 0; n < 500 && m_station->wait_event(e, std::chrono::milliseconds(0)); ++n)
        handle(e);
    // Finished and waiting cards have nothing to count, so only active ones are refreshed.
    for (auto& [port, c] : m_cards) {
        if (c->active())
            c->tick();
    }
    show_line_notices();
    if (m_station->idle()) {
        // Events may have come in after the loop above, or lie beyond its limit. They are taken
        // before end_run() destroys the station, or the last results would be missing from the
        // cards and counters.
        while (m_station->wait_event(e, std::chrono::milliseconds(0)))
            handle(e);
        // The station is gone after this call, hence the return right behind it.
        end_run();
        return;
    }
    update_counters();
}

// Finds the port's card or makes it, so that ports need not be known in advance. A new card can
// belong between two others, which is why the whole grid is laid out again.
ProductionCard* ProductionWindow::card(const QString& port)
{
    auto it = m_cards.find(port);
    if (it != m_cards.end())
        return it->second;
    auto* c = new ProductionCard(port, m_cardArea);
    m_cards.emplace(port, c);
    // The cards stand in the order of their port names (ttyUSB2 before ttyUSB10), so a port
    // keeps its place on the bench from one run to the next.
    std::vector<std::pair<QString, ProductionCard*>> sorted(m_cards.begin(), m_cards.end());
    // Numeric mode compares runs of digits as numbers; a plain comparison would put ttyUSB10
    // before ttyUSB2.
    QCollator collator;
    collator.setNumericMode(true);
    std::sort(sorted.begin(), sorted.end(),
        [&](const auto& a, const auto& b) { return collator.compare(a.first, b.first) < 0; });
    // All cards leave the grid before any goes back in, so none is left in two cells. They remain
    // children of the card area meanwhile.
    for (const auto& [name, widget] : sorted)
        m_cardGrid->removeWidget(widget);
    for (std::size_t i = 0; i < sorted.size(); ++i)
        m_cardGrid->addWidget(sorted[i].second, int(i) / CARD_COLUMNS, int(i) % CARD_COLUMNS);
    // A child made after its parent was shown stays hidden until it is shown itself.
    c->show();
    return c;
}

// Applies one station event. The card is looked up first for all kinds, so the first event from a
// port is what puts its card on the board.
void ProductionWindow::handle(const StationEvent& e)
{
    ProductionCard* c = card(e.port);
    switch (e.kind) {
    case StationEvent::Kind::Started:
        c->started(e.usb_location);
        break;
    case StationEvent::Kind::State:
        c->set_state(e.state);
        break;
    case StationEvent::Kind::Identity:
        c->set_identity(e.module_id, e.duplicate);
        break;
    case StationEvent::Kind::Duplicate:
        c->mark_duplicate();
        break;
    case StationEvent::Kind::Progress:
        c->set_progress(e.done_bytes, e.total_bytes);
        break;
    case StationEvent::Kind::Finished:
        // A Finished event without a record changes neither the card nor the counters.
        if (e.record) {
            c->finished(e.state, *e.record, e.text);
            // Anything but Done counts as failed, abandoned modules included. Duplicates are
            // counted on the side: a duplicate that was programmed raises both its counter and the
            // programmed one.
            if (e.state == PortState::Done)
                ++m_counters.programmed;
            else
                ++m_counters.failed;
            if (e.record->duplicate)
                ++m_counters.duplicates;
        }
        // The text of a Finished event tells that the result could not be recorded. The m_stops
        // test makes only the first such event stop the intake, and not when Stop was pressed
        // before.
        if (!e.text.isEmpty() && m_stops == 0) {
            // A module without its record is not done: start no more.
            m_station->finish();
            // Counts as the first Stop, so the operator's next click abandons what is still in
            // progress.
            m_stops = 1;
            refuse(tr("%1; no new modules are started").arg(e.text));
        }
        break;
    case StationEvent::Kind::PortGone:
        c->set_free();
        break;
    case StationEvent::Kind::Notice:
        m_runState->setText(e.text);
        break;
    }
}

// Takes the run down in one fixed order, with the timer first so that no pass meets a half-ended
// run. The cards stay on the board until the next start.
void ProductionWindow::end_run()
{
    m_poll->stop();
    // Before close_line() and the log's reset, as the station uses both.
    m_station.reset();
    close_line();
    m_log.reset();
    for (auto& [port, c] : m_cards)
        c->tick();
    m_runState->setText(m_stops > 0 ? tr("Stopped") : tr("Finished"));
    // The final figures. Later only a new start recalculates them, so the hourly rate stands still
    // while the window is idle.
    update_counters();
    update_buttons();
    // Sent last, when m_station is empty and the buttons are set, so a receiver may start the next
    // run straight away.
    emit run_ended();
}

void ProductionWindow::show_line_notices()
{
    if (!m_line)
        return;
    for (const QString& text : m_line->take_notices())
        m_runState->setText(text);
}

// Gives waiting records a last chance to reach the database and tells the operator how many stay
// behind. It runs on the window's thread, so the three seconds given to flush() also bound how
// long the window may stand still.
void ProductionWindow::close_line()
{
    if (!m_line)
        return;
    // Records still in the spool go now if the database answers, else at the next start.
    const qint64 left = m_line->flush(std::chrono::seconds(3));
    // Fetches what flush() had to report, while the recorder still exists.
    show_line_notices();
    if (left > 0) {
        // Added below the log's path; start() writes that label anew, which removes the line.
        m_logShown->setText(m_logShown->text() + QLatin1Char('\n')
            + tr("%n record(s) wait in %1 for the line database; they are delivered at the next start",
                nullptr, int(left))
                  .arg(QDir::toNativeSeparators(m_line->spool_path())));
    }
    m_line.reset();
}

// Rewrites all the counters from m_counters and the run clock. The first call comes from the
// constructor, before any run, so each ratio has to cope with zero.
void ProductionWindow::update_counters()
{
    const Counters& n = m_counters;
    const auto show = [](QLabel* label, const QString& name, const QString& value) {
        //: A counter: its name (%1) and its value in bold (%2).
        label->setText(tr("%1 <b>%2</b>").arg(name.toHtmlEscaped(), value.toHtmlEscaped()));
        label->setAccessibleName(tr("%1: %2").arg(name, value));
    };
    show(m_programmed, tr("Programmed"), QString::number(n.programmed));
    show(m_failed, tr("Failed"), QString::number(n.failed));
    show(m_duplicates, tr("Duplicates"), QString::number(n.duplicates));
    // Abandoned modules are in the failed count and so lower the yield: 47 programmed and 3 failed
    // give 100 * 47 / 50, shown as 94.0.
    const int attempts = n.programmed + n.failed;
    show(m_yield, tr("Yield"),
        attempts > 0 ? tr("%1 %").arg(100.0 * n.programmed / attempts, 0, 'f', 1) : tr("n/a"));
    // The clock is not valid until the first start, and the rate then shows "n/a".
    const qint64 ms = m_runClock.isValid() ? m_runClock.elapsed() : 0;
    show(m_rate, tr("Modules per hour"),
        n.programmed > 0 && ms > 0 ? QString::number(qRound64(n.programmed * 3600000.0 / double(ms)))
                                   : tr("n/a"));
    const bool alarm = n.duplicates > 0;
    // The state last shown is kept as a property on the label. It is absent at first and then
    // reads as false, which matches the uncoloured start.
    if (alarm != m_duplicates->property("alarm").toBool()) {
        // Red once there is one; set when it changes only.
        QPalette p = palette();
        if (alarm)
            p.setColor(QPalette::WindowText, QColor(0xc6, 0x28, 0x28));
        m_duplicates->setPalette(p);
        m_duplicates->setProperty("alarm", alarm);
    }
    // Fills the label only while it is empty, so a run's own path and a note about waiting records
    // are not overwritten.
    if (m_logShown->text().isEmpty())
        m_logShown->setText(
            tr("Result log: %1").arg(m_logPath->text().isEmpty() ? tr("(none chosen)") : m_logPath->text()));
}

// Has to be called after each change of m_station or m_stops, as nothing else keeps the buttons in
// step with them.
void ProductionWindow::update_buttons()
{
    const bool run = m_station != nullptr;
    m_start->setEnabled(!run);
    // Stays on after the first Stop so that a second can abandon, and goes off after that.
    m_stop->setEnabled(run && m_stops < 2);
    // The set-up stays as it was started while the station runs.
    m_systemImage->parentWidget()->setEnabled(!run);
}

// A key that is not stored yet gives an empty text or an unchecked box, which makes the first
// start an empty set-up.
void ProductionWindow::load_settings()
{
    QSettings s(QStringLiteral("Tarvexa"), QStringLiteral("Quillark"));
    s.beginGroup(SETTINGS_GROUP);
    m_systemImage->setText(s.value(QStringLiteral("systemImage")).toString());
    m_userApp->setText(s.value(QStringLiteral("userApp")).toString());
    m_networkInfo->setText(s.value(QStringLiteral("networkInfo")).toString());
    m_merged->setText(s.value(QStringLiteral("merged")).toString());
    (s.value(QStringLiteral("watch")).toBool() ? m_watch : m_allPorts)->setChecked(true);
    m_logPath->setText(s.value(QStringLiteral("log")).toString());
    // Checking a box sends toggled, and the connections made in build() then enable the fields
    // that depend on it.
    m_csvOn->setChecked(s.value(QStringLiteral("csvOn")).toBool());
    m_csvPath->setText(s.value(QStringLiteral("csv")).toString());
    m_dbUrl->setText(s.value(QStringLiteral("database")).toString());
    m_stationName->setText(s.value(QStringLiteral("station")).toString());
    m_refuseDuplicates->setChecked(s.value(QStringLiteral("refuseDuplicates")).toBool());
    m_purge->setChecked(s.value(QStringLiteral("purge")).toBool());
    m_boot->setChecked(s.value(QStringLiteral("boot")).toBool());
    m_bootText->setText(s.value(QStringLiteral("bootText")).toString());
    // Has its own default, since a missing value would read as 0 and be raised to the smallest
    // time allowed.
    m_bootTimeout->setValue(s.value(QStringLiteral("bootTimeout"), 10.0).toDouble());
    const QByteArray geometry = s.value(QStringLiteral("geometry")).toByteArray();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
}

void ProductionWindow::save_settings() const
{
    QSettings s(QStringLiteral("Tarvexa"), QStringLiteral("Quillark"));
    s.beginGroup(SETTINGS_GROUP);
    s.setValue(QStringLiteral("systemImage"), m_systemImage->text());
    s.setValue(QStringLiteral("userApp"), m_userApp->text());
    s.setValue(QStringLiteral("networkInfo"), m_networkInfo->text());
    s.setValue(QStringLiteral("merged"), m_merged->text());
    s.setValue(QStringLiteral("watch"), m_watch->isChecked());
    s.setValue(QStringLiteral("log"), m_logPath->text());
    s.setValue(QStringLiteral("csvOn"), m_csvOn->isChecked());
    s.setValue(QStringLiteral("csv"), m_csvPath->text());
    // Never a password: a URL that carries one is kept without it.
    QString database = m_dbUrl->text().trimmed();
    try {
        if (!database.isEmpty() && station::parse_database_url(database).password)
            database = station::parse_database_url(database).display();
    } catch (const station::LineDatabaseError&) {
    }
    s.setValue(QStringLiteral("database"), database);
    s.setValue(QStringLiteral("station"), m_stationName->text().trimmed());
    s.setValue(QStringLiteral("refuseDuplicates"), m_refuseDuplicates->isChecked());
    s.setValue(QStringLiteral("purge"), m_purge->isChecked());
    s.setValue(QStringLiteral("boot"), m_boot->isChecked());
    s.setValue(QStringLiteral("bootText"), m_bootText->text());
    s.setValue(QStringLiteral("bootTimeout"), m_bootTimeout->value());
    s.setValue(QStringLiteral("geometry"), saveGeometry());
}

// Closing during a run abandons it, after a question if modules are in progress. The close waits
// until the station is idle, so the results are handled before the window goes.
void ProductionWindow::closeEvent(QCloseEvent* event)
{
    if (m_station) {
        QStringList busy;
        for (const QString& p : m_station->busy_ports())
            busy << p;
        // A run with nothing in progress, such as a watch with no module plugged in, is closed
        // without asking.
        if (!busy.isEmpty()
            && !display_ok_cancel(this,
                tr("Modules are being programmed at %1. Abandon them and close the window?")
                    .arg(busy.join(QStringLiteral(", "))))) {
            event->ignore();
            return;
        }
        // Their records say "abandoned"; the station waits for its threads.
        m_station->abandon();
        StationEvent e;
        // The timer cannot fire inside this loop, so events are taken here. Each wait lasts up to
        // 50 ms, after which idle() is asked again.
        while (!m_station->idle()) {
            if (m_station->wait_event(e, std::chrono::milliseconds(50)))
                handle(e);
        }
        // The same last drain as in poll(): events may have arrived just before the station became
        // idle.
        while (m_station->wait_event(e, std::chrono::milliseconds(0)))
            handle(e);
        end_run();
    }
    // Also reached when no run took place, so edits that were never started are kept too.
    save_settings();
    QWidget::closeEvent(event);
}

// Adds the window's two ways in, a button and a shortcut, to the main window. Both go through the
// same function, so there is one production window per main window however often it is opened.
void install_production_entry(MainWindow& window)
{
    auto* button = new QPushButton(ProductionWindow::tr("Production..."), window.ui()->groupBoxConnection);
    button->setObjectName(QStringLiteral("btnProduction"));
    button->setToolTip(ProductionWindow::tr("Program many modules at once (Ctrl+Shift+P)"));
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    window.ui()->horizontalLayoutSerialDevice->addWidget(button);
    QWidget::setTabOrder(window.ui()->btnConnectHelp, button); // where it stands: after Help
    auto* action = new QAction(ProductionWindow::tr("Production"), &window);
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    action->setShortcutContext(Qt::WindowShortcut);
    // The action is in no menu, and a shortcut works only while its action belongs to a widget.
    window.addAction(action);
    auto open = [&window] {
        // The empty name matches any child of that type. A window that was closed but still exists
        // is found here and shown again, with its cards and counters.
        auto* existing = window.findChild<ProductionWindow*>(QString(), Qt::FindDirectChildrenOnly);
        ProductionWindow* w = existing;
        if (!w) {
            ProductionWindowOptions options;
            // Only the link settings are taken over from the main window; the other options keep
            // their defaults.
            options.link = window.options().serial.link;
            // As a child of the main window it is found by the search above next time and is
            // deleted together with it.
            w = new ProductionWindow(&window, options);
        }
        w->show();
        w->raise();
        w->activateWindow();
    };
    // The main window is the context of both connections, so they end with it and the reference
    // held by the function is not used afterwards.
    QObject::connect(button, &QPushButton::clicked, &window, open);
    QObject::connect(action, &QAction::triggered, &window, open);
}

} // namespace quillark
