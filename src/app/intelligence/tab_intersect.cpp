// The intersect tab: a property chooser, a page chooser and the intersect chart of the chosen
// page over the last 60 days, with a caption on how to read it. Every change of a chooser reads
// the store file again; a jump from another tab picks the property and page once.

#include "app/intelligence/intersect_chart.h"
#include "app/shell/main_window.h"
#include "app/shell/ui.h"

#include "core/facade/api.h"
#include "core/facade/demo.h"
#include "core/store/intersect.h"
#include "core/store/store.h"

#include <QApplication>
#include <QComboBox>
#include <QPainter>
#include <QPointer>
#include <QSignalBlocker>
#include <QStylePainter>
#include <QStyledItemDelegate>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Tarrow::App {

namespace {

using Core::Api::PageStat;
using Core::Store::ClickTier;

constexpr int kDays = 60;
// Item data of the page chooser beside the shown path (the display text).
constexpr int kPathRole = Qt::UserRole;       // the stored path
constexpr int kCitesRole = Qt::UserRole + 1;  // verified citations
constexpr int kDotRole = Qt::UserRole + 2;    // the dot's colour

const char* const kWithPosition =
    " verified citation events · position line from GSC. A deep-rank page still cited = reach past rank. "
    "Dot colour = click-source confidence by depth: gold past pg 2 · orange pg 2 · blue pg 1 · green no "
    "click. Hover a dot for its position at cite.";
const char* const kWithoutPosition =
    " verified citation events · no GSC position imported for this page yet — import GSC to draw the "
    "second line.";

QFont PickFont(const QFont& base) {
    QFont f = base;
    f.setFamilies(Ui::Mono());
    f.setPointSizeF(12 * 72.0 / 96.0);
    return f;
}

QColor DotBrush(const PageStat& row) {
    if (row.Cites <= 0) return Ui::Line;
    switch (row.Tier) {
        case ClickTier::Ambiguous:
            return Ui::Blue;
        case ClickTier::CiteLikely:
            return Ui::Orange;
        case ClickTier::CiteCertain:
            return Ui::Yellow;
        default:
            return Ui::Green;
    }
}

// One page row as the chooser shows it: a dot, the count in 34 pixels ending at its right
// edge, the path; 8 pixels apart, each centred in the height.
void PaintStat(QPainter& p, const QRect& r, const QModelIndex& index) {
    const int cites = index.data(kCitesRole).toInt();
    const double mid = r.top() + r.height() / 2.0;
    double x = r.left() + 6;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(index.data(kDotRole).value<QColor>());
    p.drawEllipse(QRectF(x, mid - 4, 8, 8));
    p.restore();
    x += 8 + 8;
    const Cx::Formatted count = Cx::F(QString::number(cites), 12, cites <= 0 ? Ui::Dim : Ui::Ink, false);
    count.Draw(p, x + 34 - count.Width(), mid - count.Height() / 2);
    x += 34 + 8;
    const Cx::Formatted path = Cx::F(index.data(Qt::DisplayRole).toString(), 12, Ui::Ink, false);
    path.Draw(p, x, mid - path.Height() / 2);
}

class PageStatItem : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        opt.text.clear();
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        PaintStat(*painter, option.rect, index);
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const Cx::Formatted path = Cx::F(index.data(Qt::DisplayRole).toString(), 12, Ui::Ink, false);
        return QSize(6 + 8 + 8 + 34 + 8 + static_cast<int>(path.Width()) + 6,
                     static_cast<int>(std::max(path.Height(), 8.0)) + 8);
    }
};

// The property chooser: each host, the closed box included, through the host item template, so
// that demo mode never shows a real name.
class HostChooser : public QComboBox {
public:
    HostChooser() {
        setItemDelegate(Ui::HostItem());
        setFont(PickFont(font()));
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        if (currentIndex() < 0) return QComboBox::paintEvent(e);
        QStylePainter painter(this);
        painter.setPen(palette().color(QPalette::Text));
        QStyleOptionComboBox opt;
        initStyleOption(&opt);
        opt.currentText = Ui::Q(Ui::ShownHost(currentText().toStdString()));
        painter.drawComplexControl(QStyle::CC_ComboBox, opt);
        painter.drawControl(QStyle::CE_ComboBoxLabel, opt);
    }
};

// The page chooser: the page rows of one property, the closed box drawn like its items.
class PageChooser : public QComboBox {
public:
    PageChooser() {
        setItemDelegate(new PageStatItem(this));
        setFont(PickFont(font()));
    }

    // Replaces the rows; the first is selected when there is one.
    void SetRows(std::vector<PageStat> rows) {
        rows_ = std::move(rows);
        clear();
        for (const PageStat& row : rows_) {
            addItem(row.Path.empty() ? QString() : Ui::Q(Core::Demo::Page(row.Path)));
            const int i = count() - 1;
            setItemData(i, Ui::Q(row.Path), kPathRole);
            setItemData(i, row.Cites, kCitesRole);
            setItemData(i, DotBrush(row), kDotRole);
        }
        setCurrentIndex(rows_.empty() ? -1 : 0);
    }
    const std::vector<PageStat>& Rows() const { return rows_; }
    std::optional<PageStat> Current() const {
        const int i = currentIndex();
        if (i < 0 || i >= static_cast<int>(rows_.size())) return std::nullopt;
        return rows_[static_cast<size_t>(i)];
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        if (currentIndex() < 0) return QComboBox::paintEvent(e);
        QStylePainter painter(this);
        QStyleOptionComboBox opt;
        initStyleOption(&opt);
        opt.currentText.clear();
        painter.drawComplexControl(QStyle::CC_ComboBox, opt);
        const QRect field =
            style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
        PaintStat(painter, field, model()->index(currentIndex(), modelColumn(), rootModelIndex()));
    }

private:
    std::vector<PageStat> rows_;
};

// What the tab keeps while its controls live.
struct IntersectTab {
    MainWindow* window = nullptr;
    std::vector<std::string> hosts;
    QPointer<HostChooser> hostBox;
    QPointer<PageChooser> pageBox;
    QPointer<IntersectChart> chart;
    QPointer<TextBlock> caption;

    std::optional<std::string> Host() const {
        const int i = hostBox ? hostBox->currentIndex() : -1;
        if (i < 0 || i >= static_cast<int>(hosts.size())) return std::nullopt;
        return hosts[static_cast<size_t>(i)];
    }

    void LoadPages() {
        if (!pageBox) return;
        std::vector<PageStat> rows;
        if (const auto host = Host()) {
            try {
                rows = Core::Api::PageStats(*window->Doc(), host);
            } catch (const std::exception&) {
                rows.clear();  // an unreadable store shows no pages
            }
        }
        const QSignalBlocker quiet(pageBox);
        pageBox->SetRows(std::move(rows));
    }

    void Draw() {
        if (!chart || !caption) return;
        const auto host = Host();
        const auto page = pageBox ? pageBox->Current() : std::nullopt;
        if (host && page) {
            try {
                Core::Store::IntersectSeries series =
                    Core::Store::Intersect(*window->Doc(), *host, page->Path, kDays);
                caption->setText(QString::number(series.Marks.size()) +
                                 QString::fromUtf8(series.HasPosition ? kWithPosition : kWithoutPosition));
                chart->Set(std::move(series));
                return;
            } catch (const std::exception&) {
                // falls through to the empty chart
            }
        }
        chart->Set();
        caption->setText(QString(""));
    }
};

}  // namespace

QWidget* MainWindow::IntersectPanel() {
    auto tab = std::make_shared<IntersectTab>();
    tab->window = this;

    auto* hostBox = new HostChooser;
    hostBox->setObjectName("intersectHost");
    hostBox->setMinimumWidth(200);
    hostBox->setPlaceholderText(QStringLiteral("property"));
    auto* pageBox = new PageChooser;
    pageBox->setObjectName("intersectPage");
    pageBox->setMinimumWidth(380);
    pageBox->setPlaceholderText(QStringLiteral("page"));
    auto* chart = new IntersectChart;
    chart->setObjectName("intersectChart");
    chart->setMinimumHeight(240);
    TextBlock* caption = Ui::T(QString(""), 11, Ui::Dim);
    caption->setObjectName("intersectCaption");
    caption->SetMargin({0, 6, 0, 0});
    caption->setWordWrap(true);

    auto* choosers = new Stack(Qt::Horizontal, 10);
    choosers->setObjectName("intersectChoosers");
    choosers->Add(hostBox)->Add(pageBox);
    auto* root = new Stack(Qt::Vertical, 8);
    root->setObjectName("intersectTab");
    root->SetMargin({2, 4, 2, 8});
    root->Add(choosers)->Add(chart)->Add(caption);

    std::set<std::string> hosts;
    for (const Core::Store::PageRow& row : LastTarrow.Pages) hosts.insert(row.Host);
    tab->hosts.assign(hosts.begin(), hosts.end());
    tab->hostBox = hostBox;
    tab->pageBox = pageBox;
    tab->chart = chart;
    tab->caption = caption;
    {
        const QSignalBlocker quiet(hostBox);
        for (const std::string& host : tab->hosts) hostBox->addItem(Ui::Q(host));
        hostBox->setCurrentIndex(tab->hosts.empty() ? -1 : 0);
    }

    QObject::connect(hostBox, &QComboBox::currentIndexChanged, hostBox, [tab] {
        tab->LoadPages();
        tab->Draw();
    });
    QObject::connect(pageBox, &QComboBox::currentIndexChanged, pageBox, [tab] { tab->Draw(); });

    tab->LoadPages();
    tab->Draw();

    if (JumpHost) {
        // A host may be stored with a trailing "/" on one side only: the exact one first, then
        // the one that differs only by it.
        const auto bare = [](std::string_view h) {
            while (!h.empty() && h.back() == '/') h.remove_suffix(1);
            return h;
        };
        auto at = std::find(tab->hosts.begin(), tab->hosts.end(), *JumpHost);
        if (at == tab->hosts.end())
            at = std::find_if(tab->hosts.begin(), tab->hosts.end(),
                              [&](const std::string& h) { return bare(h) == bare(*JumpHost); });
        const int index = at == tab->hosts.end() ? -1 : static_cast<int>(at - tab->hosts.begin());
        if (index < 0 || index == hostBox->currentIndex()) {
            tab->LoadPages();
            tab->Draw();
        } else {
            hostBox->setCurrentIndex(index);  // the handler loads the pages and draws
        }
        if (JumpPage) {
            const std::vector<PageStat>& rows = pageBox->Rows();
            const auto page = std::find_if(rows.begin(), rows.end(),
                                           [&](const PageStat& r) { return r.Path == *JumpPage; });
            if (page != rows.end()) pageBox->setCurrentIndex(static_cast<int>(page - rows.begin()));
        }
    }
    // A jump is used once: the next build opens on the defaults again.
    JumpHost.reset();
    JumpPage.reset();
    return root;
}

}  // namespace Tarrow::App
