/*
 * Builds the pieces that report tables and panels share: cell texts, a host set from the property
 * filter, the help lookups and a panel's body and result. The functions keep no state between
 * calls. A typical panel stacks its table and a PanelNote with PanelGrid, then hands that body to
 * PanelWith.
 */
#include "app/intelligence/columns.h"

#include "app/shell/help.h"

#include <QGridLayout>

namespace Tarrow::App {

std::string WholeDigits(double v) {
    return Digits(Core::Store::Trunc32(v));
}

// Returns a reference, not a copy: either into s, which must then outlive the result, or to one
// static empty text that outlives each call.
const std::string& Stored(const std::optional<std::string>& s) {
    static const std::string empty;
    return s ? *s : empty;
}

Core::Store::HostFilter HostScope(const std::string& filter) {
    if (filter.empty() || filter == MainWindow::kAllProperties) return std::nullopt;
    Core::Store::HostSet hosts;
    hosts.insert(filter);
    return hosts;
}

TableHelp HelpLookups() {
    return {[](std::string_view header) { return Help::Column(header); },
            [](std::string_view word) { return Help::Word(word); }};
}

MainWindow::PanelResult PanelWith(std::string title, std::string verdict, std::string subtitle,
                                  std::optional<std::string> csvKind, QWidget* body) {
    MainWindow::PanelResult r;
    r.Title = std::move(title);
    r.Verdict = std::move(verdict);
    r.Subtitle = std::move(subtitle);
    r.CsvKind = std::move(csvKind);
    r.Body = body;
    return r;
}

TextBlock* PanelNote(const std::string& text, const char* name) {
    TextBlock* note = Ui::T(Ui::Q(text), 11, Ui::Dim);
    note->setObjectName(name);
    note->setWordWrap(true);
    note->SetMargin({0, 12, 0, 0});
    return note;
}

QWidget* PanelGrid(const char* name, std::initializer_list<QWidget*> parts, int stretch) {
    auto* body = new QWidget;
    body->setObjectName(name);
    auto* grid = new QGridLayout(body);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    int at = 0;
    // Parts take rows 0, 1, 2 in list order, so stretch is an index into parts. The grid makes
    // body their parent, which then owns them.
    for (QWidget* part : parts) grid->addWidget(part, at++, 0);
    grid->setRowStretch(stretch, 1);
    return body;
}

}  // namespace Tarrow::App
