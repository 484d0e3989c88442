// The "methods" tab: per content method of the owner's private manifest, how many of the tagged
// pages earned verified citations, with the links to the flows that fill the manifest.

#include "app/intelligence/columns.h"
#include "app/intelligence/tagging.h"
#include "app/shell/main_window.h"
#include "app/shell/ui.h"

#include "core/store/methods.h"
#include "core/store/store.h"

#include <QTimer>

#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace Tarrow::App {

namespace {

struct MethRow {
    std::string Code;
    std::string Label;
    double CiteRate = 0;
    int32_t Pages = 0;
    int32_t CitedPages = 0;
    int32_t Citations = 0;
};

std::vector<Col<MethRow>> Columns() {
    std::vector<Col<MethRow>> cols;
    cols.push_back(TextCol<MethRow>("code", 60, &MethRow::Code, Ui::Muted));

    Col<MethRow> method = Column<MethRow>("method", 220);
    method.Text = [](const MethRow& r) { return r.Label; };
    method.Color = Brush<MethRow>(Ui::Ink);
    cols.push_back(std::move(method));

    Col<MethRow> rate = Column<MethRow>("cite rate", 100, true);
    rate.Text = [](const MethRow& r) { return r.Pages <= 0 ? kNone : Fmt(r.CiteRate, "P0"); };
    rate.Color = [](const MethRow& r) {
        return r.CiteRate >= 0.5 ? Ui::Yellow : r.CiteRate > 0 ? Ui::Green : Ui::Dim;
    };
    rate.Key = [](const MethRow& r) { return SortKey(r.CiteRate); };
    cols.push_back(std::move(rate));

    Col<MethRow> cited = Column<MethRow>("pages cited", 110, true);
    cited.Text = [](const MethRow& r) { return Digits(r.CitedPages) + "/" + Digits(r.Pages); };
    cited.Color = Brush<MethRow>(Ui::Muted);
    cited.Key = [](const MethRow& r) { return SortKey(r.CitedPages); };
    cols.push_back(std::move(cited));

    cols.push_back(CountCol<MethRow>("citations", 100, &MethRow::Citations, Ui::Green));
    return cols;
}

const char* const kCaption =
    "Which techniques earn citations. Each cited URL in your logs is joined against your private manifest "
    "of what is on each page; a method whose pages cite at a higher rate is the common theme among the "
    "winners — the observational half of the weighting experiment.";
const char* const kEmptyCaption =
    "No method manifest yet. Tag each page with the techniques baked into it (1=seo, 2=geo…) — nothing "
    "goes on the live page, and the manifest stays on this machine.";

}  // namespace

QWidget* MainWindow::MethodsTable() {
    std::vector<MethRow> rows;
    try {
        for (const Core::Store::MethodStat& s : Core::Store::CitationsByMethod(*Doc(), HostScope(Filter)))
            rows.push_back({s.Code, s.Label, s.CiteRate(), s.Pages, s.CitedPages, s.Citations});
    } catch (const std::exception&) {
        rows.clear();  // the empty state, with the links that fill the manifest
    }
    const bool any = !rows.empty();
    auto* table = NamedTable("methodsTable", Columns(), std::move(rows));

    // Each flow refreshes, which rebuilds the page and this link with it: start it once the click
    // has been delivered.
    auto link = [this](const QString& text, const char* name, void (*flow)(MainWindow&)) {
        Button* b = Ui::Link(text);
        b->setObjectName(name);
        connect(b, &QAbstractButton::clicked, this,
                [this, flow] { QTimer::singleShot(0, this, [this, flow] { flow(*this); }); });
        return b;
    };
    Stack* links =
        Ui::Row({link(QStringLiteral("tag from site backup 📦"), "backupTagLink", &BackupTagFlow),
                 link(QStringLiteral("auto-tag from page content ⟳"), "autoTagLink", &AutoTagFlow),
                 link(QStringLiteral("edit key + manifest ↗"), "methodEditLink", &MethodEditFlow)});
    links->setObjectName("methodLinks");

    // The store has no export table for methods: a link would write an empty "(unknown table)"
    // file and report it as exported, so the tab offers none.
    QWidget* framed =
        WithExport(table, std::nullopt, QString::fromUtf8(any ? kCaption : kEmptyCaption), links);
    framed->setObjectName("methodsTab");
    return framed;
}

}  // namespace Tarrow::App
