#pragma once
// One horizontal bar per topic: the owner's whole bench of pages on the topic, split into the
// pages an engine pulled, the siblings it crawled but skipped and the siblings with no crawl
// seen, with the pulled share beside it. The longest bench fills the track.

#include "app/intelligence/charts.h"

#include <QSize>
#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

namespace Tarrow::App {

class CoverageBars : public QWidget {
    Q_OBJECT
public:
    struct Row {
        std::string Topic;
        int32_t Pulled = 0;
        int32_t SelectionGap = 0;
        int32_t IndexingGap = 0;

        int64_t Total() const { return int64_t(Pulled) + SelectionGap + IndexingGap; }
        // Pulled over the total, 0 when the total is 0 or less.
        double Contribution() const { return Total() > 0 ? double(Pulled) / double(Total()) : 0.0; }
    };

    explicit CoverageBars(QWidget* parent = nullptr);

    // Keeps the rows in the order given; the height follows the row count.
    void Set(std::vector<Row> rows = {});
    const std::vector<Row>& Data() const { return rows_; }
    ChartScene Scene(double width, double height) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    std::vector<Row> rows_;
};

}  // namespace Tarrow::App
