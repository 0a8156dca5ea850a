/*
 * Builds, without showing it, a dialog holding a bold heading, a read-only text view filled with
 * the help_guides sample workflow text, and a Close button at the bottom right. The dialog is
 * parented to `parent`, and Close accepts it.
 */
#include "support/ui/sample_workflow_dialog.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "support/help_guides.h"
#include "ui/ui_accessibility.h"
#include "ui/ui_theme.h"

namespace qv::support_ui {

QDialog* create_sample_workflow_dialog(QWidget* parent) {
    auto* dialog = new QDialog(parent);
    dialog->setWindowTitle("Sample Workflow");
    dialog->resize(520, 600);
    auto* layout = ui_theme::configure_dialog_layout(new QVBoxLayout(dialog));

    auto* heading = new QLabel("Sample Workflow");
    ui_theme::apply_text_role(heading, 15, QFont::Bold);
    layout->addWidget(heading);

    auto* view = new QPlainTextEdit();
    view->setReadOnly(true);
    // The length is passed explicitly, so the guide text need not end with a null byte.
    view->setPlainText(QString::fromUtf8(help_guides::SAMPLE_WORKFLOW.data(),
                                         static_cast<qsizetype>(help_guides::SAMPLE_WORKFLOW.size())));
    ui_accessibility::set_accessible(view, "Sample workflow",
                                     "Read-only example of the application workflow.");
    // Stretch factor 1 gives the text view all extra height when the dialog is resized.
    layout->addWidget(view, 1);

    auto* row = new QHBoxLayout();
    // The leading stretch pushes the Close button to the right edge of its row.
    row->addStretch(1);
    auto* close = new QPushButton("Close");
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    row->addWidget(close);
    layout->addLayout(row);

    // Escape closes through QDialog's own reject.
    ui_accessibility::apply_accessibility_defaults(dialog);
    return dialog;
}

}  // namespace qv::support_ui
