/*
 * Builds a small modal box from the caller's program name, with a fixed version text and one OK
 * button.
 */
#include "panels/common/AboutDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace panels {

AboutDialog::AboutDialog(const QString& program, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About %1").arg(program));
    auto* layout = new QVBoxLayout(this);
    auto* name = new QLabel(QStringLiteral("%1 Version 1.0").arg(program), this);
    // The object name lets findChild pick out this label; the protocol label has none.
    name->setObjectName(QStringLiteral("about_name"));
    layout->addWidget(name);
    layout->addWidget(new QLabel(QStringLiteral("IEC 60870-5-101/104 operator program"), this));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    // The button box only emits accepted; this connection is what closes the dialog.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

}  // namespace panels
