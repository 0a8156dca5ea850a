// The tour's status rules over a real first-use settings file, and the shape of the tour and
// guide tables the tour window relies on.
#include "support/application_tour.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/beta_settings.h"
#include "common/errors.h"
#include "support/help_guides.h"
#include "support/temp_app_data.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace qv::testing;
namespace tour = qv::application_tour;
namespace bs = qv::beta_settings;

namespace {

// The fixture works on a real settings file in the AppDataTest folder, and access wires the tour
// code to the real beta-settings load and save functions.
class ApplicationTourTest : public AppDataTest {
protected:
    // Creates the folder up front so store_status can write the file before any tour call.
    ApplicationTourTest() { fs::create_directories(app_data()); }
    fs::path file() const { return app_data() / "beta_settings.json"; }
    const tour::SettingsAccess access{bs::load_beta_settings, bs::save_beta_settings};

    // Writes the default settings with the given status and a reminder value of 30, so each test
    // can check that tour calls keep unrelated keys.
    void store_status(const std::string& status) {
        auto settings = bs::default_beta_settings();
        settings["guided_tour_status"] = status;
        settings["backup_reminder_days"] = 30;
        bs::save_beta_settings(file(), settings);
    }
    // Parses the file as it is on disk instead of loading it through the settings module.
    json stored() const { return json::parse(read_file(file())); }
};

TEST_F(ApplicationTourTest, MarkingPendingActsOnlyOnNotEligible) {
    // Only not-eligible moves to pending; pending stays pending, and completed and skipped are not
    // reopened.
    const std::pair<const char*, const char*> cases[] = {
        {"not-eligible", "pending"},
        {"pending", "pending"},
        {"completed", "completed"},
        {"skipped", "skipped"},
    };
    for (const auto& [before, after] : cases) {
        store_status(before);
        tour::mark_guided_tour_pending(file(), access);
        EXPECT_EQ(stored()["guided_tour_status"], after) << before;
        EXPECT_EQ(stored()["backup_reminder_days"], 30) << "other keys survive, from " << before;
    }
}

TEST_F(ApplicationTourTest, MissingFileBecomesPendingWithAllDefaults) {
    // With no file, marking pending writes the full default settings with only the status changed.
    tour::mark_guided_tour_pending(file(), access);
    json expected = bs::default_beta_settings();
    expected["guided_tour_status"] = "pending";
    EXPECT_EQ(stored(), expected);
}

TEST_F(ApplicationTourTest, ResolvingStoresTheOutcomeAndRefusesOthers) {
    for (const char* outcome : {"skipped", "completed"}) {
        store_status("pending");
        tour::resolve_guided_tour(file(), access, outcome);
        EXPECT_EQ(stored()["guided_tour_status"], outcome);
        EXPECT_EQ(stored()["backup_reminder_days"], 30);
        // Once resolved it never returns to pending.
        tour::mark_guided_tour_pending(file(), access);
        EXPECT_EQ(stored()["guided_tour_status"], outcome);
    }
    // Only skipped and completed are accepted outcomes; other statuses, an unknown word, empty
    // text and a capitalised variant are refused, and the file bytes must not change.
    for (const char* outcome : {"pending", "not-eligible", "started", "", "Skipped"}) {
        store_status("pending");
        const std::string before = read_file(file());
        try {
            tour::resolve_guided_tour(file(), access, outcome);
            ADD_FAILURE() << "accepted " << outcome;
        } catch (const qv::ValidationError& error) {
            EXPECT_STREQ(error.what(), "Guided-tour outcome is invalid.");
        }
        EXPECT_EQ(read_file(file()), before) << "file untouched for " << outcome;
    }
}

TEST_F(ApplicationTourTest, ResolvingIntoAnUnwritableFolderFails) {
    // A regular file in place of the settings folder makes the write fail, and the error must
    // surface as FileError.
    write_file(root() / "blocker", "a file where the folder should be");
    EXPECT_THROW(tour::resolve_guided_tour(root() / "blocker" / "beta_settings.json", access, "skipped"),
                 qv::FileError);
}

TEST_F(ApplicationTourTest, ShouldStartExactlyWhenPending) {
    // The tour starts only for an object whose status is the string "pending"; a boolean status, a
    // missing key, an array or a bare string does not start it.
    const std::pair<json, bool> cases[] = {
        {json{{"guided_tour_status", "pending"}}, true},
        {json{{"guided_tour_status", "not-eligible"}}, false},
        {json{{"guided_tour_status", "completed"}}, false},
        {json{{"guided_tour_status", "skipped"}}, false},
        {json{{"guided_tour_status", true}}, false},
        {json::object(), false},
        {json::array({"pending"}), false},
        {json("pending"), false},
    };
    for (const auto& [settings, expected] : cases) {
        EXPECT_EQ(tour::guided_tour_should_start(settings), expected) << settings.dump();
    }
}

TEST_F(ApplicationTourTest, StartedStatusLoadsAsDefaultsAndDoesNotStart) {
    // "started" is not a stored status, so loading replaces it with the default not-eligible.
    write_file(file(), R"({"version": 1, "welcome_acknowledged": true, "guided_tour_status": "started"})");
    const json settings = bs::load_beta_settings(file());
    EXPECT_EQ(settings["guided_tour_status"], "not-eligible");
    EXPECT_FALSE(tour::guided_tour_should_start(settings));
}

TEST_F(ApplicationTourTest, SchedulesTheAutomaticTourOnlyWhenPending) {
    for (const char* status : {"pending", "not-eligible", "completed", "skipped"}) {
        store_status(status);
        std::vector<int> delays;
        int started = 0;
        // The fake scheduler runs the action at once, so the test sees the requested delay of 250
        // ms and whether the start callback fired; when not pending, nothing is scheduled.
        const bool scheduled = tour::schedule_guided_tour_if_pending(
            file(), access,
            [&](int delay_ms, std::function<void()> action) {
                delays.push_back(delay_ms);
                action();
            },
            [&]() { ++started; });
        const bool pending = std::string(status) == "pending";
        EXPECT_EQ(scheduled, pending) << status;
        EXPECT_EQ(delays, pending ? std::vector<int>{250} : std::vector<int>{}) << status;
        EXPECT_EQ(started, pending ? 1 : 0) << status;
    }
}

// The tour window refuses misaligned tables at run time; these keep every shipped table usable.
TEST(TourTables, EveryStepHasOneValidWorkspaceAndText) {
    // Gathers the tour's own tables and every help guide's into one list, pairing each step list
    // with its workspace list.
    std::vector<std::tuple<std::string, const std::vector<tour::GuideStep>*, const std::vector<int>*>>
        tables = {{"tour", &tour::TOUR_STEPS, &tour::TOUR_WORKSPACES}};
    for (const auto& [key, guide] : qv::help_guides::GUIDES) {
        tables.emplace_back(key, &guide.steps, &guide.workspaces);
    }
    for (const auto& [name, steps, workspaces] : tables) {
        ASSERT_FALSE(steps->empty()) << name;
        // Steps and workspaces are matched by position, so the two lists must have the same
        // length.
        ASSERT_EQ(steps->size(), workspaces->size()) << name;
        for (std::size_t i = 0; i < steps->size(); ++i) {
            EXPECT_FALSE((*steps)[i].title.empty()) << name << " step " << i + 1;
            EXPECT_FALSE((*steps)[i].text.empty()) << name << " step " << i + 1;
            EXPECT_GE((*workspaces)[i], 0) << name << " step " << i + 1;
            // Each workspace index must lie between 0 and 6 inclusive.
            EXPECT_LE((*workspaces)[i], 6) << name << " step " << i + 1;
        }
    }
    // Fixes the tour at 10 steps and checks that no guide is registered under the key "updates".
    EXPECT_EQ(tour::TOUR_STEPS.size(), 10u);
    EXPECT_EQ(qv::help_guides::find_help_guide("updates"), nullptr);
}

}  // namespace
