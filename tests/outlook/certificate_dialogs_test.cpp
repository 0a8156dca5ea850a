// The consent dialog, the setup and the first-use offer, driven through scripted prompts with
// the Windows steps recorded and a real TLS listener where the setup verifies the pages.
#include "outlook/ui/certificate_dialogs.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "certificate_test_support.h"
#include "common/json_file.h"
#include "support/temp_app_data.h"
#include "ui/scripted_prompts.h"

namespace qv::testing {
namespace {

namespace oc = outlook_certificate;
namespace fs = std::filesystem;
using ui::MessageIcon;
using ui::ScriptedPrompts;
using ui::ShownPrompt;

const QString CONSENT_TEXT =
    "Outlook needs a trusted local certificate to connect securely to Quorvane. Set it up now?";
const QString CONSENT_DETAILS =
    "This trusts only the certificate created for this application on this Windows account. It is used only "
    "between Outlook and the desktop application on this computer and does not enable internet or cloud "
    "access. Windows will ask you to confirm this exact certificate next.";
const QString FAILURE_TEXT =
    "The Outlook add-in certificate could not be set up. Use Help > Repair Outlook Add-in and try again.\n\n"
    "Reference: OUTLOOK-CERT-SETUP";
const QString READY_TEXT =
    "The Outlook add-in certificate was set up successfully. Close and reopen Outlook to finish.";
// SET_UP and NOT_NOW are button indexes fed to ScriptedPrompts; expect_consent requires the
// buttons "Set Up" then "Not Now", so 0 and 1 must follow that order.
constexpr int SET_UP = 0;
constexpr int NOT_NOW = 1;

// Falls back to a default object with the prompted flag false when the file is missing or holds
// anything but a JSON object, so prompted_flag reads false right after the settings file is
// removed.
nlohmann::json load_settings(const fs::path& path) {
    auto value = json_file::read(path);
    if (value && value->is_object()) {
        return *value;
    }
    return {{"version", 1}, {"outlook_certificate_prompted", false}, {"guided_tour_status", "not-eligible"}};
}

// Writes the file atomically and returns the settings it was given, matching the shape the setup
// context expects for its save callback.
nlohmann::json save_settings(const fs::path& path, const nlohmann::json& settings) {
    json_file::write_atomic(path, settings, true);
    return settings;
}

// A port with nothing listening on it: a TLS server that has already stopped.
int closed_port(const fs::path& certificate, const fs::path& key) {
    // The server binds an ephemeral port and is destroyed on return, which stops it, so the
    // returned port has no listener and a page check against it has nothing to reach.
    LocalTlsServer server(certificate, key);
    return server.port();
}

// The fixture holds the scripted prompts, the Windows fakes and the flags read by the context
// callbacks, so each case changes behaviour by setting these members before it calls context().
class CertificateDialogsTest : public AppDataTest {
protected:
    CertificateDialogsTest() {
        fs::create_directories(app_data());
        // The certificate and key paths come from the app data directory once; tests check these
        // files to tell whether a setup created a certificate.
        std::tie(cert, key) = oc::certificate_paths(app_data());
    }

    // The callbacks capture this, so listener_running and tour_visible are read when setup calls
    // them, not when the context is built; services are copied in, so build the context after
    // arranging the fakes.
    outlook_ui::CertificateSetupContext context(const oc::SystemServices& services) {
        outlook_ui::CertificateSetupContext c;
        c.prompts = &prompts;
        c.app_data_directory = app_data();
        c.settings_file = settings_file();
        c.load_settings = load_settings;
        c.save_settings = save_settings;
        c.https_listener_running = [this] { return listener_running; };
        c.manifest_version = [] { return std::string("2.0.9.0"); };
        c.guided_tour_visible = [this] { return tour_visible; };
        c.services = services;
        c.endpoint = endpoint;
        return c;
    }

    fs::path settings_file() const { return app_data() / "beta_settings.json"; }
    // Returns the raw JSON value, so it compares equal to a bool, and reads false when no settings
    // file exists.
    nlohmann::json prompted_flag() const {
        return load_settings(settings_file())["outlook_certificate_prompted"];
    }
    void set_prompted(bool value) {
        auto settings = load_settings(settings_file());
        settings["outlook_certificate_prompted"] = value;
        save_settings(settings_file(), settings);
    }

    void expect_consent(const ShownPrompt& shown, const QString& title = "Set Up Outlook Add-in") {
        EXPECT_EQ(shown.kind, ShownPrompt::Kind::Message);
        EXPECT_EQ(shown.icon, MessageIcon::Information);
        EXPECT_EQ(shown.title, title);
        EXPECT_EQ(shown.text, CONSENT_TEXT);
        EXPECT_EQ(shown.informative_text, CONSENT_DETAILS);
        EXPECT_EQ(shown.buttons, (QStringList{"Set Up", "Not Now"}));
    }

    ScriptedPrompts prompts;
    // Held through unique_ptr because WindowsFakes cannot be copied and cases replace it with a
    // fresh instance; services() holds pointers into the instance it came from.
    std::unique_ptr<WindowsFakes> windows = std::make_unique<WindowsFakes>();
    bool listener_running = false;
    bool tour_visible = false;
    oc::EndpointOptions endpoint;
    fs::path cert;
    fs::path key;
};

TEST_F(CertificateDialogsTest, ConsentIsTrueOnlyForSetUp) {
    const struct {
        std::optional<int> button;  // none: closed with Esc
        bool consent;
    } cases[] = {{SET_UP, true}, {NOT_NOW, false}, {std::nullopt, false}};
    for (const auto& c : cases) {
        // A separate ScriptedPrompts per case keeps shown() to the one prompt of this call.
        ScriptedPrompts scripted;
        if (c.button) {
            scripted.push_button(*c.button);
        }
        EXPECT_EQ(outlook_ui::outlook_certificate_consent(scripted, nullptr), c.consent);
        ASSERT_EQ(scripted.shown().size(), 1u);
        expect_consent(scripted.last());
    }
    ScriptedPrompts repair;
    // The optional third argument changes only the title; the text, details and buttons stay those
    // of the consent dialog.
    outlook_ui::outlook_certificate_consent(repair, nullptr, "Repair Outlook Add-in");
    expect_consent(repair.last(), "Repair Outlook Add-in");
}

// Not Now on the first-run path writes the prompted flag true and so creates the settings file,
// while on the other path nothing is written; neither path makes a certificate or runs a console
// command.
TEST_F(CertificateDialogsTest, DecliningRecordsTheAnswerOnlyOnTheFirstRunPath) {
    for (const bool first_run : {true, false}) {
        SCOPED_TRACE(first_run);
        // Removing the file lets the existence check show whether declining wrote any settings.
        fs::remove(settings_file());
        prompts.clear();
        prompts.push_button(NOT_NOW);
        EXPECT_FALSE(outlook_ui::setup_outlook_certificate(context(windows->services()), first_run));
        ASSERT_EQ(prompts.shown().size(), 1u);
        EXPECT_EQ(prompted_flag(), first_run);
        EXPECT_EQ(fs::exists(settings_file()), first_run);
        EXPECT_FALSE(fs::exists(cert));
        EXPECT_TRUE(windows->console.calls.empty());
    }
}

// Each case breaks a different step after consent; every case must end with the same warning and
// leave the prompted flag false, so the offer can appear again later.
TEST_F(CertificateDialogsTest, FailedSetupWarnsWithTheReferenceAndLeavesTheOfferOpen) {
    const struct {
        const char* name;
        std::function<oc::SystemServices()> arrange;
    } cases[] = {
        {"trust store unavailable off Windows", [] { return oc::SystemServices{}; }},
        {"user cancels the Windows confirmation",
         [this] {
             // A nonzero exit from the console runner leaves the fake store unchanged and makes
             // the trust step fail.
             windows->addstore_exit_code = 1;
             return windows->services();
         }},
        {"key cannot be protected",
         [this] {
             // Replaces the default responder, so whoami no longer answers WHOAMI_OUTPUT; every
             // command exits 0 with one quoted field.
             windows->commands.respond = [](const RecordedCommand&) { return command_result(0, "\"one\""); };
             return windows->services();
         }},
        {"listener running but pages unreachable",
         [this] {
             // The certificate is made first so closed_port can load it; the listener is reported
             // running, so setup tries the pages on a port where nothing answers.
             oc::ensure_valid_certificate(app_data());
             listener_running = true;
             endpoint = {closed_port(cert, key), cert};
             return windows->services();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Everything a case may change is reset first; arrange runs afterwards because it edits
        // the fresh fakes and may create files.
        fs::remove_all(app_data());
        fs::create_directories(app_data());
        set_prompted(false);
        prompts.clear();
        listener_running = false;
        windows = std::make_unique<WindowsFakes>();
        const oc::SystemServices services = c.arrange();
        prompts.push_button(SET_UP);

        EXPECT_FALSE(outlook_ui::setup_outlook_certificate(context(services), true));

        // Exactly two prompts: the consent dialog, then the warning.
        ASSERT_EQ(prompts.shown().size(), 2u);
        expect_consent(prompts.shown()[0]);
        const ShownPrompt& warning = prompts.shown()[1];
        EXPECT_EQ(warning.icon, MessageIcon::Warning);
        EXPECT_EQ(warning.title, "Outlook Add-in Setup");
        EXPECT_EQ(warning.text, FAILURE_TEXT);
        EXPECT_EQ(prompted_flag(), false);
    }
}

TEST_F(CertificateDialogsTest, SuccessfulSetupTrustsVerifiesAndRecordsTheAnswer) {
    // One certificate and one server serve both passes; the store is emptied on each pass, so
    // trust has to be added again every time.
    oc::ensure_valid_certificate(app_data());
    LocalTlsServer server(cert, key);
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running);
        set_prompted(false);
        prompts.clear();
        windows->store.entries.clear();
        listener_running = running;
        endpoint = {server.port(), cert};
        // The request counter of the shared server is cumulative, so this pass is measured as a
        // difference.
        const int requests_before = server.requests();
        prompts.push_button(SET_UP);

        // The second argument is false, yet a successful setup still records the prompted flag as
        // true.
        EXPECT_TRUE(outlook_ui::setup_outlook_certificate(context(windows->services()), false));

        ASSERT_EQ(prompts.shown().size(), 2u);
        const ShownPrompt& ready = prompts.shown()[1];
        EXPECT_EQ(ready.icon, MessageIcon::Information);
        EXPECT_EQ(ready.title, "Outlook Add-in Ready");
        EXPECT_EQ(ready.text, READY_TEXT);
        EXPECT_EQ(prompted_flag(), true);
        EXPECT_TRUE(oc::certificate_is_trusted(cert, windows->services()));
        // Both pages are fetched over verified HTTPS only while the listener runs.
        EXPECT_EQ(server.requests() - requests_before, running ? 2 : 0);
    }
}

// Consent is offered only when the tour is hidden, the question is unanswered and the certificate
// is not known to be trusted; unknown trust and a certificate that cannot be prepared both still
// lead to the offer.
TEST_F(CertificateDialogsTest, OfferRunsTheFirstRunSetupOnlyWhenNeeded) {
    const struct {
        const char* name;
        std::function<oc::SystemServices()> arrange;
        bool offered;
    } cases[] = {
        {"guided tour on screen",
         [this] {
             tour_visible = true;
             return windows->services();
         },
         false},
        {"already answered",
         [this] {
             set_prompted(true);
             return windows->services();
         },
         false},
        {"already trusted",
         [this] {
             const auto files = oc::ensure_valid_certificate(app_data());
             // Putting the DER of the created certificate into the fake store makes the trust
             // check pass.
             windows->store.entries.push_back(oc::load_certificate(files.certificate_path).der());
             return windows->services();
         },
         false},
        {"not trusted", [this] { return windows->services(); }, true},
        {"trust unknown off Windows", [] { return oc::SystemServices{}; }, true},
        {"certificate cannot be prepared",
         [this] {
             // Every command, whoami included, now exits 1.
             windows->commands.respond = [](const RecordedCommand&) { return command_result(1); };
             return windows->services();
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(app_data());
        fs::create_directories(app_data());
        prompts.clear();
        tour_visible = false;
        windows = std::make_unique<WindowsFakes>();
        const oc::SystemServices services = c.arrange();
        // Read after arrange, so the cases without an offer can check that the offer left the flag
        // as arrange set it.
        const bool answered_before = fs::exists(settings_file()) && prompted_flag() == true;
        // Not Now is pushed in every case; where nothing is offered it simply stays unused.
        prompts.push_button(NOT_NOW);

        outlook_ui::offer_outlook_certificate_setup(context(services));

        if (c.offered) {
            ASSERT_EQ(prompts.shown().size(), 1u);
            expect_consent(prompts.shown()[0]);
            EXPECT_EQ(prompted_flag(), true);  // declined on the first-run path
        } else {
            EXPECT_TRUE(prompts.shown().empty());
            EXPECT_EQ(prompted_flag(), answered_before);
        }
    }
    // While the tour is on screen nothing else happens either: no certificate is made.
    fs::remove_all(app_data());
    fs::create_directories(app_data());
    tour_visible = true;
    // The tour check comes before certificate preparation, so no certificate file appears.
    outlook_ui::offer_outlook_certificate_setup(context(windows->services()));
    EXPECT_FALSE(fs::exists(cert));
}

}  // namespace
}  // namespace qv::testing
