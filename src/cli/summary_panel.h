#pragma once
// A quiet, non-interactive operator panel for commands that only build texts (info): it holds
// the chosen mode, keeps the last status-line text, counts alarms without sounding them and
// answers every question No.

#include "app/null_panel.h"

namespace tq::cli {

using SummaryPanel = NullPanel;

}  // namespace tq::cli
