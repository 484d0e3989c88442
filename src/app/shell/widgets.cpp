#include "app/shell/widgets.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

namespace Tarrow::App {

namespace {

// Sizes are device-independent pixels; Qt's point sizes are 1/72 inch at 96 pixels an inch.
constexpr double kPointsPerPixel = 72.0 / 96.0;

// Background and border of a box or button inside its margin.
void PaintFrame(QWidget* w, const Thickness& margin, const QColor& background, const QColor& border,
                int thickness, double radius) {
    if (background.alpha() == 0 && (thickness <= 0 || border.alpha() == 0)) return;
    QPainter p(w);
    p.setRenderHint(QPainter::Antialiasing, radius > 0);
    const QRectF outer = QRectF(w->rect()).adjusted(margin.Left, margin.Top, -margin.Right, -margin.Bottom);
    if (outer.width() <= 0 || outer.height() <= 0) return;
    if (thickness > 0 && border.alpha() > 0) {
        // The border is drawn as the ring between the outer shape and the inner one.
        QPainterPath ring;
        ring.addRoundedRect(outer, radius, radius);
        const QRectF inner = outer.adjusted(thickness, thickness, -thickness, -thickness);
        const double innerRadius = std::max(0.0, radius - thickness);
        QPainterPath fill;
        if (inner.width() > 0 && inner.height() > 0) fill.addRoundedRect(inner, innerRadius, innerRadius);
        p.fillPath(ring.subtracted(fill), border);
        if (background.alpha() > 0) p.fillPath(fill, background);
    } else {
        QPainterPath fill;
        fill.addRoundedRect(outer, radius, radius);
        p.fillPath(fill, background);
    }
}

QMargins Sum(const Thickness& margin, int border, const Thickness& padding) {
    return {margin.Left + border + padding.Left, margin.Top + border + padding.Top,
            margin.Right + border + padding.Right, margin.Bottom + border + padding.Bottom};
}

}  // namespace

TextBlock::TextBlock(const QString& text, double size, const QColor& color, int weight,
                     const QStringList& families, QWidget* parent)
    : QLabel(text, parent), size_(size), weight_(weight), color_(color), families_(families) {
    setTextFormat(Qt::PlainText);
    // Inside a button a child would take the button's text role; a text block keeps its own.
    setForegroundRole(QPalette::WindowText);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ApplyFont();
    SetForeground(color);
}

void TextBlock::ApplyFont() {
    QFont f = font();
    f.setFamilies(families_);
    f.setPointSizeF(size_ * kPointsPerPixel);
    f.setWeight(static_cast<QFont::Weight>(weight_));
    setFont(f);
}

void TextBlock::SetSize(double size) {
    size_ = size;
    ApplyFont();
}

void TextBlock::SetWeight(int weight) {
    weight_ = weight;
    ApplyFont();
}

void TextBlock::SetForeground(const QColor& color) {
    color_ = color;
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color);
    setPalette(pal);
}

void TextBlock::SetUnderline(bool on) {
    QFont f = font();
    f.setUnderline(on);
    setFont(f);
}

void TextBlock::SetTrimmed(bool on) {
    trimmed_ = on;
    if (on) setWordWrap(false);
    updateGeometry();
    update();
}

QSize TextBlock::minimumSizeHint() const {
    if (!trimmed_) return QLabel::minimumSizeHint();
    // A cut line may shrink to its ellipsis.
    const QMargins m = contentsMargins();
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) + m.left() + m.right(),
            QLabel::minimumSizeHint().height()};
}

void TextBlock::paintEvent(QPaintEvent* e) {
    if (!trimmed_) {
        QLabel::paintEvent(e);
        return;
    }
    QPainter p(this);
    p.setFont(font());
    p.setPen(color_);
    const QRect r = contentsRect();
    // elidedText cuts between characters (whole code points), never inside one.
    p.drawText(r, static_cast<int>(alignment()), fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
}

Box::Box(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
}

Box* Box::SetBackground(const QColor& c) {
    background_ = c;
    update();
    return this;
}

Box* Box::SetBorder(const QColor& c, int thickness) {
    border_ = c;
    thickness_ = thickness;
    UpdateMargins();
    return this;
}

Box* Box::SetCornerRadius(double r) {
    radius_ = r;
    update();
    return this;
}

Box* Box::SetPadding(const Thickness& p) {
    padding_ = p;
    UpdateMargins();
    return this;
}

Box* Box::SetMargin(const Thickness& m) {
    margin_ = m;
    UpdateMargins();
    return this;
}

Box* Box::SetChild(QWidget* child, Qt::Alignment alignment) {
    if (child_) {
        layout_->removeWidget(child_);
        delete child_;
    }
    child_ = child;
    if (child) layout_->addWidget(child, 0, alignment);
    return this;
}

void Box::UpdateMargins() {
    setContentsMargins(Sum(margin_, thickness_, padding_));
    update();
}

void Box::paintEvent(QPaintEvent*) {
    PaintFrame(this, margin_, background_, border_, thickness_, radius_);
}

Button::Button(QWidget* parent) : QAbstractButton(parent), layout_(new QHBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

Button* Button::SetBackground(const QColor& c) {
    background_ = c;
    update();
    return this;
}

Button* Button::SetBorder(const QColor& c, int thickness) {
    border_ = c;
    thickness_ = thickness;
    UpdateMargins();
    return this;
}

Button* Button::SetCornerRadius(double r) {
    radius_ = r;
    update();
    return this;
}

Button* Button::SetPadding(const Thickness& p) {
    padding_ = p;
    UpdateMargins();
    return this;
}

Button* Button::SetMargin(const Thickness& m) {
    margin_ = m;
    UpdateMargins();
    return this;
}

Button* Button::SetContent(QWidget* content) {
    if (content_) {
        layout_->removeWidget(content_);
        delete content_;
    }
    content_ = content;
    if (content) {
        // Presses anywhere on the content belong to the button.
        content->setAttribute(Qt::WA_TransparentForMouseEvents);
        for (QWidget* w : content->findChildren<QWidget*>())
            w->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout_->addWidget(content, 0, Qt::AlignCenter);
    }
    updateGeometry();
    return this;
}

void Button::UpdateMargins() {
    setContentsMargins(Sum(margin_, thickness_, padding_));
    updateGeometry();
    update();
}

QSize Button::sizeHint() const {
    return layout_->totalSizeHint();
}

void Button::paintEvent(QPaintEvent*) {
    QColor bg = background_;
    // A disabled button is drawn faded; hovering lifts the background a little.
    if (!isEnabled() && bg.alpha() > 0) bg.setAlphaF(bg.alphaF() * 0.45);
    PaintFrame(this, margin_, bg, border_, thickness_, radius_);
    if (underMouse() && isEnabled()) {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(margin_.Left, margin_.Top, -margin_.Right, -margin_.Bottom);
        QPainterPath path;
        path.addRoundedRect(r, radius_, radius_);
        p.fillPath(path, QColor(255, 255, 255, 14));
    }
    if (hasFocus()) {
        QPainter p(this);
        p.setPen(QPen(QColor(255, 255, 255, 60), 1, Qt::DotLine));
        p.drawRect(QRectF(rect()).adjusted(margin_.Left + 0.5, margin_.Top + 0.5, -margin_.Right - 0.5,
                                           -margin_.Bottom - 0.5));
    }
}

Stack::Stack(Qt::Orientation orientation, int spacing, QWidget* parent)
    : QWidget(parent),
      orientation_(orientation),
      layout_(orientation == Qt::Horizontal ? static_cast<QBoxLayout*>(new QHBoxLayout(this))
                                            : static_cast<QBoxLayout*>(new QVBoxLayout(this))) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(spacing);
    if (orientation == Qt::Horizontal) layout_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

Stack* Stack::Add(QWidget* child) {
    if (!child) return this;
    if (orientation_ == Qt::Horizontal)
        layout_->addWidget(child, 0, Qt::AlignVCenter);
    else
        layout_->addWidget(child);
    return this;
}

Stack* Stack::SetMargin(const Thickness& m) {
    setContentsMargins(m.Margins());
    return this;
}

Stack* Stack::SetAlignment(Qt::Alignment a) {
    layout_->setAlignment(a);
    for (int i = 0; i < layout_->count(); ++i)
        if (QWidget* w = layout_->itemAt(i)->widget()) layout_->setAlignment(w, a);
    return this;
}

QList<QWidget*> Stack::Children() const {
    QList<QWidget*> out;
    for (int i = 0; i < layout_->count(); ++i)
        if (QWidget* w = layout_->itemAt(i)->widget()) out.push_back(w);
    return out;
}

Ellipse::Ellipse(int width, int height, const QColor& fill, const Thickness& margin, QWidget* parent)
    : QWidget(parent), fill_(fill) {
    setContentsMargins(margin.Margins());
    setFixedSize(width + margin.Left + margin.Right, height + margin.Top + margin.Bottom);
}

void Ellipse::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill_);
    p.drawEllipse(QRectF(contentsRect()));
}

}  // namespace Tarrow::App
