// The panels that this build of the window does not have: each shows its name over an empty body.

#include "app/intelligence/panels.h"

namespace Tarrow::App::Panels {

namespace {
Result Pending(const char* name) {
    Result r;
    r.Title = name;
    r.Body = new Box;
    return r;
}
}  // namespace

Result LabPanel(MainWindow&) {
    return Pending("The Lab");
}
Result SeriesPanel(MainWindow&) {
    return Pending("Series");
}

}  // namespace Tarrow::App::Panels
