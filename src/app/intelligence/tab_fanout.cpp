// The fan-out tab: the fan-out chart over one chosen burst or all of them on a date axis, the
// drill-down card of a clicked page with its three actions, and the table of every burst of the
// properties in scope.

#include "app/intelligence/fanout_chart.h"
#include "app/intelligence/fanout_memo.h"
#include "app/intelligence/table.h"
#include "app/shell/dialogs.h"
#include "app/shell/help.h"
#include "app/shell/main_window.h"
#include "app/shell/ui.h"

#include "core/base/culture.h"
#include "core/base/format.h"
#include "core/base/text.h"
#include "core/facade/api.h"
#include "core/facade/demo.h"
#include "core/store/fanouts.h"
#include "core/store/store.h"

#include <QComboBox>
#include <QFont>
#include <QHBoxLayout>
#include <QPointer>
#include <QSignalBlocker>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Tarrow::App {

namespace {

using Core::Store::ClickTier;
using Core::Store::FanOut;

// The fan-outs are sorted newest first, so the timeline draws the latest 30. The chooser and the
// table are not cut.
constexpr size_t kTimelineMost = 30;
constexpr std::string_view kJoin = "  ·  ";

const char* const kCaption =
    "Query fan-out: when one engine pulls several pages within ~2 minutes, it shredded one prompt into "
    "sub-queries and retrieved a page for each. \"this fan-out\" draws one burst, its pages left to right in "
    "pull order; \"all over time\" sets every burst on a date axis. A coloured ring marks a page with a "
    "Search Console click, the colour saying how surely that click came through the citation. Click a page "
    "for its card: open the live page, follow its position over time, or save a working sheet. The CSV "
    "export holds every fan-out in scope.";

// One line of the table per fan-out.
struct FanRow {
    std::string Engine;
    // The burst's start as stored text. CollectFanOuts compares it as a string, so newest first
    // holds as long as the text order of the starts is their time order.
    std::string When;
    std::string Pages;  // the stored paths joined
    std::string Subject;
    int32_t PageCount = 0;
    int32_t Window = 0;
    std::vector<std::string> Paths;  // for the shown, possibly pseudonymous, join
};

// The braces fill FanRow by position, so the order here must match the order of its fields. Pages
// starts out empty and is joined in the loop: "/a" and "/b" become "/a  ·  /b".
FanRow RowOf(const FanOut& f) {
    FanRow r{f.Engine, f.Start, {}, f.Subject, static_cast<int32_t>(f.Pages.size()), f.Window, f.Pages};
    for (size_t i = 0; i < f.Pages.size(); ++i) r.Pages += (i > 0 ? std::string(kJoin) : "") + f.Pages[i];
    return r;
}

// The invariant culture keeps the digits the same whatever the regional settings of the system.
std::string Digits(int64_t n) {
    return Core::Format::Number(n, "F0", Core::Culture::Invariant());
}

TableHelp Lookups() {
    return {[](std::string_view header) { return Help::Column(header); },
            [](std::string_view word) { return Help::Word(word); }};
}

std::vector<Col<FanRow>> Columns() {
    // The columns are filled by index, so adding one means raising this size as well; an index
    // past the end would be undefined behaviour.
    std::vector<Col<FanRow>> cols(6);
    cols[0].Header = "engine";
    cols[0].Width = 150;
    cols[0].Text = [](const FanRow& r) { return "● " + Ui::EngineInfo(r.Engine).Text.toStdString(); };
    cols[0].Color = [](const FanRow& r) { return Ui::EngineInfo(r.Engine).Brush; };

    cols[1].Header = "pages";
    cols[1].Width = 70;
    cols[1].Right = true;
    cols[1].Text = [](const FanRow& r) { return Digits(r.PageCount); };
    cols[1].Color = [](const FanRow&) { return Ui::Yellow; };
    // The key sorts by the number. Sorted as text, 10 would come before 9.
    cols[1].Key = [](const FanRow& r) { return SortKey(r.PageCount); };

    cols[2].Header = "window";
    cols[2].Width = 90;
    cols[2].Right = true;
    cols[2].Text = [](const FanRow& r) { return Digits(r.Window) + "s"; };
    cols[2].Color = [](const FanRow&) { return Ui::Muted; };
    // The shown text carries an "s", so the sort key takes the bare number of seconds.
    cols[2].Key = [](const FanRow& r) { return SortKey(r.Window); };

    cols[3].Header = "when";
    cols[3].Width = 140;
    cols[3].Text = [](const FanRow& r) { return r.When; };
    cols[3].Color = [](const FanRow&) { return Ui::Muted; };
    cols[3].Key = [](const FanRow& r) { return SortKey(r.When); };

    cols[4].Header = "likely subject";
    cols[4].Width = 230;
    cols[4].Wrap = true;
    cols[4].Text = [](const FanRow& r) { return r.Subject.empty() ? std::string("—") : r.Subject; };
    cols[4].Color = [](const FanRow& r) { return r.Subject.empty() ? Ui::Dim : Ui::Yellow; };
    // A row without a subject shows a dash but sorts by its empty string, not by the dash.
    cols[4].Key = [](const FanRow& r) { return SortKey(r.Subject); };

    cols[5].Header = "pages retrieved together (= sub-queries)";
    cols[5].Width = 0;
    cols[5].Wrap = true;
    // Joins the paths anew through Core::Demo::Page instead of showing the Pages field, which
    // holds the stored paths and would reveal them when pseudonyms are in use.
    cols[5].Text = [](const FanRow& r) {
        std::string shown;
        for (size_t i = 0; i < r.Paths.size(); ++i)
            shown += (i > 0 ? std::string(kJoin) : "") + Core::Demo::Page(r.Paths[i]);
        return shown;
    };
    return cols;
}

QString ChooserLabel(const FanOut& f) {
    // A start longer than 15 characters loses its first five to keep the label short: 16
    // characters leave 11, while 15 are shown whole.
    QString label = Ui::Q(f.Engine) + " · " + (f.Start.size() > 15 ? Ui::Q(f.Start).mid(5) : Ui::Q(f.Start));
    if (!f.Subject.empty()) label += " · " + Ui::Q(f.Subject);
    return label;
}

QFont PickFont(const QFont& base) {
    QFont f = base;
    f.setFamilies(Ui::Mono());
    // Turns 12 pixels at 96 per inch into points, which gives 9.
    f.setPointSizeF(12 * 72.0 / 96.0);
    return f;
}

ClickTier TierOf(const FanOut& f, const std::string& page) {
    const auto it = f.Tiers.find(page);
    // Tiers need not list a page. One that is missing counts as having no click, so callers can
    // ask about any page of the burst.
    return it == f.Tiers.end() ? ClickTier::NoClick : it->second;
}

QString CardPhrase(ClickTier tier) {
    switch (tier) {
        case ClickTier::Ambiguous:
            return QStringLiteral("ambiguous — clicked from page 1 (could be organic)");
        case ClickTier::CiteLikely:
            return QStringLiteral("cite-likely — clicked from page 2");
        case ClickTier::CiteCertain:
            return QStringLiteral("cite-certain — clicked from a deep rank (past page 2)");
        // Takes NoClick and also any tier without a case of its own, so the card never lacks a
        // phrase.
        default:
            return QStringLiteral("no attributable click — read, but no GSC click to tie to it");
    }
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The live address of a stored page: the host without trailing "/", then the path with every
// byte that an address may not carry as is percent-encoded, so that the opener accepts it.
std::string LiveAddress(std::string_view host, std::string_view page) {
    while (!host.empty() && host.back() == '/') host.remove_suffix(1);
    std::string out = "https://" + std::string(host);
    if (page.empty() || page.front() != '/') out += '/';  // never run the path into the host
    // "?" and "#" are not in this set, so they come out as %3F and %23 and remain part of the path
    // instead of starting a query or a fragment.
    static constexpr std::string_view kKeep = "-._~!$&'()*+,;=:@/";
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < page.size(); ++i) {
        const char c = page[i];
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // A "%" with two hex digits after it is taken as an existing escape and kept, so "%20"
        // does not become "%2520". A lone one is encoded: "100%" becomes "100%25".
        const bool escape =
            c == '%' && i + 2 < page.size() && IsHexDigit(page[i + 1]) && IsHexDigit(page[i + 2]);
        if (alnum || escape || kKeep.find(c) != std::string_view::npos) {
            out += c;
        } else {
            // Plain char may be signed, and a byte above 127 would then give a negative index into
            // kHex. As unsigned, the bytes C3 A9 come out as %C3%A9.
            const auto b = static_cast<unsigned char>(c);
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

void SaveSheet(MainWindow& w, const FanOut& f, const std::string& page) {
    const QUrl chosen =
        w.PickSaveFile(QStringLiteral("Save working sheet"), "quen-mark-sheet-" + Ui::Q(Slug(page)) + ".html",
                       QStringLiteral("html"));
    const QString local = chosen.isLocalFile() ? chosen.toLocalFile() : QString();
    // A cancelled dialog or a target that is not a local file leaves the status text as it was.
    if (local.isEmpty()) return;
    QString status;
    // This runs from a click handler, and an exception must not travel up through Qt's event loop.
    // The message goes to the status text instead, and the file is opened only after a successful
    // export.
    try {
        const Core::Api::ExportRes res = Core::Api::ExportEventSheet(f, page, local.toStdString());
        status = res.Ok ? QStringLiteral("working sheet saved → ") + local : Ui::Q(res.Message);
        if (res.Ok) Dialogs::Open(local.toStdString());
    } catch (const std::exception& e) {
        status = Ui::Q(e.what());
    }
    if (w.StatusText) w.StatusText->setText(status);
}

// Returns the pointer with its own type, so a widget can be named inside the expression that
// creates it.
template <typename W>
W* Named(W* w, const char* name) {
    w->setObjectName(name);
    return w;
}

// What the tab keeps while its controls live.
struct FanTab {
    MainWindow* window = nullptr;
    // Either "single" or "all". Redraw picks the drawing from it, so a handler that changes it has
    // to call Redraw afterwards.
    std::string mode = "single";
    std::vector<const FanOut*> fanOuts;  // chart order, into `held`
    // Keeps the lists alive that the pointers in fanOuts refer to; dropping an entry here would
    // leave those pointers dangling.
    std::vector<Core::Store::SharedFanOuts> held;
    // The handlers share this state and do not own the widgets. A QPointer turns null when its
    // widget is deleted, and Redraw and Open test for that before using it.
    QPointer<QComboBox> chooser;
    QPointer<FanOutChart> chart;
    QPointer<Button> single, all;
    QPointer<Box> detail;

    void Redraw() {
        if (!chart || !chooser) return;
        if (mode == "single") {
            chooser->show();
            // The chooser is filled in the order of fanOuts, so its index is also the index into
            // that vector. An empty chooser reports -1, which clears the chart.
            const int i = chooser->currentIndex();
            if (i >= 0 && i < static_cast<int>(fanOuts.size()))
                chart->SetSingle(*fanOuts[static_cast<size_t>(i)]);
            else
                chart->SetSingle(std::nullopt);
        } else {
            chooser->hide();
            const size_t n = std::min(fanOuts.size(), kTimelineMost);
            std::vector<FanOut> shown;
            // The chart receives copies, so what it draws does not depend on the lists in held.
            for (size_t k = 0; k < n; ++k) shown.push_back(*fanOuts[k]);
            chart->SetTimeline(std::move(shown));
        }
        if (single) single->Label()->SetForeground(mode == "single" ? Ui::Blue : Ui::Muted);
        if (all) all->Label()->SetForeground(mode == "all" ? Ui::Blue : Ui::Muted);
    }

    void Open(const FanOut& f, const std::string& page) {
        if (!detail || !window) return;
        // The close handler gets its own guarded pointer instead of the tab's state. It hides the
        // box and does not delete the card, whose button is still handling the click at that
        // moment.
        QPointer<Box> box = detail;
        detail->SetChild(BuildFanDetail(*window, f, page, [box] {
            if (box) box->hide();
        }));
        detail->show();
    }
};

}  // namespace

// Makes a file name part from a page path: "/blog/post/" gives "blog-post", while "/" and an empty
// path give "home". Different pages can share a result, as "/a/b" and "/a-b" do, so it does not
// identify a page.
std::string Slug(std::string_view path) {
    std::string s(path);
    if (!s.empty() && (s.front() == '/' || s.back() == '/')) {
        const size_t first = s.find_first_not_of('/');
        // A path of nothing but slashes has no first other character. It becomes empty here and
        // ends as "home".
        s = first == std::string::npos ? std::string() : s.substr(first, s.find_last_not_of('/') - first + 1);
    }
    std::replace(s.begin(), s.end(), '/', '-');
    // What the platform refuses in a file name.
    for (char& c : s) {
#ifdef _WIN32
        // Windows refuses these characters and the control characters below 32, so "a?b" becomes
        // "a-b" there, while the other branch leaves it as it is.
        static constexpr std::string_view kBad = "<>:\"/\\|?*";
        const bool bad = static_cast<unsigned char>(c) < 32 || kBad.find(c) != std::string_view::npos;
#else
        const bool bad = c == '\0' || c == '/';
#endif
        if (bad) c = '-';
    }
    return s.empty() ? "home" : s;
}

// Builds the card from one burst and one of its pages. Texts on the card show pages through
// Core::Demo::Page, while the three actions work with the stored host and path. The handlers take
// what they need by value, so neither the burst nor the page has to outlive this call.
Box* BuildFanDetail(MainWindow& w, const FanOut& f, const std::string& page, std::function<void()> close) {
    const ClickTier tier = TierOf(f, page);
    const QColor brush = FanOutChart::TierBrush(tier);

    TextBlock* title = Named(Ui::T(Ui::Q(Core::Demo::Page(page)), 13, Ui::Ink, 700), "fanDetailTitle");
    title->setWordWrap(true);
    TextBlock* subtitle =
        Named(Ui::T(Ui::Q(f.Engine + " · " + f.Start + " · " + Digits(f.Window) + "s across " +
                          Digits(static_cast<int64_t>(f.Pages.size())) + " pages"),
                    11, Ui::Muted),
              "fanDetailSubtitle");
    Button* closeLink = Named(Ui::Link(QStringLiteral("close ✕")), "fanDetailClose");
    auto* head = new QWidget;
    auto* headColumns = new QHBoxLayout(head);
    headColumns->setContentsMargins(0, 0, 0, 0);
    headColumns->setSpacing(0);
    headColumns->addWidget(Ui::Col(2, {title, subtitle}), 1);
    headColumns->addWidget(closeLink, 0, Qt::AlignTop);

    TextBlock* phrase = Named(Ui::T("this page: " + CardPhrase(tier), 11.5, Ui::Ink), "fanDetailPhrase");
    phrase->setWordWrap(true);
    // The tier's rule down the left side.
    Box* rule = Named(new Box, "fanDetailTier");
    // The border has a width of 3 on its first side and none on the others, so the tier's colour
    // appears as a single stripe beside the phrase.
    rule->SetBackground(Ui::Bg)->SetBorder(brush, {3, 0, 0, 0})->SetPadding({12, 8, 12, 8})->SetChild(phrase);

    auto* stack = new Stack(Qt::Vertical, 8);
    stack->Add(head)->Add(rule);
    // A subject of blanks alone counts as none, and the line is left out.
    if (!Core::Text::Trim(f.Subject).empty()) {
        TextBlock* subject =
            Named(Ui::T(Ui::Q("likely subject: " + f.Subject + "  (inferred from the pages, not the prompt)"),
                        11, Ui::Muted),
                  "fanDetailSubject");
        subject->setWordWrap(true);
        stack->Add(subject);
    }

    Stack* pages = Named(new Stack(Qt::Vertical, 3), "fanDetailPages");
    pages->SetMargin({0, 4, 0, 0});
    pages->Add(Ui::T(QStringLiteral("pages pulled together in this burst:"), 10.5, Ui::Dim));
    for (const std::string& p : f.Pages) {
        const bool self = p == page;
        auto* line = new Stack(Qt::Horizontal, 7);
        // Each dot takes the tier of its own page, not that of the page the card is about.
        line->Add(new Ellipse(7, 7, FanOutChart::TierBrush(TierOf(f, p)), {}));
        line->Add(Ui::T(Ui::Q(Core::Demo::Page(p)), 11, self ? Ui::Ink : Ui::Muted, self ? 700 : 400));
        pages->Add(line);
    }
    stack->Add(pages);

    Button* live = Named(Ui::Ghost(QStringLiteral("open live page ↗")), "fanOpenLive");
    Button* position = Named(Ui::Ghost(QStringLiteral("position over time →")), "fanPositionOverTime");
    Button* save = Named(Ui::Ghost(QStringLiteral("save working sheet ↓")), "fanSaveSheet");
    auto* actions = new Stack(Qt::Horizontal, 8);
    actions->SetMargin({0, 4, 0, 0});
    actions->Add(live)->Add(position)->Add(save);
    stack->Add(actions);

    QObject::connect(closeLink, &QAbstractButton::clicked, &w, [close = std::move(close)] {
        // The callback may be empty, and calling an empty std::function would throw.
        if (close) close();
    });
    QObject::connect(live, &QAbstractButton::clicked, &w,
                     [address = LiveAddress(f.Host, page)] { Dialogs::Open(address); });
    MainWindow* win = &w;
    QObject::connect(position, &QAbstractButton::clicked, &w, [win, host = f.Host, page] {
        // The target has to be in place before Repaint runs, since the repaint is what carries the
        // jump out.
        win->JumpHost = host;
        win->JumpPage = page;
        win->IntelTab = "intersect";
        // The repaint takes the pressed button away: run it once the click is over.
        QTimer::singleShot(0, win, [win] { win->Repaint(); });
    });
    // The burst is copied into the handler because f is a reference that may be gone when the
    // button is pressed.
    QObject::connect(save, &QAbstractButton::clicked, &w, [win, f, page] { SaveSheet(*win, f, page); });

    Box* card = Named(new Box, "fanDetail");
    card->SetBackground(Ui::Card)
        ->SetBorder(Ui::Blue, 1)
        ->SetCornerRadius(8)
        ->SetPadding({16, 14, 16, 14})
        ->SetMargin({0, 0, 0, 12})
        ->SetChild(stack);
    return card;
}

namespace {

// The rows and the fan-outs of the properties in scope, in the orders the tab shows them.
struct FanData {
    std::vector<FanRow> rows;
    std::vector<const FanOut*> fanOuts;  // chart order, into `held`
    std::vector<Core::Store::SharedFanOuts> held;
};

// Gathers the bursts of the hosts into table rows and chart pointers, then sorts both by the same
// rule: latest start first, then most pages. It touches no widgets, so FanOutPrepare can run it
// apart from building the tab.
std::shared_ptr<FanData> CollectFanOuts(const std::shared_ptr<const Core::TarrowDoc>& doc,
                                        const std::vector<std::string>& hosts) {
    auto data = std::make_shared<FanData>();
    try {
        for (const std::string& host : hosts) {
            Core::Store::SharedFanOuts own = FanOutsOf(doc, host);
            for (const FanOut& f : *own) {
                data->rows.push_back(RowOf(f));
                data->fanOuts.push_back(&f);
            }
            // The pointers taken above stay valid, since moving the handle does not move the list
            // it refers to.
            data->held.push_back(std::move(own));
        }
    } catch (const std::exception&) {
        *data = FanData();  // an unreadable store shows the empty tab
    }
    // Equal bursts keep the order of the hosts, as the sort is stable. Both sorts must use the
    // same rule, or the first table row would no longer be the burst the chooser starts on.
    std::stable_sort(data->rows.begin(), data->rows.end(), [](const FanRow& a, const FanRow& b) {
        return a.When != b.When ? a.When > b.When : a.PageCount > b.PageCount;
    });
    std::stable_sort(data->fanOuts.begin(), data->fanOuts.end(), [](const FanOut* a, const FanOut* b) {
        return a->Start != b->Start ? a->Start > b->Start : a->Pages.size() > b->Pages.size();
    });
    return data;
}

// The hosts of the last refresh in scope of the filter, in their order.
std::vector<std::string> HostsInScope(const MainWindow& w) {
    std::vector<std::string> hosts;
    // A filter that matches none of the sites gives an empty list, and with it an empty tab.
    for (const Core::Store::SiteRow& site : w.LastTarrow.Sites)
        if (w.Filter == MainWindow::kAllProperties || w.Filter == site.Host) hosts.push_back(site.Host);
    return hosts;
}

// Declared ahead because the two members below call it, while its body comes after them.
QWidget* BuildFanOutTab(MainWindow& w, std::shared_ptr<FanData> data);

}  // namespace

QWidget* MainWindow::FanOutTable() {
    std::shared_ptr<const Core::TarrowDoc> doc;
    try {
        // If the document cannot be had, doc stays null and the tab is built from empty data.
        doc = Doc();
    } catch (const std::exception&) {
    }
    return BuildFanOutTab(*this,
                          doc ? CollectFanOuts(doc, HostsInScope(*this)) : std::make_shared<FanData>());
}

MainWindow::Prepare MainWindow::FanOutPrepare() {
    // The document and the hosts are captured now, so a later change of the filter does not affect
    // this run. The first step collects the data, and the Finish it returns builds the widgets.
    return [this, doc = Doc(), hosts = HostsInScope(*this)]() -> Finish {
        std::shared_ptr<FanData> data = CollectFanOuts(doc, hosts);
        return [this, data] { return BuildFanOutTab(*this, data); };
    };
}

namespace {

QWidget* BuildFanOutTab(MainWindow& w, std::shared_ptr<FanData> data) {
    auto tab = std::make_shared<FanTab>();
    tab->window = &w;
    tab->fanOuts = data->fanOuts;
    tab->held = data->held;
    // Moves the rows out of the shared data, so one FanData serves one build of the tab. The
    // pointers and the lists behind them are copied into the tab's state instead.
    std::vector<FanRow> rows = std::move(data->rows);

    Button* single = Named(Ui::Ghost(QStringLiteral("this fan-out")), "fanModeSingle");
    Button* all = Named(Ui::Ghost(QStringLiteral("all over time")), "fanModeAll");
    auto* chooser = Named(new QComboBox, "fanChooser");
    chooser->setMinimumWidth(340);
    chooser->setFont(PickFont(chooser->font()));
    {
        const QSignalBlocker quiet(chooser);
        QStringList labels;
        labels.reserve(static_cast<qsizetype>(tab->fanOuts.size()));
        for (const FanOut* f : tab->fanOuts) labels << ChooserLabel(*f);
        chooser->addItems(labels);
        // Index 0 is the latest burst after sorting; -1 stands for no burst at all.
        chooser->setCurrentIndex(tab->fanOuts.empty() ? -1 : 0);
    }
    auto* bar = new Stack(Qt::Horizontal, 8);
    bar->Add(single)->Add(all)->Add(chooser);

    auto* chart = Named(new FanOutChart, "fanOutChart");
    Box* chartBox = Named(new Box, "fanChartBox");
    chartBox->SetPadding({0, 8, 0, 12})->SetChild(chart);
    Box* detail = Named(new Box, "fanDetailBox");
    detail->hide();

    auto* table = Named(new Table<FanRow>(Columns(), Lookups()), "fanOutTable");
    table->SetItems(std::move(rows));
    // The kind makes the frame add the export link and also names the file, here
    // "quen-mark-fanout.csv".
    QWidget* framed = w.WithExport(table, "fanout", QString::fromUtf8(kCaption));

    auto* root = Named(new QWidget, "fanOutTab");
    auto* grid = new QVBoxLayout(root);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->addWidget(bar);
    grid->addWidget(chartBox);
    grid->addWidget(detail);
    grid->addWidget(framed, 1);

    tab->chooser = chooser;
    tab->chart = chart;
    tab->single = single;
    tab->all = all;
    tab->detail = detail;

    // The handler shares ownership of the tab state, which therefore lives as long as these
    // connections and the chart's callback. With root as context the connection ends when the tab
    // is deleted.
    QObject::connect(single, &QAbstractButton::clicked, root, [tab] {
        tab->mode = "single";
        tab->Redraw();
    });
    QObject::connect(all, &QAbstractButton::clicked, root, [tab] {
        tab->mode = "all";
        tab->Redraw();
    });
    QObject::connect(chooser, &QComboBox::currentIndexChanged, root, [tab] {
        // In the "all" mode the chart does not depend on the chooser, so a change there needs no
        // redraw.
        if (tab->mode == "single") tab->Redraw();
    });
    chart->PageClicked = [tab](const FanOut& f, const std::string& page) { tab->Open(f, page); };

    // Draws the first state and colours the mode buttons. It has to come after the pointers are
    // set, because Redraw returns at once without a chart and a chooser.
    tab->Redraw();
    return root;
}

}  // namespace

}  // namespace Tarrow::App
