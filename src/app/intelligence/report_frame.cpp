// The frame above every exportable table (caption, extra control, "export csv ↓") and the CSV
// save flow behind its link.

#include "app/shell/main_window.h"
#include "app/shell/ui.h"

#include "core/facade/api.h"

#include <QGridLayout>

namespace Tarrow::App {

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
    if (local.isEmpty()) return;
    const Core::Api::ExportRes res = Core::Api::ExportCsv(kind, Filter, local.toStdString());
    if (res.Ok)
        StatusText->setText(QStringLiteral("exported ") + QString::number(res.Rows) +
                            QStringLiteral(" rows → ") + Ui::Q(res.Path));
    else
        StatusText->setText(Ui::Q(res.Message));
}

}  // namespace Tarrow::App
