// The "methods" tab: per content method of the owner's private manifest, how many of the tagged
// pages earned verified citations, with the links to the flows that fill the manifest.

#include "app/intelligence/table.h"
#include "app/intelligence/tagging.h"
#include "app/shell/help.h"
#include "app/shell/main_window.h"
#include "app/shell/ui.h"

#include "core/base/culture.h"
#include "core/base/format.h"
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

std::string Digits(int64_t n) {
    return Core::Format::Number(n, "F0", Core::Culture::Invariant());
}

// The property filter as the report's host set: none means every property.
Core::Store::HostFilter Scope(const std::string& filter) {
    if (filter.empty() || filter == MainWindow::kAllProperties) return std::nullopt;
    Core::Store::HostSet hosts;
    hosts.insert(filter);
    return hosts;
}

std::vector<Col<MethRow>> Columns() {
    std::vector<Col<MethRow>> cols(5);
    cols[0].Header = "code";
    cols[0].Width = 60;
    cols[0].Text = [](const MethRow& r) { return r.Code; };
    cols[0].Color = [](const MethRow&) { return Ui::Muted; };
    cols[0].Key = [](const MethRow& r) { return SortKey(r.Code); };

    cols[1].Header = "method";
    cols[1].Width = 220;
    cols[1].Text = [](const MethRow& r) { return r.Label; };
    cols[1].Color = [](const MethRow&) { return Ui::Ink; };

    cols[2].Header = "cite rate";
    cols[2].Width = 100;
    cols[2].Right = true;
    cols[2].Text = [](const MethRow& r) {
        return r.Pages <= 0 ? std::string("—")
                            : Core::Format::Number(r.CiteRate, "P0", Core::Culture::Invariant());
    };
    cols[2].Color = [](const MethRow& r) {
        return r.CiteRate >= 0.5 ? Ui::Yellow : r.CiteRate > 0 ? Ui::Green : Ui::Dim;
    };
    cols[2].Key = [](const MethRow& r) { return SortKey(r.CiteRate); };

    cols[3].Header = "pages cited";
    cols[3].Width = 110;
    cols[3].Right = true;
    cols[3].Text = [](const MethRow& r) { return Digits(r.CitedPages) + "/" + Digits(r.Pages); };
    cols[3].Color = [](const MethRow&) { return Ui::Muted; };
    cols[3].Key = [](const MethRow& r) { return SortKey(r.CitedPages); };

    cols[4].Header = "citations";
    cols[4].Width = 100;
    cols[4].Right = true;
    cols[4].Text = [](const MethRow& r) { return Digits(r.Citations); };
    cols[4].Color = [](const MethRow&) { return Ui::Green; };
    cols[4].Key = [](const MethRow& r) { return SortKey(r.Citations); };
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
        for (const Core::Store::MethodStat& s :
             Core::Store::CitationsByMethod(Core::Store::Load(), Scope(Filter)))
            rows.push_back({s.Code, s.Label, s.CiteRate(), s.Pages, s.CitedPages, s.Citations});
    } catch (const std::exception&) {
        rows.clear();  // the empty state, with the links that fill the manifest
    }
    const bool any = !rows.empty();
    auto* table = new Table<MethRow>(Columns(), {Help::Column, Help::Word});
    table->setObjectName("methodsTable");
    table->SetItems(std::move(rows));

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
