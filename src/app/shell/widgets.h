#pragma once
// The few control classes every window is built from. Each keeps its look in plain fields
// (colours, border, corner radius, padding, margin) and paints itself, so a factory sets a
// look once and a test can read it back. A margin is room outside the painted area; padding
// is room between the border and the content.

#include <QAbstractButton>
#include <QBoxLayout>
#include <QColor>
#include <QLabel>
#include <QMargins>
#include <QWidget>

class QTextLayout;

#include <algorithm>

namespace Tarrow::App {

// Four sides, in device-independent pixels: left, top, right, bottom.
struct Thickness {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    constexpr Thickness() = default;
    constexpr Thickness(int all) : Left(all), Top(all), Right(all), Bottom(all) {}
    constexpr Thickness(int leftRight, int topBottom)
        : Left(leftRight), Top(topBottom), Right(leftRight), Bottom(topBottom) {}
    constexpr Thickness(int l, int t, int r, int b) : Left(l), Top(t), Right(r), Bottom(b) {}
    QMargins Margins() const { return {Left, Top, Right, Bottom}; }
    friend bool operator==(const Thickness&, const Thickness&) = default;
};

// Lays the text out wrapped to `width` (at words first, then anywhere, as a long path needs) and
// returns how many lines it took. With a `band`, each line is centred in a band of that height;
// without one, lines follow each other at their own heights.
int WrapLines(QTextLayout& layout, double width, Qt::Alignment align, double band = 0);

// The contrast ratio of two opaque colours (1 to 21), from their relative luminance; controls
// and their marks need at least 3 against what they sit on.
double Contrast(const QColor& a, const QColor& b);
inline constexpr double kControlContrast = 3.0;
// The colour the eye sees where c is painted over an opaque background.
QColor Over(const QColor& c, const QColor& background);

// The text as one line: line and paragraph breaks and tabs become a space, any other control
// character a visible mark, so a stray character in a log can neither break nor hide a line.
QString OneLine(const QString& text);

// A text block: one font (size in device-independent pixels, weight 100-900, a family list
// whose first available face wins), one colour. It may wrap, or be cut with a trailing
// ellipsis when it does not fit.
class TextBlock : public QLabel {
    Q_OBJECT
public:
    TextBlock(const QString& text, double size, const QColor& color, int weight, const QStringList& families,
              QWidget* parent = nullptr);

    double Size() const { return size_; }
    int Weight() const { return weight_; }
    QColor Foreground() const { return color_; }
    const QStringList& Families() const { return families_; }
    bool Underlined() const { return font().underline(); }
    bool Trimmed() const { return trimmed_; }

    void SetSize(double size);
    void SetWeight(int weight);
    void SetForeground(const QColor& color);
    void SetUnderline(bool on);
    void SetMargin(const Thickness& margin) { setContentsMargins(margin.Margins()); }
    // One line, cut at a character boundary with "…" when too long; the full text stays text()
    // and is the tooltip while the line is cut.
    void SetTrimmed(bool on);
    // A fixed distance from one line to the next of a wrapping text (0: the font's own).
    void SetLineHeight(double pixels);
    double LineHeight() const { return lineHeight_; }
    // The line as painted (one line, cut to the room) when trimmed.
    QString ShownLine() const;
    // The tooltip shown on hover: the one given, and the whole text while the line is cut.
    QString TipText() const;

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void ApplyFont();
    // The width of one line, rounded up to whole pixels.
    int WholePixels(const QString& line) const;

    double size_;
    int weight_;
    QColor color_;
    QStringList families_;
    bool trimmed_ = false;
    double lineHeight_ = 0;
};

// The painted frame of a box or button: background, border colour and thickness per side,
// corner radius, padding and margin.
struct FrameLook {
    QColor Background = Qt::transparent;
    QColor Border = Qt::transparent;
    Thickness BorderSides;
    double Radius = 0;
    Thickness Padding, Margin;

    // The room around the content: margin, border and padding added side by side.
    QMargins Inset() const;
    // Fills the background (given, so that a button can fade it) and draws the border as the
    // ring between the outer shape and the inner one, each side as thick as its own width.
    void Paint(QWidget* w, const QColor& background) const;
};

// The look setters Box and Button share; each returns the control, so calls chain.
template <class Self>
class Framed {
public:
    QColor Background() const { return look_.Background; }
    QColor BorderBrush() const { return look_.Border; }
    // The widest side: the thickness of an even border.
    int BorderThickness() const {
        const Thickness& b = look_.BorderSides;
        return std::max({b.Left, b.Top, b.Right, b.Bottom});
    }
    Thickness BorderSides() const { return look_.BorderSides; }
    double CornerRadius() const { return look_.Radius; }
    Thickness Padding() const { return look_.Padding; }
    Thickness Margin() const { return look_.Margin; }

    Self* SetBackground(const QColor& c) {
        look_.Background = c;
        This()->update();
        return This();
    }
    Self* SetBorder(const QColor& c, int thickness) { return SetBorder(c, Thickness(thickness)); }
    // A border on some sides only, or of different widths (a rule down the left, a line at the
    // bottom, rows of tiles that share the lines between them).
    Self* SetBorder(const QColor& c, const Thickness& sides) {
        look_.Border = c;
        look_.BorderSides = sides;
        return Relayout();
    }
    Self* SetCornerRadius(double r) {
        look_.Radius = r;
        This()->update();
        return This();
    }
    Self* SetPadding(const Thickness& p) {
        look_.Padding = p;
        return Relayout();
    }
    Self* SetMargin(const Thickness& m) {
        look_.Margin = m;
        return Relayout();
    }

protected:
    FrameLook look_;

private:
    Self* This() { return static_cast<Self*>(this); }
    Self* Relayout() {
        This()->setContentsMargins(look_.Inset());
        This()->updateGeometry();
        This()->update();
        return This();
    }
};

// A bordered box around at most one child. The child is stretched over the box unless given an
// alignment.
class Box : public QWidget, public Framed<Box> {
    Q_OBJECT
public:
    explicit Box(QWidget* parent = nullptr);

    QWidget* Child() const { return child_; }
    // Replaces the child (the old one is deleted); null leaves the box empty.
    Box* SetChild(QWidget* child, Qt::Alignment alignment = {});

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QWidget* child_ = nullptr;
    QBoxLayout* layout_;
};

// A button whose content is any control (usually one text block), painted with its own
// frame; it shows the hand cursor.
class Button : public QAbstractButton, public Framed<Button> {
    Q_OBJECT
public:
    explicit Button(QWidget* parent = nullptr);

    QWidget* Content() const { return content_; }
    // The text block of the content when it is one (the label that Ui::Btn made).
    TextBlock* Label() const { return qobject_cast<TextBlock*>(content_); }
    // Replaces the content (the old one is deleted); clicks on it reach the button.
    Button* SetContent(QWidget* content);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void changeEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    // The background as painted in the current state, over the window's colour.
    QColor ShownBackground() const;
    // A disabled button fades its background; its texts switch to a colour that stays readable.
    void KeepTextsReadable();

    QWidget* content_ = nullptr;
    QBoxLayout* layout_;
};

// A horizontal or vertical stack of controls with a fixed spacing; a horizontal one centres
// its children vertically.
class Stack : public QWidget {
    Q_OBJECT
public:
    Stack(Qt::Orientation orientation, int spacing, QWidget* parent = nullptr);

    Qt::Orientation Orientation() const { return orientation_; }
    int Spacing() const { return layout_->spacing(); }
    Stack* Add(QWidget* child);
    Stack* SetMargin(const Thickness& m);
    // Aligns the stack's children at one side instead of stretching (a right-aligned column).
    Stack* SetAlignment(Qt::Alignment a);
    QList<QWidget*> Children() const;

private:
    Qt::Orientation orientation_;
    QBoxLayout* layout_;
};

// A filled ellipse of a fixed size.
class Ellipse : public QWidget {
    Q_OBJECT
public:
    Ellipse(int width, int height, const QColor& fill, const Thickness& margin, QWidget* parent = nullptr);
    QColor Fill() const { return fill_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QColor fill_;
};

}  // namespace Tarrow::App
