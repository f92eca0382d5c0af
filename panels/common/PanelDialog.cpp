/*
 * Base for the panels' dialogs: it places controls given in dialog template units, keeps timers
 * under the caller's own ids, and runs functions posted from other threads. Derived constructors
 * call the add_ methods, which return widgets owned by the dialog. Ticks arrive in timerEvent and
 * go to on_timer; posted functions wait in a queue guarded by posted_mutex_ until event runs them
 * on the GUI thread. Closing goes through done, which calls on_end before the remaining timers are
 * killed.
 */
#include "panels/common/PanelDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimerEvent>

#include "panels/common/AboutDialog.h"

namespace panels {

namespace {

// The dialogs were drawn for this face; where it is missing, a face with the
// same (CJK) coverage is preferred, then whatever the platform falls back to.
QFont dialog_font() {
    // A static initialiser, so the substitutes are registered once per process, before the first
    // font of this name is made.
    static const bool substituted = [] {
        QFont::insertSubstitutions(
            QStringLiteral("宋体"),
            {QStringLiteral("SimSun"), QStringLiteral("NSimSun"), QStringLiteral("WenQuanYi Micro Hei")});
        return true;
    }();
    (void)substituted;
    QFont font(QStringLiteral("宋体"));
    font.setPointSize(9);
    return font;
}

// Halves round away from zero: 7 * 6 / 4 is 10.5 and gives 11, and -7 gives -11. The product is
// taken in long long so that it can't overflow an int.
int mul_div(int value, int numerator, int denominator) {
    // Rounded like the classic MulDiv, also for negative values.
    const long long p = static_cast<long long>(value) * numerator;
    return static_cast<int>(p >= 0 ? (p + denominator / 2) / denominator
                                   : (p - denominator / 2) / denominator);
}

}  // namespace

QString id_name(int id) {
    return QString::number(id);
}

PanelDialog::PanelDialog(const QString& caption, int width_du, int height_du, QWidget* parent)
    : QDialog(parent), caption_(caption) {
    // The font comes first, because the base units are measured from it and to_pixels needs both
    // of them for the size set below.
    setFont(dialog_font());
    const QFontMetrics fm(font());
    // Average character width over the Latin alphabet, rounded, and the
    // font's full height: the base units of a dialog template.
    const int alphabet =
        fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Adding 1 before halving rounds the average of the 52 letters: a width of 312 gives 6, and
    // 338, an average of 6.5, gives 7.
    base_x_ = (alphabet / 26 + 1) / 2;
    base_y_ = fm.height();
    setWindowTitle(caption);
    setFixedSize(to_pixels({0, 0, width_du, height_du}).size());
}

// on_end is not called from here, since the derived part is already gone; a derived class has to
// stop its own work in its destructor.
PanelDialog::~PanelDialog() = default;

// A horizontal unit is a quarter of base_x_ and a vertical one an eighth of base_y_: with base_x_
// 6, a width of 344 becomes 516 pixels.
QRect PanelDialog::to_pixels(const DialogRect& r) const {
    return QRect(mul_div(r.x, base_x_, 4), mul_div(r.y, base_y_, 8), mul_div(r.w, base_x_, 4),
                 mul_div(r.h, base_y_, 8));
}

void PanelDialog::place(QWidget* w, int id, const DialogRect& r) {
    // Id 0 marks a control nobody looks up, such as a label; it gets no object name.
    if (id != 0)
        w->setObjectName(id_name(id));
    w->setGeometry(to_pixels(r));
}

QPushButton* PanelDialog::add_button(int id, const QString& caption, const DialogRect& r,
                                     std::function<void()> on_click, bool is_default) {
    auto* button = new QPushButton(caption, this);
    place(button, id, r);
    // Push buttons in a QDialog are auto-default by default and would take over the Enter key when
    // focused; with this off, Enter elsewhere stays with the default button.
    button->setAutoDefault(false);
    button->setDefault(is_default);
    // An empty function leaves the button unconnected, so a click never calls an empty
    // std::function.
    if (on_click)
        connect(button, &QPushButton::clicked, this, [f = std::move(on_click)] { f(); });
    return button;
}

QPushButton* PanelDialog::add_ok(const QString& caption, const DialogRect& r) {
    // accept and the reject of Cancel both lead to done, so either button runs on_end.
    return add_button(
        kIdOk, caption, r, [this] { accept(); }, true);
}

QPushButton* PanelDialog::add_cancel(const QString& caption, const DialogRect& r) {
    return add_button(kIdCancel, caption, r, [this] { reject(); });
}

QListWidget* PanelDialog::add_list_box(int id, const DialogRect& r, bool sorted) {
    auto* list = new QListWidget(this);
    place(list, id, r);
    // Unsorted lists keep the order of arrival, which a command log needs.
    list->setSortingEnabled(sorted);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    return list;
}

QComboBox* PanelDialog::add_combo_box(int id, const QStringList& items, const DialogRect& r, bool sorted) {
    auto* combo = new QComboBox(this);
    // The user may type a text outside the list, such as a device path, so callers have to check
    // what they read. NoInsert keeps typed texts out of the list.
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    QStringList list = items;
    if (sorted)
        list.sort();
    combo->addItems(list);
    // addItems selects the first item of an empty box; -1 leaves nothing chosen until the caller
    // sets a text.
    combo->setCurrentIndex(-1);
    place(combo, id, r);
    // The template's height includes the opened list, so the closed box is cut to its natural
    // height.
    QRect g = combo->geometry();
    g.setHeight(combo->sizeHint().height());
    combo->setGeometry(g);
    // The open list shows as many items as the template's height holds.
    const int item_height = QFontMetrics(font()).height();
    // With 98 pixels in all, a closed box of 24 and items of 16, (98 - 24) / 16 shows 4 items. The
    // outer max keeps at least one when the template leaves no room, the inner one prevents a
    // division by zero.
    combo->setMaxVisibleItems(std::max(1, (to_pixels(r).height() - g.height()) / std::max(1, item_height)));
    return combo;
}

QCheckBox* PanelDialog::add_check_box(int id, const QString& caption, const DialogRect& r) {
    auto* box = new QCheckBox(caption, this);
    place(box, id, r);
    return box;
}

QLabel* PanelDialog::add_label(const QString& text, const DialogRect& r) {
    auto* label = new QLabel(text, this);
    place(label, 0, r);
    return label;
}

QLineEdit* PanelDialog::add_ip_address(int id, const DialogRect& r) {
    auto* edit = new QLineEdit(this);
    // Four numbers from 0 to 255 without leading zeros. The validator blocks impossible input but
    // lets an unfinished address stand, so the text can still be incomplete when read.
    static const QRegularExpression dotted(
        QStringLiteral(R"(^((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)\.){3}(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)$)"));
    edit->setValidator(new QRegularExpressionValidator(dotted, edit));
    place(edit, id, r);
    return edit;
}

void PanelDialog::set_timer(int id, int period_ms) {
    // Setting an id again replaces its timer; otherwise the old Qt timer would run on with no
    // entry to stop it by.
    kill_timer(id);
    const int qt_id = startTimer(period_ms);
    // startTimer returns 0 on failure; no entry is made then, and a later kill_timer does nothing.
    if (qt_id != 0)
        timers_[id] = qt_id;
}

void PanelDialog::kill_timer(int id) {
    auto it = timers_.find(id);
    if (it == timers_.end())
        return;
    killTimer(it->second);
    timers_.erase(it);
}

void PanelDialog::timerEvent(QTimerEvent* event) {
    for (const auto& [id, qt_id] : timers_) {
        if (qt_id == event->timerId()) {
            on_timer(id);
            // Must leave the loop at once: on_timer may set or kill timers, which changes the map
            // being walked.
            return;
        }
    }
    QDialog::timerEvent(event);
}

void PanelDialog::message_box(const QString& text) {
    QMessageBox box(QMessageBox::Warning, caption_, text, QMessageBox::Ok, this);
    // exec runs its own event loop, so timers and posted calls go on while the box is open.
    box.exec();
}

namespace {
// The type is registered on first use and then shared by all dialogs; initialising a local static
// is thread-safe, which matters because post runs on any thread.
QEvent::Type run_posted_event() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}
}  // namespace

void PanelDialog::post(std::function<void()> fn) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(posted_mutex_);
        posted_.push_back(std::move(fn));
        // Only the first post of a batch sends an event: three posts before the GUI thread wakes
        // give one event and three calls.
        wake = !wake_pending_;
        wake_pending_ = true;
    }
    // postEvent only queues: the caller never waits for the GUI thread. An
    // event still queued when the dialog is destroyed is dropped with it.
    if (wake)
        QCoreApplication::postEvent(this, new QEvent(run_posted_event()));
}

bool PanelDialog::event(QEvent* event) {
    if (event->type() != run_posted_event())
        return QDialog::event(event);
    std::deque<std::function<void()>> calls;
    {
        std::lock_guard<std::mutex> lock(posted_mutex_);
        // The batch is taken under the lock but run after it is released, so a call may itself
        // post without deadlock. With wake_pending_ cleared, that post sends a new event.
        calls.swap(posted_);
        wake_pending_ = false;
    }
    // Calls run in the order they were queued.
    for (auto& call : calls) call();
    return true;
}

void PanelDialog::show_about() {
    AboutDialog about(caption_, this);
    about.exec();
}

void PanelDialog::done(int result) {
    // Runs first, while the widgets and timers still exist. It may call kill_timer, so the loop
    // below has to come after it.
    on_end();
    for (const auto& [id, qt_id] : timers_) killTimer(qt_id);
    timers_.clear();
    // Comes last because it hides the dialog and ends exec.
    QDialog::done(result);
}

void PanelDialog::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    // The action's handler opens the About box modally, with the dialog's caption as the program
    // name.
    menu.addAction(QStringLiteral("About %1...").arg(caption_), this, [this] { show_about(); });
    menu.exec(event->globalPos());
}

}  // namespace panels
