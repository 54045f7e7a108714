// SPDX-License-Identifier: MIT
// The window's construction: start-up order, styles and the widget tree.
#include "ui/programmer_app.h"

#include "core/constants.h"
#include "texts/catalogue.h"
#include "ui/accessibility.h"
#include "ui/font_choice.h"
#include "ui/log_view.h"
#include "ui/looks.h"
#include "ui/package_drop.h"
#include "ui/port_watcher.h"
#include "ui/qt_translations.h"
#include "ui/wrap_label.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace halvorn {
namespace {

// Sets the style by name and hands back the same pointer with its own type, so a widget can be
// made, styled and stored in one expression and still be used as a QPushButton or QLabel
// afterwards.
template <typename W> W* styled(W* widget, const char* style)
{
    set_style(widget, style);
    return widget;
}

// The frame is made with `parent`, so Qt deletes it along with the parent.
QFrame* frame(const char* style, QWidget* parent) { return styled(new QFrame(parent), style); }

// The text is empty by default; most labels get theirs later from _apply_language, in the current
// language.
QLabel* label(const char* style, QWidget* parent, const QString& text = {})
{
    return styled(new QLabel(text, parent), style);
}

// A card: a white frame with its title, a row of label | `control` (taking the spare width) |
// button, and a last row of label | whatever the caller puts in column 2.
struct Card {
    // The card's own frame, owned by the parent passed to make_card.
    QFrame* frame;
    QGridLayout* grid;
    QLabel* title;
    QLabel* label;
    QPushButton* button;
    // The label of row 4; its value goes in column 2 of `grid`, placed by the caller.
    QLabel* last_label;
};

// Lays the card out on a five-column grid: label, a gap column, the control, a gap column, the
// button; rows 0 to 4 are the title, a gap, the main row, a gap and the last row. Placing
// `control` in the grid makes the card's frame its parent, which is why callers can make it
// without one.
Card make_card(QWidget* parent, QWidget* control)
{
    Card card;
    card.frame = frame("Card.TFrame", parent);
    card.grid = new QGridLayout(card.frame);
    card.grid->setContentsMargins(18, 15, 18, 15);
    // With zero spacing, every gap is an empty column or row with a minimum size, set below.
    card.grid->setHorizontalSpacing(0);
    card.grid->setVerticalSpacing(0);
    // Only column 2 stretches, so all the spare width goes to the control and none to the labels
    // or the button.
    card.grid->setColumnStretch(2, 1);
    card.grid->setColumnMinimumWidth(1, 14);  // gap right of the label
    card.grid->setColumnMinimumWidth(3, 10);  // gap left of the button
    card.grid->setRowMinimumHeight(1, 10);  // under the card's title
    card.grid->setRowMinimumHeight(3, 12);  // above the last row
    card.title = label("CardTitle.TLabel", card.frame);
    // The title spans all five columns, so its width does not push the label column wider.
    card.grid->addWidget(card.title, 0, 0, 1, 5, Qt::AlignLeft);
    card.label = label("Card.TLabel", card.frame);
    card.grid->addWidget(card.label, 2, 0, Qt::AlignLeft | Qt::AlignVCenter);
    card.grid->addWidget(control, 2, 2);
    card.button = styled(new QPushButton(card.frame), "Secondary.TButton");
    card.grid->addWidget(card.button, 2, 4);
    card.last_label = label("Card.TLabel", card.frame);
    card.grid->addWidget(card.last_label, 4, 0, Qt::AlignLeft);
    return card;
}

}  // namespace

// The order of the steps matters: the styles come before the widgets, which are styled by name;
// the widgets come before the bindings and the watcher; the watcher comes before _apply_language,
// which asks it for the first listing.
ProgrammerApp::ProgrammerApp(std::shared_ptr<const PortSource> ports, Dialogs& dialogs, QString tool, QWidget* parent)
    : QWidget(parent), version_var(shown_or_mark({})), _dialogs(dialogs), _tool(std::move(tool)),
      _qt_translations(std::make_unique<QtTranslations>())
{
    // show_refreshed measures from here how long to wait before warning that no enumerator lists
    // the ports.
    _started.start();
    setWindowTitle(QStringLiteral("%1 %2").arg(QLatin1String(APP_TITLE), QLatin1String(APP_VERSION)));
    resize(WINDOW_SIZE);
    setMinimumSize(730, 560);
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor(0xf3, 0xf5, 0xf7));
    setPalette(background);

    // _setup_styles stores the font family that _build_ui gives to the zip field and the port
    // chooser.
    _setup_styles();
    _build_ui();
    make_keyboard_friendly(_accessible_parts());
    connect(progress, &QProgressBar::valueChanged, this,
            [this] { describe_progress(_accessible_parts(), _accessible_state()); });
    _bind_values();
    // The watcher is a child of the window, so Qt deletes it with the window. It calls back into
    // this window as its WatchedChooser, and may_follow_ports reads cmb_port, so it can only be
    // made once the widgets exist.
    _watcher = new PortWatcher(*this, std::move(ports), this);
    connect(_watcher, &PortWatcher::follow, this, &ProgrammerApp::follow_ports);
    connect(_watcher, &PortWatcher::refreshed, this, &ProgrammerApp::show_refreshed);
    // Showing the texts lists the ports, off the window's thread: with nothing chosen yet, the
    // best-ranked port is chosen once they are back (a listing without an enumerator brings the
    // warning that ports can't be listed).
    _apply_language();
    // The window itself is handed to PackageDrop twice.
    new PackageDrop(*this, *this);

    connect(&_pump, &JobPump::logged, this, &ProgrammerApp::log);
    connect(&_pump, &JobPump::arrived, this, &ProgrammerApp::_handle);
    // The pump's signals are connected before it starts, so nothing it emits arrives with no
    // receiver.
    _pump.start();
}

ProgrammerApp::~ProgrammerApp()
{
    // Normally the job has put its final message and at most removes its temporary directory. If the
    // event loop ended during a flash, the job ends the tool instead of waiting for it, then cleans up.
    _pump.stop();
}

void ProgrammerApp::_setup_styles()
{
    // Kept in a field because _build_ui uses the family again for fonts set directly on widgets.
    _ui_font = ui_font_family();
    setStyleSheet(window_style_sheet(_ui_font));
}

void ProgrammerApp::_build_ui()
{
    // The window holds one margin-less frame; inside it the column has zero spacing, so every
    // vertical gap below comes from addSpacing.
    auto* window_layout = new QVBoxLayout(this);
    window_layout->setContentsMargins(0, 0, 0, 0);
    QFrame* outer = frame("App.TFrame", this);
    window_layout->addWidget(outer);
    auto* column = new QVBoxLayout(outer);
    column->setContentsMargins(26, 22, 26, 20);
    column->setSpacing(0);

    // Header: title on the left, language switch on the right.
    QFrame* header = frame("App.TFrame", outer);
    auto* header_row = new QHBoxLayout(header);
    header_row->setContentsMargins(0, 0, 0, 0);
    QFrame* title_box = frame("App.TFrame", header);
    auto* title_column = new QVBoxLayout(title_box);
    title_column->setContentsMargins(0, 0, 0, 0);
    title_column->setSpacing(0);
    title_column->addWidget(label("Header.TLabel", title_box, QStringLiteral("Halvorn")), 0, Qt::AlignLeft);
    title_column->addSpacing(2);
    lbl_subtitle = label("SubHeader.TLabel", title_box);
    title_column->addWidget(lbl_subtitle, 0, Qt::AlignLeft);
    header_row->addWidget(title_box, 0, Qt::AlignLeft | Qt::AlignTop);
    header_row->addStretch(1);
    QFrame* language_box = frame("App.TFrame", header);
    auto* language_row = new QHBoxLayout(language_box);
    language_row->setContentsMargins(0, 4, 0, 0);
    language_row->setSpacing(0);
    rb_ru = styled(new QRadioButton(QStringLiteral("RU"), language_box), "Lang.TRadiobutton");
    rb_en = styled(new QRadioButton(QStringLiteral("EN"), language_box), "Lang.TRadiobutton");
    // Buttons in a QButtonGroup are exclusive by default, so checking one clears the other; the
    // language binding still sets both.
    auto* languages = new QButtonGroup(this);  // one of the two is checked
    languages->addButton(rb_ru);
    languages->addButton(rb_en);
    language_row->addWidget(rb_ru);
    language_row->addWidget(label("SubHeader.TLabel", language_box, QStringLiteral("  |  ")));
    language_row->addWidget(rb_en);
    header_row->addWidget(language_box, 0, Qt::AlignRight | Qt::AlignTop);
    column->addWidget(header);

    // Firmware card.
    column->addSpacing(22);
    // Made without a parent; make_card gives it the firmware card's frame as its parent.
    ent_zip = new QLineEdit;
    ent_zip->setReadOnly(true);
    ent_zip->setFont(QFont(_ui_font, 9));
    const Card firmware = make_card(outer, ent_zip);
    lbl_fw_card = firmware.title;
    lbl_firmware = firmware.label;
    btn_browse = firmware.button;
    lbl_version = firmware.last_label;
    lbl_version_value = label("Value.TLabel", firmware.frame);
    firmware.grid->addWidget(lbl_version_value, 4, 2, Qt::AlignLeft);
    column->addWidget(firmware.frame);
    column->addSpacing(10);

    // Device card.
    cmb_port = new QComboBox;
    cmb_port->setEditable(false);
    cmb_port->setFont(QFont(_ui_font, 10));
    // The combo asks for room for only 8 characters, whatever the port names; its width comes from
    // the stretching column 2.
    cmb_port->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cmb_port->setMinimumContentsLength(8);
    const Card device = make_card(outer, cmb_port);
    lbl_port_card = device.title;
    lbl_port = device.label;
    btn_refresh = device.button;
    lbl_device = device.last_label;
    QFrame* device_card = device.frame;
    QGridLayout* device_grid = device.grid;
    // The dot stands just before the device text, which starts 22 pixels into the cell.
    auto* device_cell = new QWidget(device_card);
    auto* device_row = new QHBoxLayout(device_cell);
    device_row->setContentsMargins(0, 0, 0, 0);
    device_row->setSpacing(0);
    device_dot = label("Dot.TLabel", device_cell, QStringLiteral("\u25CF"));
    // The fixed width is what puts the device text 22 pixels into the cell.
    device_dot->setFixedWidth(22);
    device_row->addWidget(device_dot, 0, Qt::AlignVCenter);
    lbl_device_value = label("Value.TLabel", device_cell);
    device_row->addWidget(lbl_device_value, 0, Qt::AlignVCenter);
    device_row->addStretch(1);
    device_grid->addWidget(device_cell, 4, 2, Qt::AlignLeft);
    _set_dot(DotState::not_checked);
    column->addWidget(device_card);
    column->addSpacing(14 + 3);

    btn_flash = styled(new QPushButton(outer), "Primary.TButton");
    btn_flash->setCursor(Qt::PointingHandCursor);
    column->addWidget(btn_flash);
    column->addSpacing(13);

    // Status row: badge, then the status line taking the rest.
    QFrame* status_row = frame("App.TFrame", outer);
    auto* status_layout = new QHBoxLayout(status_row);
    status_layout->setContentsMargins(0, 0, 0, 0);
    status_layout->setSpacing(10);
    badge = label("Badge.TLabel", status_row);
    status_layout->addWidget(badge, 0, Qt::AlignTop);
    lbl_status = styled(new WrapLabel(620, status_row), "Status.TLabel");
    // A stretch factor of 1 lets the status line take the width the badge leaves.
    status_layout->addWidget(lbl_status, 1);
    column->addWidget(status_row);
    column->addSpacing(12);

    progress = styled(new QProgressBar(outer), "Horizontal.TProgressbar");
    progress->setRange(0, 100);
    progress->setTextVisible(false);
    column->addWidget(progress);
    column->addSpacing(12);

    btn_details = styled(new QPushButton(outer), "Secondary.TButton");
    column->addWidget(btn_details, 0, Qt::AlignLeft);

    // Placed once; toggle_details shows it in the filler's stead, taking all the height left.
    details_frame = frame("App.TFrame", outer);
    auto* details_layout = new QHBoxLayout(details_frame);
    details_layout->setContentsMargins(0, 9, 0, 0);
    details_layout->setSpacing(0);
    details_text = new LogView([] { return QFont(mono_font_family(), 9); }, details_frame);
    details_layout->addWidget(details_text);
    // Hidden at start; details_visible starts false, and toggle_details swaps it with the filler.
    details_frame->hide();
    column->addWidget(details_frame, 1);
    _details_filler = new QWidget(outer);
    column->addWidget(_details_filler, 1);

    column->addSpacing(10);
    lbl_footer = label("SubHeader.TLabel", outer,
                       QStringLiteral("%1 %2  \u2022  %3  \u2022  %4 baud")
                           .arg(QLatin1String(APP_TITLE), QLatin1String(APP_VERSION), QLatin1String(BOARD.name),
                                QLatin1String(BOARD.baud)));
    column->addWidget(lbl_footer, 0, Qt::AlignRight | Qt::AlignBottom);

    // Each widget is found by its field's name, by tests, style rules and accessibility tools alike.
    for (const auto& [widget, name] : std::initializer_list<std::pair<QWidget*, const char*>>{
             {lbl_subtitle, "lbl_subtitle"},
             {rb_ru, "rb_ru"},
             {rb_en, "rb_en"},
             {lbl_fw_card, "lbl_fw_card"},
             {lbl_firmware, "lbl_firmware"},
             {ent_zip, "ent_zip"},
             {btn_browse, "btn_browse"},
             {lbl_version, "lbl_version"},
             {lbl_version_value, "lbl_version_value"},
             {lbl_port_card, "lbl_port_card"},
             {lbl_port, "lbl_port"},
             {cmb_port, "cmb_port"},
             {btn_refresh, "btn_refresh"},
             {lbl_device, "lbl_device"},
             {device_dot, "device_dot"},
             {lbl_device_value, "lbl_device_value"},
             {btn_flash, "btn_flash"},
             {badge, "badge"},
             {lbl_status, "lbl_status"},
             {progress, "progress"},
             {btn_details, "btn_details"},
             {details_frame, "details_frame"},
             {details_text, "details_text"},
             {lbl_footer, "lbl_footer"},
         })
        widget->setObjectName(QLatin1String(name));

    // Changing the language retranslates the texts and asks for a new port listing that keeps the
    // selection.
    connect(rb_ru, &QRadioButton::clicked, this, [this] {
        lang.set(LANG_RU);
        _apply_language();
    });
    connect(rb_en, &QRadioButton::clicked, this, [this] {
        lang.set(LANG_EN);
        _apply_language();
    });
    connect(btn_browse, &QPushButton::clicked, this, &ProgrammerApp::select_zip);
    // activated fires only when the user picks an entry, not when code sets the index. Bumping the
    // epoch makes any listing under way stale: the watcher compares the epoch it saw at start and,
    // when it differs, shows nothing and keeps the notice owed. _port_changed then drops a
    // detection that belonged to another port.
    connect(cmb_port, &QComboBox::activated, this, [this] {
        port_var.set_from_widget(cmb_port->currentText());
        ++_port_epoch;
        _port_changed();
    });
    // The listing runs off the window's thread; show_refreshed shows the answer when it comes
    // back.
    connect(btn_refresh, &QPushButton::clicked, this, [this] { refresh_ports(); });
    connect(btn_flash, &QPushButton::clicked, this, &ProgrammerApp::start_flash);
    connect(btn_details, &QPushButton::clicked, this, &ProgrammerApp::toggle_details);
}

void ProgrammerApp::_bind_values()
{
    lang.bind([this](const QString& code) {
        rb_ru->setChecked(code == LANG_RU);
        rb_en->setChecked(code == LANG_EN);
    });
    zip_var.bind([this](const QString& path) { ent_zip->setText(path); });
    // findText returns -1 when the text is not an entry, and setting index -1 leaves the combo
    // with nothing shown.
    port_var.bind(
        [this](const QString& text) { cmb_port->setCurrentIndex(cmb_port->findText(text, Qt::MatchExactly)); });
    device_var.bind([this](const QString& text) { lbl_device_value->setText(text); });
    version_var.bind([this](const QString& text) { lbl_version_value->setText(text); });
    status_var.bind([this](const QString& text) {
        lbl_status->setText(text);
        // The status label wraps, so its height depends on the text; updateGeometry makes the
        // layout ask for that height again.
        lbl_status->updateGeometry();
    });
    // Clamped to the bar's 0 to 100 range before rounding: 99.6 shows as 100, -3 as 0, 150 as 100.
    progress_var.bind([this](double value) { progress->setValue(qRound(std::clamp(value, 0.0, 100.0))); });
    badge_var.bind([this](const QString& text) { badge->setText(text); });
}

}  // namespace halvorn
