/*
 * Draws and measures the basic controls that windows are made of: text, framed boxes and buttons,
 * stacks and ellipses. A text block runs the same line helpers for its size hints and for its
 * painting, so the room it asks for matches what it draws. Boxes and buttons turn their frame's
 * margin, border and padding into contents margins, which keeps the child layout inside the
 * painted border. A button also writes the disabled colours of the text blocks in its content,
 * when the content is set and when its enabled state changes.
 */
#include "app/shell/widgets.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace Tarrow::App {

namespace {

// Sizes are device-independent pixels; Qt's point sizes are 1/72 inch at 96 pixels an inch.
constexpr double kPointsPerPixel = 72.0 / 96.0;

// The inner edge of a border. Where the sides differ, each corner's radius shrinks by the widths
// of the two sides that meet there, so each side's ring keeps its own width around the bend.
QPainterPath InnerShape(const QRectF& r, double radius, const Thickness& b) {
    QPainterPath path;
    // Equal sides need one radius only: an outer radius of 8 inside a 2-pixel border gives 6, and
    // a border wider than the radius gives square corners.
    if (b.Left == b.Top && b.Top == b.Right && b.Right == b.Bottom) {
        const double even = std::max(0.0, radius - b.Left);
        path.addRoundedRect(r, even, even);
        return path;
    }
    // With radius 8, a left side of 4 and a top of 1, the top-left bend is 4 wide and 7 high. The
    // cap at half the width and height keeps neighbouring corners from overlapping.
    const auto corner = [&](int x, int y) {
        return QPointF(std::clamp(radius - x, 0.0, r.width() / 2),
                       std::clamp(radius - y, 0.0, r.height() / 2));
    };
    const QPointF tl = corner(b.Left, b.Top), tr = corner(b.Right, b.Top), br = corner(b.Right, b.Bottom),
                  bl = corner(b.Left, b.Bottom);
    const auto arc = [&path](double x, double y, const QPointF& radii, double start) {
        if (radii.x() > 0 && radii.y() > 0)
            path.arcTo(QRectF(x, y, 2 * radii.x(), 2 * radii.y()), start, -90);
    };
    // The outline runs clockwise from the top edge. Qt measures angles counter-clockwise from
    // three o'clock, so the top-right corner starts at 90 and each corner sweeps by -90.
    path.moveTo(r.left() + tl.x(), r.top());
    path.lineTo(r.right() - tr.x(), r.top());
    arc(r.right() - 2 * tr.x(), r.top(), tr, 90);
    path.lineTo(r.right(), r.bottom() - br.y());
    arc(r.right() - 2 * br.x(), r.bottom() - 2 * br.y(), br, 0);
    path.lineTo(r.left() + bl.x(), r.bottom());
    arc(r.left(), r.bottom() - 2 * bl.y(), bl, 270);
    path.lineTo(r.left(), r.top() + tl.y());
    arc(r.left(), r.top(), tl, 180);
    path.closeSubpath();
    return path;
}

}  // namespace

// Positions are relative to the layout's own origin, so the caller can draw the layout at any
// point afterwards. Vertical alignment is masked out; only the horizontal part has an effect.
int WrapLines(QTextLayout& layout, double width, Qt::Alignment align, double band) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setAlignment(align & Qt::AlignHorizontal_Mask);
    layout.setTextOption(option);
    layout.beginLayout();
    int n = 0;
    double y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine(), ++n) {
        // Setting the width is what fills the line with text, so it must come before the height is
        // read. A width below 1, as in a label narrower than its margins, counts as 1.
        line.setLineWidth(std::max(1.0, width));
        if (band > 0) {
            line.setPosition({0, n * band + (band - line.height()) / 2});
        } else {
            line.setPosition({0, y});
            y += line.height();
        }
    }
    layout.endLayout();
    return n;
}

// White on black gives (1 + 0.05) / (0 + 0.05) = 21, and equal colours give 1, in either order of
// the arguments. Alpha is not looked at, so a translucent colour has to go through Over first.
double Contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        // Turns a stored sRGB value into linear light, because the channel weights below add up
        // light and not stored values.
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// White at alpha 0.25 over black gives a grey of 0.25. The result is opaque, and the background's
// own alpha is ignored.
QColor Over(const QColor& c, const QColor& background) {
    const double a = c.alphaF();
    return QColor::fromRgbF(static_cast<float>(c.redF() * a + background.redF() * (1 - a)),
                            static_cast<float>(c.greenF() * a + background.greenF() * (1 - a)),
                            static_cast<float>(c.blueF() * a + background.blueF() * (1 - a)));
}

// One code unit goes in and one comes out, so the length stays the same and a CR LF pair becomes
// two spaces. Halves of surrogate pairs match none of the ranges and pass through unchanged.
QString OneLine(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Breaks and tabs are tested first, because the range tests below would otherwise turn
        // them into visible marks.
        if (u == '\n' || u == '\r' || u == '\t' || u == 0x0b || u == 0x0c || u == 0x85 || u == 0x2028 ||
            u == 0x2029)
            out += QLatin1Char(' ');
        else if (u < 0x20)
            out += QChar(char16_t(0x2400 + u));  // the control pictures: ␀ … ␟
        else if (u == 0x7f)
            out += QChar(char16_t(0x2421));  // ␡
        else if (u >= 0x80 && u < 0xa0)
            out += QChar(char16_t(0xfffd));
        else
            out += c;
    }
    return out;
}

TextBlock::TextBlock(const QString& text, double size, const QColor& color, int weight,
                     const QStringList& families, QWidget* parent)
    : QLabel(text, parent), size_(size), weight_(weight), color_(color), families_(families) {
    // QLabel would otherwise guess the format and could read markup in the text.
    setTextFormat(Qt::PlainText);
    // Inside a button a child would take the button's text role; a text block keeps its own.
    setForegroundRole(QPalette::WindowText);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ApplyFont();
    SetForeground(color);
}

// Starts from the font in force, so an underline set earlier survives a change of size or weight.
// A size of 16 pixels becomes 12 points.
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

// Setting a colour without naming a group fills the active, inactive and disabled groups alike, so
// this also replaces a disabled colour that a Button has put there.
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

// A cut text is a single line, so wrapping goes off with it. Turning the cut off again does not
// bring wrapping back.
void TextBlock::SetTrimmed(bool on) {
    trimmed_ = on;
    if (on) setWordWrap(false);
    updateGeometry();
    update();
}

// Counts only while the text wraps and is not trimmed. The size hints, heightForWidth and
// paintEvent test that same condition, and must keep doing so together, or the room and the
// painting would disagree.
void TextBlock::SetLineHeight(double pixels) {
    lineHeight_ = pixels;
    updateGeometry();
    update();
}

int TextBlock::heightForWidth(int width) const {
    if (lineHeight_ <= 0 || !wordWrap() || trimmed_) return QLabel::heightForWidth(width);
    const QMargins m = contentsMargins();
    QTextLayout layout(text(), font());
    // The lines are counted by the call that paintEvent also makes; alignment is left empty
    // because it does not change where lines break. Three lines at 20.5 need 61.5 and so 62
    // pixels, and an empty text still keeps the height of one line.
    const int lines = std::max(1, WrapLines(layout, width - m.left() - m.right(), {}, lineHeight_));
    return static_cast<int>(std::ceil(lines * lineHeight_)) + m.top() + m.bottom();
}

QSize TextBlock::minimumSizeHint() const {
    if (lineHeight_ > 0 && wordWrap() && !trimmed_) {
        // QLabel picks the width, but it knows nothing of the fixed line height, so the height is
        // worked out again for that width.
        const QSize base = QLabel::minimumSizeHint();
        return {base.width(), heightForWidth(base.width())};
    }
    if (!trimmed_) return QLabel::minimumSizeHint();
    // A cut line may shrink to its ellipsis.
    const QMargins m = contentsMargins();
    // Only the width may shrink; the height stays that of one full line.
    return {WholePixels(QStringLiteral("…")) + m.left() + m.right(), sizeHint().height()};
}

QSize TextBlock::sizeHint() const {
    if (lineHeight_ > 0 && wordWrap() && !trimmed_) {
        const QSize base = QLabel::sizeHint();
        return {base.width(), heightForWidth(base.width())};
    }
    if (!trimmed_) return QLabel::sizeHint();
    // Measured as painted: one line, whatever breaks the text holds.
    const QMargins m = contentsMargins();
    return {WholePixels(OneLine(text())) + m.left() + m.right(), fontMetrics().height() + m.top() + m.bottom()};
}

int TextBlock::WholePixels(const QString& line) const {
    // The whole-pixel advance rounds to nearest, so a line may be a fraction wider than it says;
    // the cut compares the exact width, and a hint that short would cut a line that fits.
    return static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(line)));
}

// The cut depends on the present width of the contents, so the line is worked out on each call and
// not stored.
QString TextBlock::ShownLine() const {
    const QString line = OneLine(text());
    if (!trimmed_) return line;
    // elidedText cuts between characters (whole code points), never inside one.
    return fontMetrics().elidedText(line, Qt::ElideRight, contentsRect().width());
}

QString TextBlock::TipText() const {
    const QString given = toolTip();
    // The line is cut exactly when the shown text differs from its full one-line form. A given tip
    // that already contains the text is left alone, so the text does not appear twice; otherwise
    // the full text goes above it, after a blank line.
    if (!trimmed_ || ShownLine() == OneLine(text()) || given.contains(text())) return given;
    return given.isEmpty() ? text() : text() + QStringLiteral("\n\n") + given;
}

bool TextBlock::event(QEvent* e) {
    // A trimmed text builds its tip at the moment of hovering, since a resize may have changed
    // whether it is cut.
    if (e->type() == QEvent::ToolTip && trimmed_) {
        const QString tip = TipText();
        if (tip.isEmpty()) return QLabel::event(e);
        // The text may come from a log: never let it be read as markup.
        QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(),
                           Qt::mightBeRichText(tip) ? Qt::convertFromPlainText(tip) : tip, this);
        return true;
    }
    return QLabel::event(e);
}

// Takes one of three ways: banded lines laid out here, plain QLabel painting, or one line cut to
// the room.
void TextBlock::paintEvent(QPaintEvent* e) {
    if (lineHeight_ > 0 && wordWrap() && !trimmed_) {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        const QRect r = contentsRect();
        QTextLayout layout(text(), font());
        WrapLines(layout, r.width(), alignment(), lineHeight_);
        // Lines start at the top of the contents, since WrapLines uses only the horizontal
        // alignment.
        layout.draw(&p, r.topLeft());
        return;
    }
    if (!trimmed_) {
        QLabel::paintEvent(e);
        return;
    }
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));  // the colour of the current state
    // No mnemonic flag is passed, so an ampersand in the text is drawn as it stands.
    p.drawText(contentsRect(), static_cast<int>(alignment()), ShownLine());
}

// A margin of 4, a border of 1 and a padding of 6 give 11 on that side. Framed sets the result as
// the widget's contents margins whenever one of the three changes.
QMargins FrameLook::Inset() const {
    const Thickness& b = BorderSides;
    return {Margin.Left + b.Left + Padding.Left, Margin.Top + b.Top + Padding.Top,
            Margin.Right + b.Right + Padding.Right, Margin.Bottom + b.Bottom + Padding.Bottom};
}

void FrameLook::Paint(QWidget* w, const QColor& background) const {
    // A side narrower than nothing draws as none.
    const Thickness sides(std::max(0, BorderSides.Left), std::max(0, BorderSides.Top),
                          std::max(0, BorderSides.Right), std::max(0, BorderSides.Bottom));
    const bool bordered = Border.alpha() > 0 && sides != Thickness();
    if (background.alpha() == 0 && !bordered) return;
    QPainter p(w);
    // Square frames on whole pixels stay crisp without smoothing; only round corners need it.
    p.setRenderHint(QPainter::Antialiasing, Radius > 0);
    const QRectF outer = QRectF(w->rect()).adjusted(Margin.Left, Margin.Top, -Margin.Right, -Margin.Bottom);
    if (outer.width() <= 0 || outer.height() <= 0) return;
    QPainterPath shape;
    shape.addRoundedRect(outer, Radius, Radius);
    if (!bordered) {
        p.fillPath(shape, background);
        return;
    }
    const QRectF inner = outer.adjusted(sides.Left, sides.Top, -sides.Right, -sides.Bottom);
    QPainterPath fill;
    // When the border leaves no room inside, the fill stays empty, so the subtraction below keeps
    // the whole outer shape and all of it takes the border colour.
    if (inner.width() > 0 && inner.height() > 0) fill = InnerShape(inner, Radius, sides);
    // The border is cut out as a ring, not laid under the background, so a translucent background
    // is not tinted by the border's colour.
    p.fillPath(shape.subtracted(fill), Border);
    if (background.alpha() > 0) p.fillPath(fill, background);
}

Box::Box(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
    // The style's default layout margins would add to the widget's contents margins, which already
    // hold the whole inset.
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
}

// The old child is deleted at once, so a pointer kept from Child() ends here. Adding the new one
// to the layout makes the box its parent and owner.
Box* Box::SetChild(QWidget* child, Qt::Alignment alignment) {
    if (child_) {
        layout_->removeWidget(child_);
        delete child_;
    }
    child_ = child;
    if (child) layout_->addWidget(child, 0, alignment);
    return this;
}

void Box::paintEvent(QPaintEvent*) {
    look_.Paint(this, look_.Background);
}

Button::Button(QWidget* parent) : QAbstractButton(parent), layout_(new QHBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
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
    // The new texts need their disabled colours now, because changeEvent runs only at the next
    // change of state.
    KeepTextsReadable();
    updateGeometry();
    return this;
}

void Button::changeEvent(QEvent* e) {
    QAbstractButton::changeEvent(e);
    if (e->type() == QEvent::EnabledChange) KeepTextsReadable();
}

// Flattens the background to an opaque colour, as Contrast needs. A solid black button, disabled
// over a white window, counts as a grey of about 0.55. The fade must stay equal to the one in
// paintEvent, or texts would be judged against a colour that is not on screen.
QColor Button::ShownBackground() const {
    QColor bg = look_.Background;
    // A disabled button is drawn faded.
    if (!isEnabled() && bg.alpha() > 0) bg.setAlphaF(bg.alphaF() * 0.45f);
    return Over(bg, palette().color(QPalette::Window));
}

// Writes only the disabled group of each text's palette, so an enabled text shows its own colour
// again with nothing to restore.
void Button::KeepTextsReadable() {
    if (!content_) return;
    const QColor bg = ShownBackground();
    QList<TextBlock*> texts = content_->findChildren<TextBlock*>();
    // findChildren leaves out the widget it is called on, so content that is itself a text block
    // is added by hand.
    if (auto* t = qobject_cast<TextBlock*>(content_)) texts.push_front(t);
    for (TextBlock* t : texts) {
        // Starts from the colour the text was given, not from its palette, so a substitute chosen
        // earlier does not stick.
        QColor shown = t->Foreground();
        if (!isEnabled() && Contrast(shown, bg) < kControlContrast) {
            // The active group is named because a plain lookup on a disabled button would return
            // disabled colours. Whichever of the two stands out more from the background wins.
            const QColor light = palette().color(QPalette::Active, QPalette::WindowText),
                         dark = palette().color(QPalette::Active, QPalette::Window);
            shown = Contrast(light, bg) >= Contrast(dark, bg) ? light : dark;
        }
        QPalette pal = t->palette();
        // Skipping an unchanged colour spares a palette change and the repaint it brings.
        if (pal.color(QPalette::Disabled, QPalette::WindowText) == shown) continue;
        pal.setColor(QPalette::Disabled, QPalette::WindowText, shown);
        pal.setColor(QPalette::Disabled, QPalette::Text, shown);
        t->setPalette(pal);
    }
}

QSize Button::sizeHint() const {
    // The layout's total hint already counts the contents margins, so the frame's inset must not
    // be added again.
    return layout_->totalSizeHint();
}

// Paints in layers: the frame, then a light veil while hovered, then the focus mark on top.
void Button::paintEvent(QPaintEvent*) {
    QColor bg = look_.Background;
    // A disabled button is drawn faded; hovering lifts the background a little.
    if (!isEnabled() && bg.alpha() > 0) bg.setAlphaF(bg.alphaF() * 0.45f);
    look_.Paint(this, bg);
    const Thickness& m = look_.Margin;
    if (underMouse() && isEnabled()) {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(m.Left, m.Top, -m.Right, -m.Bottom);
        QPainterPath path;
        path.addRoundedRect(r, look_.Radius, look_.Radius);
        // White at 14 of 255 is a veil of about 5 percent; it covers the border as well as the
        // background.
        p.fillPath(path, QColor(255, 255, 255, 14));
    }
    if (hasFocus()) {
        // The focus mark stands out from the button's own background, light or dark.
        const QColor shown = ShownBackground(), light = palette().color(QPalette::WindowText),
                     dark = palette().color(QPalette::Window);
        QPainter p(this);
        p.setPen(QPen(Contrast(light, shown) >= Contrast(dark, shown) ? light : dark, 1, Qt::DotLine));
        // The half pixel on each side keeps the one-pixel line within the frame; without it the
        // right and bottom lines would fall one pixel outside.
        p.drawRect(QRectF(rect()).adjusted(m.Left + 0.5, m.Top + 0.5, -m.Right - 0.5, -m.Bottom - 0.5));
    }
}

Stack::Stack(Qt::Orientation orientation, int spacing, QWidget* parent)
    : QWidget(parent),
      orientation_(orientation),
      layout_(orientation == Qt::Horizontal ? static_cast<QBoxLayout*>(new QHBoxLayout(this))
                                            : static_cast<QBoxLayout*>(new QVBoxLayout(this))) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(spacing);
    // Packs the children at the left instead of spreading them over spare width.
    if (orientation == Qt::Horizontal) layout_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

// Null is ignored, so a chain of calls can pass an optional control. In a vertical stack the child
// gets no alignment and fills the width.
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
    // Reaches the children present now; one added later gets the alignment that Add gives it.
    for (int i = 0; i < layout_->count(); ++i)
        if (QWidget* w = layout_->itemAt(i)->widget()) layout_->setAlignment(w, a);
    return this;
}

// Gives the children in layout order; items that hold no widget, such as spacers, are passed over.
QList<QWidget*> Stack::Children() const {
    QList<QWidget*> out;
    for (int i = 0; i < layout_->count(); ++i)
        if (QWidget* w = layout_->itemAt(i)->widget()) out.push_back(w);
    return out;
}

Ellipse::Ellipse(int width, int height, const QColor& fill, const Thickness& margin, QWidget* parent)
    : QWidget(parent), fill_(fill) {
    setContentsMargins(margin.Margins());
    // The margin is added to the fixed size, so the ellipse keeps its own: a width of 8 with
    // margins of 2 makes a widget 12 wide, whose contents are 8 again.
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
