#pragma once
// The tab control of the report tabs. Qt sizes a tab control to its largest page; this one is as
// tall (and needs as much width) as the page shown, so a short tab leaves no blank under it, and
// switching tabs resizes it.

#include <QTabWidget>

namespace Tarrow::App {

class ReportTabWidget : public QTabWidget {
public:
    explicit ReportTabWidget(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

private:
    // The room the tab bar and the frame take around the page.
    QSize Chrome() const;
};

}  // namespace Tarrow::App
