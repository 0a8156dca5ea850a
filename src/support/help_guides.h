#pragma once
// The four help guides of the Help menu, each a short run of steps shown by the tour window with
// the workspace each step talks about, and the sample workflow text.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/application_tour.h"

namespace qv::help_guides {

struct HelpGuide {
    std::string title;  // window title
    std::vector<application_tour::GuideStep> steps;
    std::vector<int> workspaces;  // one per step
};

// Microsoft's page for adding a custom Outlook add-in from a file.
inline constexpr std::string_view OUTLOOK_SIDELOAD_URL = "https://aka.ms/olksideload";

// Keyed by "getting_started", "outlook", "mobile" and "backup".
extern const std::map<std::string, HelpGuide> GUIDES;

// The guide with this key, or null for a key that is not one of the four.
const HelpGuide* find_help_guide(const std::string& key);

// The recommended order of work, one item per line, ending with a line feed.
extern const std::string SAMPLE_WORKFLOW;

}  // namespace qv::help_guides
