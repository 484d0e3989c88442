#pragma once
// Controls laid out left to right at their preferred sizes, wrapping to a new line when the
// width runs out; the height follows the width, so a parent layout gives it the lines it needs.
// It prefers one line; the spacing lies between the controls of a line and between lines.

#include <QLayout>
#include <QList>

namespace Tarrow::App {

class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int i) const override;
    QLayoutItem* takeAt(int i) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& r) override;
    // Every control on one line.
    QSize sizeHint() const override;
    // As wide as the widest control: narrower than that, a line cannot hold even one.
    QSize minimumSize() const override;
    // Centres the controls of a line on it vertically instead of lining up their tops.
    void SetCentred(bool on) { centred_ = on; }

private:
    // Places the items in r (or only measures, when apply is false); returns the height used.
    int Arrange(const QRect& r, bool apply) const;

    QList<QLayoutItem*> items_;
    bool centred_ = false;
};

}  // namespace Tarrow::App
