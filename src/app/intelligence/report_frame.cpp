// The frame above every exportable table (caption, extra control, "export csv ↓"), the CSV
// save flow behind its link, and the tab control that holds the report tabs.

#include "app/intelligence/report_tabs.h"
#include "app/shell/main_window.h"
#include "app/shell/ui.h"

#include "core/facade/api.h"

#include <QGridLayout>
#include <QStackedWidget>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>
#include <QWidgetItem>

#include <algorithm>

namespace Tarrow::App {

ReportTabWidget::ReportTabWidget(QWidget* parent) : QTabWidget(parent) {
    // The pages' own stack would otherwise take the minimum size of its largest page, hidden or not.
    if (auto* stack = findChild<QStackedWidget*>()) stack->setMinimumSize(1, 1);
    // Layouts hold on to the size hints they were given, so without this the parent would keep the
    // height of the previous page after a switch.
    connect(this, &QTabWidget::currentChanged, this, [this] { updateGeometry(); });
}

// Returns the difference between a probe size and the page area the style leaves inside it. If the
// style gave pages 3996 by 3960 of the 4000 by 4000 probe, the result would be 4 by 40. The size
// methods below add this to what the page asks for.
QSize ReportTabWidget::Chrome() const {
    // Where the style puts the pages inside a tab control of some size, as the control lays
    // itself out.
    QStyleOptionTabWidgetFrame option;
    initStyleOption(&option);
    const QSize probe(4000, 4000);
    // Must follow initStyleOption, which writes the widget's present rectangle into the option.
    // The fixed probe keeps the result independent of the current size.
    option.rect = QRect(QPoint(0, 0), probe);
    const QRect pages = style()->subElementRect(QStyle::SE_TabWidgetTabContents, &option, this);
    return probe - pages.size();
}

QSize ReportTabWidget::sizeHint() const {
    QSize page;
    // The layout item applies the page's size policy and its minimum and maximum, which the bare
    // sizeHint of the page would leave out. It does not own the page, so a temporary is enough.
    if (QWidget* shown = currentWidget()) page = QWidgetItem(shown).sizeHint();
    QSize bar = tabBar()->sizeHint();
    // With scroll buttons the bar can be narrower than all its tabs together, so a long row of
    // tabs must not dictate the preferred width.
    if (usesScrollButtons()) bar = bar.boundedTo(QSize(200, 200));
    const QSize chrome = Chrome();
    return {std::max(page.width(), bar.width()) + chrome.width(), page.height() + chrome.height()};
}

QSize ReportTabWidget::minimumSizeHint() const {
    QSize page;
    if (QWidget* shown = currentWidget()) page = QWidgetItem(shown).minimumSize();
    const QSize chrome = Chrome();
    return {std::max(page.width(), tabBar()->minimumSizeHint().width()) + chrome.width(),
            page.height() + chrome.height()};
}

bool ReportTabWidget::hasHeightForWidth() const {
    QWidget* shown = currentWidget();
    return shown && QWidgetItem(shown).hasHeightForWidth();
}

int ReportTabWidget::heightForWidth(int width) const {
    QWidget* shown = currentWidget();
    if (!shown) return Chrome().height();
    const QWidgetItem page(shown);
    const QSize chrome = Chrome();
    // The page gets the width left inside the frame. With a chrome of 4 by 40 and a width of 800,
    // it is asked about 796, and an answer of 500 becomes 540.
    int h = page.heightForWidth(width - chrome.width());
    // A negative answer means that the page's height does not depend on its width, so its
    // preferred height stands in.
    if (h < 0) h = page.sizeHint().height();
    return h + chrome.height();
}

QWidget* MainWindow::WithExport(QWidget* table, const std::optional<std::string>& kind,
                                const QString& caption, QWidget* extra) {
    auto* outer = new QWidget;
    outer->setObjectName("withExport");
    auto* rows = new QVBoxLayout(outer);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    auto* header = new QWidget;
    auto* columns = new QHBoxLayout(header);
    columns->setContentsMargins(0, 8, 0, 10);
    columns->setSpacing(0);
    auto* text = Ui::T(caption, 11, Ui::Muted, 400);
    text->setWordWrap(true);
    text->setMaximumWidth(1500);
    // Without an alignment the wrapping caption takes the whole star column.
    columns->addWidget(text, 1);
    if (extra) {
        auto* holder = new Box;
        holder->SetMargin({0, 0, 14, 0});
        holder->SetChild(extra);
        columns->addWidget(holder, 0, Qt::AlignVCenter);
    }
    if (kind) {
        auto* link = Ui::Link(QStringLiteral("export csv ↓"));
        link->setObjectName("exportCsvLink");
        // The kind is copied into the handler because the reference parameter is gone by the time
        // of a click.
        connect(link, &QAbstractButton::clicked, this, [this, k = *kind] { SaveCsv(k); });
        columns->addWidget(link, 0, Qt::AlignVCenter);
    }
    rows->addWidget(header);
    rows->addWidget(table, 1);
    return outer;
}

void MainWindow::SaveCsv(const std::string& kind) {
    const QUrl chosen = PickSaveFile(QStringLiteral("Export CSV"), "quen-mark-" + Ui::Q(kind) + ".csv",
                                     QStringLiteral("csv"));
    const QString local = chosen.isLocalFile() ? chosen.toLocalFile() : QString();
    // A cancelled dialog and a target that is not a local file both end here, with the status text
    // unchanged.
    if (local.isEmpty()) return;
    // Filter is read at the moment of saving, so the export follows the scope then in force, not
    // the one the table was built with.
    const Core::Api::ExportRes res = Core::Api::ExportCsv(kind, Filter, local.toStdString());
    if (res.Ok)
        StatusText->setText(QStringLiteral("exported ") + QString::number(res.Rows) +
                            QStringLiteral(" rows → ") + Ui::Q(res.Path));
    else
        StatusText->setText(Ui::Q(res.Message));
}

}  // namespace Tarrow::App
