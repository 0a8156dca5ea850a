#pragma once
// The self-check a packaged installation runs to prove that billing works: against a scratch data
// folder it drives the real code (cases, time entries, invoice boundaries, an invoice with its PDF,
// the integrity record, the case workspace registry and the accessible names of every table) and
// prints one line per check.
#include <QString>
#include <iosfwd>

namespace qv::app {

struct AppContext;
struct StartupOptions;

inline constexpr char SCRATCH_MARKER[] = ".quorvane-billing-self-check";

// Runs every check against the scratch folder `path` (created when missing; refused when it is
// the data folder of `app`, inside it, or a folder with other content). Returns 0 when all pass,
// 2 otherwise.
int run_billing_self_check(AppContext& app, const QString& path, std::ostream& out);

// Installs the self-check as the start-up hook; when the arguments ask for it, the Qt
// application runs on the offscreen platform, so no display is needed.
void add_billing_self_check(StartupOptions& options);

}  // namespace qv::app
