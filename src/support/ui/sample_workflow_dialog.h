#pragma once
// The read-only "Sample Workflow" dialog: the recommended order of work, from a case to a backup.
class QDialog;
class QWidget;

namespace qv::support_ui {

// A new dialog (not shown) over `parent`; the caller owns it.
QDialog* create_sample_workflow_dialog(QWidget* parent);

}  // namespace qv::support_ui
