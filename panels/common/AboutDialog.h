#pragma once

#include <QDialog>
#include <QString>

namespace panels {

// The programs' About box: name, version and an OK button that closes it.
class AboutDialog : public QDialog {
public:
    explicit AboutDialog(const QString& program, QWidget* parent = nullptr);
};

}  // namespace panels
