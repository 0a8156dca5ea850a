#pragma once
// How the record operations run their modal dialogs. The application execs them; tests put in
// a runner that fills the fields and presses the buttons, so no test blocks on a modal.
#include <functional>

class QDialog;

namespace qv::records_ui {

// Runs the dialog modally and returns its result (QDialog::Accepted or QDialog::Rejected).
using DialogRunner = std::function<int(QDialog&)>;

// The application's runner: QDialog::exec().
int exec_dialog(QDialog& dialog);

}  // namespace qv::records_ui
