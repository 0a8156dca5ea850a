#pragma once
// The three data tabs of the case workspace: communications, time entries and billing. Each
// shows the rows the window hands it, filters or sums them, and reports the user's requests as
// signals carrying ids; none of them reads or writes the database. This header includes them all.
#include "workspace/ui/case_billing_tab.h"
#include "workspace/ui/case_communications_tab.h"
#include "workspace/ui/case_time_entries_tab.h"
#include "workspace/ui/case_workspace_tab_values.h"
