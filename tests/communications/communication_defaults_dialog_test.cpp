// The communication defaults dialog: what it shows, restores and writes.
#include "communications_ui_fixture.h"

namespace qv::testing {
namespace {

class CommunicationDefaultsDialogTest : public CommunicationsUiTest {
protected:
    // Clicks the button in the dialog's own button box, so the same slots run as for a user's
    // click.
    static void press(CommunicationDefaultsDialog& dialog, QDialogButtonBox::StandardButton button) {
        dialog.button_box()->button(button)->click();
    }

    // Parses the file as saved; nlohmann throws if the bytes are not JSON, which fails the test.
    nlohmann::json stored_file() {
        return nlohmann::json::parse(read_file(defaults::get_communication_defaults_file()));
    }

    // All eight values differ from the built-ins, which are 0.1 hours, a 0 meeting minimum and
    // both switches on. A field the dialog fails to load or save therefore shows as a mismatch.
    static defaults::CommunicationDefaults customised() {
        defaults::CommunicationDefaults values;
        values.email_default_hours = 0.5;
        values.text_default_hours = 0.25;
        values.call_use_actual_duration = false;
        values.call_default_hours = 1.0;
        values.call_minimum_hours = 0.3;
        values.meeting_use_actual_duration = false;
        values.meeting_default_hours = 2.0;
        values.meeting_minimum_hours = 0.75;
        return values;
    }
};

// Restore Defaults only resets the controls. The file bytes and the status list stay as they were
// until Save, which then writes the built-ins' JSON and reports one status.
TEST_F(CommunicationDefaultsDialogTest, RestoreDefaultsWritesNothingUntilSaveWritesTheBuiltIns) {
    defaults::save_communication_defaults(customised());
    const std::string before = read_file(defaults::get_communication_defaults_file());

    // The callback is set before show_communication_defaults, which opens the dialog; the callback
    // acts on it while it is up.
    expect_dialog<CommunicationDefaultsDialog>([&](CommunicationDefaultsDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Communication Defaults");
        // A null parent from the caller makes the dialog a child of the main window; the next test
        // passes its own parent instead.
        EXPECT_EQ(dialog.parentWidget(), &main_window);
        EXPECT_EQ(dialog.values(), customised());
        press(dialog, QDialogButtonBox::RestoreDefaults);
        EXPECT_EQ(dialog.values(), defaults::COMMUNICATION_DEFAULTS);
        EXPECT_EQ(read_file(defaults::get_communication_defaults_file()), before);
        EXPECT_TRUE(statuses.isEmpty());
        press(dialog, QDialogButtonBox::Save);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    });

    communications_ui::show_communication_defaults(*page, nullptr, runner());

    nlohmann::json built_in;
    defaults::to_json(built_in, defaults::COMMUNICATION_DEFAULTS);
    EXPECT_EQ(stored_file(), built_in);
    EXPECT_EQ(statuses, QStringList{"Communication defaults saved."});
    // A successful save reports only through the status line, with no message box.
    EXPECT_TRUE(prompts.shown().empty());
}

TEST_F(CommunicationDefaultsDialogTest, SaveWritesEveryControlUnderItsKey) {
    QWidget other_parent;
    expect_dialog<CommunicationDefaultsDialog>([&](CommunicationDefaultsDialog& dialog) {
        EXPECT_EQ(dialog.values(), defaults::COMMUNICATION_DEFAULTS);
        EXPECT_EQ(dialog.parentWidget(), &other_parent);
        const defaults::CommunicationDefaults wanted = customised();
        dialog.email_default_spin()->setValue(wanted.email_default_hours);
        dialog.text_default_spin()->setValue(wanted.text_default_hours);
        dialog.call_use_actual_check()->setChecked(wanted.call_use_actual_duration);
        dialog.call_default_spin()->setValue(wanted.call_default_hours);
        dialog.call_minimum_spin()->setValue(wanted.call_minimum_hours);
        dialog.meeting_use_actual_check()->setChecked(wanted.meeting_use_actual_duration);
        dialog.meeting_default_spin()->setValue(wanted.meeting_default_hours);
        dialog.meeting_minimum_spin()->setValue(wanted.meeting_minimum_hours);
        press(dialog, QDialogButtonBox::Save);
    });

    communications_ui::show_communication_defaults(*page, &other_parent, runner());

    // Loading the file back checks every field through the struct, and the two raw keys check the
    // names written.
    EXPECT_EQ(defaults::load_communication_defaults(), customised());
    const nlohmann::json file = stored_file();
    EXPECT_EQ(file.at("meeting_minimum_hours"), 0.75);
    EXPECT_EQ(file.at("call_use_actual_duration"), false);
    EXPECT_EQ(status(), "Communication defaults saved.");
}

// The atomic write cannot replace a folder, so Save fails. The dialog must stay open with the
// typed value and show one warning parented to itself. It must leave neither a status nor the
// temporary file behind.
TEST_F(CommunicationDefaultsDialogTest, UnwritableFileWarnsAndKeepsTheDialogOpen) {
    // A folder where the file belongs: the temporary file cannot replace it.
    std::filesystem::create_directories(defaults::get_communication_defaults_file());

    expect_dialog<CommunicationDefaultsDialog>([&](CommunicationDefaultsDialog& dialog) {
        dialog.email_default_spin()->setValue(0.4);
        press(dialog, QDialogButtonBox::Save);
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        ASSERT_EQ(prompts.shown().size(), 1u);
        EXPECT_EQ(prompts.last().icon, ui::MessageIcon::Warning);
        EXPECT_EQ(prompts.last().title, "Invalid Communication Defaults");
        EXPECT_FALSE(prompts.last().text.isEmpty());
        EXPECT_EQ(prompts.last().parent, &dialog);
        EXPECT_DOUBLE_EQ(dialog.email_default_spin()->value(), 0.4);
        press(dialog, QDialogButtonBox::Cancel);
    });

    communications_ui::show_communication_defaults(*page, nullptr, runner());

    EXPECT_TRUE(statuses.isEmpty());
    EXPECT_TRUE(std::filesystem::is_directory(defaults::get_communication_defaults_file()));
    EXPECT_FALSE(std::filesystem::exists(app_data() / "communication_defaults.tmp"));
}

// Cancel after an edit must not create the file at all.
TEST_F(CommunicationDefaultsDialogTest, CancelWritesNothing) {
    expect_dialog<CommunicationDefaultsDialog>([&](CommunicationDefaultsDialog& dialog) {
        dialog.email_default_spin()->setValue(3.0);
        press(dialog, QDialogButtonBox::Cancel);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    });

    communications_ui::show_communication_defaults(*page, nullptr, runner());

    EXPECT_FALSE(std::filesystem::exists(defaults::get_communication_defaults_file()));
    EXPECT_TRUE(statuses.isEmpty());
}

}  // namespace
}  // namespace qv::testing
