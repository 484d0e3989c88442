#pragma once
// The builders of the twenty INTELLIGENCE panels, one per panel name, and the card that frames
// whichever is open. Each builder computes its panel from the window's cached results and
// direct calls of the core, builds a new body at every call, and keeps no state.

#include "app/shell/main_window.h"

#include <string_view>

namespace Tarrow::App::Panels {

using Result = MainWindow::PanelResult;

// Reports.
Result FunnelPanel(MainWindow& w);
Result TrendPanel(MainWindow& w);
Result GapPanel(MainWindow& w);
Result VisitRatePanel(MainWindow& w);
Result ZeroClickPanel(MainWindow& w);
Result NewlyCitedPanel(MainWindow& w);
Result GoneQuietPanel(MainWindow& w);
Result LagPanel(MainWindow& w);
Result CoveragePanel(MainWindow& w);
Result ContaminationPanel(MainWindow& w);
Result ErrorsPanel(MainWindow& w);
Result CrawlersPanel(MainWindow& w);
Result ShadowPanel(MainWindow& w);

// Instruments.
Result LabPanel(MainWindow& w);
Result SeriesPanel(MainWindow& w);
Result ForecastPanel(MainWindow& w);
Result TrialsPanel(MainWindow& w);
Result WatchlistPanel(MainWindow& w);
Result DiscoveryPanel(MainWindow& w);
Result ForcedPanel(MainWindow& w);

// The builder of an exact, case-sensitive panel name; null for any other name.
using Builder = Result (*)(MainWindow& w);
Builder BuilderFor(std::string_view name);

// The card of a built panel: header (title with the help of `name`, verdict badge, the
// "export csv ↓" link when the result names a CSV kind), subtitle and body.
Box* Card(MainWindow& w, const std::string& name, Result result);

}  // namespace Tarrow::App::Panels
