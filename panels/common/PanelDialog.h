#pragma once

// Base of the operator programs' main dialogs: controls placed at positions
// given in dialog units, each control's numeric id kept as its object name,
// window timers by id, a modal message box, OK and Cancel that end the dialog
// through one overridable step, and an About entry in the context menu.
//
// Threads: everything here belongs to the GUI thread, except post(), which
// any thread may call while the dialog exists.

#include <QDialog>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace panels {

// A rectangle in dialog units: x and width in quarters of the dialog font's
// average character width, y and height in eighths of its height.
struct DialogRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

// Object name of the control with this id ("1002"); labels have none.
QString id_name(int id);

class PanelDialog : public QDialog {
public:
    static constexpr int kIdOk = 1;
    static constexpr int kIdCancel = 2;

    // caption: the window title and the program's name in the About box;
    // width and height in dialog units.
    PanelDialog(const QString& caption, int width_du, int height_du, QWidget* parent = nullptr);
    ~PanelDialog() override;

    // Dialog units to pixels with the dialog font's metrics, as the classic
    // dialog templates convert them.
    QRect to_pixels(const DialogRect& r) const;
    int average_char_width() const { return base_x_; }
    int char_height() const { return base_y_; }

    QPushButton* add_button(int id, const QString& caption, const DialogRect& r,
                            std::function<void()> on_click, bool is_default = false);
    // OK (id 1) and Cancel (id 2) end the dialog.
    QPushButton* add_ok(const QString& caption, const DialogRect& r);
    QPushButton* add_cancel(const QString& caption, const DialogRect& r);
    QListWidget* add_list_box(int id, const DialogRect& r, bool sorted);
    // An editable drop-down; r's height is that of the open list, as in a
    // dialog template, the closed box takes the height the style needs.
    QComboBox* add_combo_box(int id, const QStringList& items, const DialogRect& r, bool sorted);
    QCheckBox* add_check_box(int id, const QString& caption, const DialogRect& r);
    QLabel* add_label(const QString& text, const DialogRect& r);
    // A four-octet dotted IPv4 address field.
    QLineEdit* add_ip_address(int id, const DialogRect& r);

    template <class T>
    T* control(int id) const {
        return findChild<T*>(id_name(id), Qt::FindDirectChildrenOnly);
    }

    // Window timers: (re)starts timer `id` with a period in ms; kill_timer
    // stops it (an unknown id is fine). on_timer runs on each tick.
    void set_timer(int id, int period_ms);
    void kill_timer(int id);
    bool timer_running(int id) const { return timers_.count(id) != 0; }

    // Modal message box with the dialog's caption; returns when it is closed.
    void message_box(const QString& text);

    // Runs fn on the GUI thread later; never waits for it, so a library
    // thread may call it while the GUI thread waits for that library thread
    // to end. A call still queued when the dialog is destroyed is dropped.
    void post(std::function<void()> fn);

    void show_about();

protected:
    virtual void on_timer(int /*id*/) {}
    // Runs before the dialog ends, whether by OK, Cancel, Escape or the close
    // box: the place to stop a station while the dialog still exists.
    virtual void on_end() {}

    void done(int result) override;
    bool event(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void place(QWidget* w, int id, const DialogRect& r);

    QString caption_;
    int base_x_ = 0;
    int base_y_ = 0;
    std::map<int, int> timers_;  // window timer id -> Qt timer id

    // Calls handed over by other threads. The data passes under this mutex,
    // not inside Qt's event queue, and one wake-up event serves every call
    // that arrived before the GUI thread took them.
    std::mutex posted_mutex_;
    std::deque<std::function<void()>> posted_;
    bool wake_pending_ = false;
};

}  // namespace panels
