/*
 * Builds the application's small controls and turns stored values into the texts they show. The
 * control factories build on each other: T makes a text, Btn puts one in a framed button, the
 * named buttons pick its colours, and the chips and headings combine texts and boxes through Row.
 * Controls are created without a parent, so the caller has to place or own them. The text
 * functions map engine labels, hosts and times for display only, and the two pick-list delegates
 * apply such functions while the stored text stays untouched.
 */
#include "app/shell/ui.h"

#include "core/base/culture.h"
#include "core/base/format.h"
#include "core/base/time.h"
#include "core/facade/demo.h"
#include "core/store/store.h"

#include <QGridLayout>

#include <algorithm>
#include <charconv>

namespace Tarrow::App::Ui {

// The length is passed along because a string_view need not end in a null character. Text that is
// not a colour gives an invalid QColor.
QColor Hex(std::string_view hex) {
    return QColor(QString::fromLatin1(hex.data(), static_cast<qsizetype>(hex.size())));
}

// The list is built on the first call and lives until the program ends, so the reference can be
// kept.
const QStringList& Serif() {
    static const QStringList families{"Georgia", "Palatino", "Iowan Old Style", "Times New Roman", "serif"};
    return families;
}

const QStringList& Mono() {
    // Inconsolata stands in for the first two on systems that have neither (Debian installs it):
    // it is as narrow as they are, where DejaVu Sans Mono is about a tenth wider and would cut
    // texts sized for them.
    static const QStringList families{"Cascadia Mono",    "Consolas", "Inconsolata",
                                      "DejaVu Sans Mono", "Menlo",    "monospace"};
    return families;
}

QString Q(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The size is in device-independent pixels, not points.
TextBlock* T(const QString& text, double size, const QColor& brush, int weight, const QStringList& family) {
    return new TextBlock(text, size, brush, weight, family);
}

TextBlock* Display(const QString& text, double size, const QColor& brush) {
    return T(text, size, brush, 600, Serif());
}

TextBlock* PickText(const QString& text) {
    return T(text, 12, Ink);
}

// The label sits in a text block inside the button, so the accessible name is set separately for
// screen readers.
Button* Btn(const QString& label, const QColor& background, const QColor& foreground, const QColor& border,
            bool bold) {
    auto* b = new Button;
    b->SetBackground(background)->SetBorder(border, 1)->SetPadding({14, 7})->SetCornerRadius(2);
    b->SetContent(T(label, 12, foreground, bold ? 700 : 400));
    b->setAccessibleName(label);
    return b;
}

Button* Primary(const QString& label) {
    return Btn(label, Amber, Hex("#14171c"), Amber, true);
}

Button* AddFiles(const QString& label) {
    return Btn(label, Hex("#2f2440"), Purple, Hex("#46356b"), false);
}

Button* Nav(const QString& label) {
    return Btn(label, Hex("#12313c"), Blue, Hex("#1d5266"), false);
}

Button* Ghost(const QString& label) {
    return Btn(label, Clear, Muted, Line, false);
}

// Starts as an ordinary button and then loses its padding and border, leaving underlined text. The
// size of 11 replaces the 12 that Btn has set.
Button* Link(const QString& label) {
    Button* b = Btn(label, Clear, Blue, Clear, false);
    b->SetPadding(0)->SetBorder(Clear, 0);
    b->Label()->SetUnderline(true);
    b->Label()->SetSize(11);
    return b;
}

// When empty is set, the badge shows a dash in an amber outline and count is not shown at all,
// whatever its value.
Button* ToolChip(const QString& name, int64_t count, bool selected, bool empty) {
    auto* nameText = T(name, 12.5, selected ? White : Ink, selected ? 700 : 600);
    auto* badgeText =
        T(empty ? QStringLiteral("–") : QString::number(count), 10, empty ? Amber : Purple, 700);
    badgeText->setAlignment(Qt::AlignCenter);
    auto* badge = new Box;
    badge->SetBackground(empty ? Clear : Hex("#2f2440"))
        ->SetBorder(empty ? Amber : Hex("#46356b"), 1)
        ->SetCornerRadius(9)
        ->SetPadding({6, 1})
        ->SetMargin({8, 0, 0, 0});
    badge->SetChild(badgeText, Qt::AlignCenter);
    // The minimum width includes the left margin of 8, so the visible badge is at least 22 wide
    // and one-digit counts keep a pill shape.
    badge->setMinimumWidth(22 + 8);
    auto* content = Row({nameText, badge});
    // The badge's own margin makes the gap, so Row's default spacing of 8 is switched off to keep
    // it from being added on top.
    content->layout()->setSpacing(0);
    auto* b = new Button;
    b->SetBackground(selected ? Hex("#1b2230") : Hex("#141a23"))
        ->SetBorder(selected ? Amber : Hex("#39424f"), 1)
        ->SetCornerRadius(3)
        ->SetPadding({13, 8})
        ->SetMargin({0, 0, 8, 8});
    b->SetContent(content);
    b->setAccessibleName(name);
    return b;
}

// The note and the badge are added only when they have text, and each brings its own left margin
// of 7, so a missing one leaves no gap.
Button* ReportPill(const QString& name, const QString& note, bool selected, const QString& badge) {
    auto* content = Row({T(name, 11.5, selected ? Ink : Muted, selected ? 700 : 400)});
    content->layout()->setSpacing(0);
    if (!note.isEmpty()) {
        auto* n = T(note, 11, selected ? Muted : Dim);
        n->SetMargin({7, 0, 0, 0});
        content->Add(n);
    }
    if (!badge.isEmpty()) {
        auto* n = T(badge, 10, Blue, 700);
        n->SetMargin({7, 0, 0, 0});
        content->Add(n);
    }
    auto* b = new Button;
    b->SetBackground(selected ? Hex("#1b2230") : Clear)
        ->SetBorder(selected ? Hex("#3d4757") : Hex("#232a33"), 1)
        ->SetCornerRadius(11)
        ->SetPadding({12, 5})
        ->SetMargin({0, 0, 6, 6});
    b->SetContent(content);
    b->setAccessibleName(name);
    return b;
}

QWidget* Eyebrow(const QString& label, const QString& note, const QColor& brush) {
    auto* w = new QWidget;
    auto* grid = new QGridLayout(w);
    grid->setContentsMargins(0, 0, 0, 7);
    grid->setSpacing(0);
    auto* bar = new Box;
    bar->SetBackground(brush)->SetMargin({0, 1, 8, 1})->SetCornerRadius(2);
    // The bar is 3 pixels wide, and the other 8 are its right margin, which the fixed width has to
    // include.
    bar->setFixedWidth(3 + 8);
    auto* labelText = T(label, 10, brush, 700);
    labelText->SetMargin({0, 0, 12, 0});
    auto* head = Row({bar, labelText});
    head->layout()->setSpacing(0);
    // An empty alignment lets a layout item fill its cell, so the bar stretches to the height of
    // the row. The cast relies on Stack using a box layout.
    static_cast<QBoxLayout*>(head->layout())->setAlignment(bar, Qt::Alignment());
    auto* noteText = T(note, 10.5, Dim);
    noteText->SetTrimmed(true);
    noteText->setObjectName("eyebrowNote");
    grid->addWidget(head, 0, 0);
    grid->addWidget(noteText, 0, 1);
    // The empty third column takes the spare width, which keeps the note next to the label.
    grid->setColumnStretch(2, 1);
    return w;
}

// Spacing is 8 by default; callers whose children carry their own margins set it to 0 afterwards.
Stack* Row(std::initializer_list<QWidget*> children) {
    auto* s = new Stack(Qt::Horizontal, 8);
    for (QWidget* c : children) s->Add(c);
    return s;
}

Stack* Col(int spacing, std::initializer_list<QWidget*> children) {
    auto* s = new Stack(Qt::Vertical, spacing);
    for (QWidget* c : children) s->Add(c);
    return s;
}

// The height is the whole widget's, so a caller that adds vertical margins must raise it to match.
Box* Hairline(int height, const QColor& brush) {
    auto* b = new Box;
    b->SetBackground(brush);
    b->setFixedHeight(height);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return b;
}

Ellipse* Dot(const QColor& brush) {
    return new Ellipse(8, 8, brush, {0, 0, 6, 0});
}

// Labels must match exactly. An unknown label is shown as it is, in the muted colour, and the
// store decides whether it counts.
EngineShown EngineInfo(std::string_view label) {
    struct Row {
        std::string_view Label;
        const char* Shown;
        const QColor* Brush;
        bool Counted;
    };
    // Holds the same seven labels as EngineOrder. A new engine needs an entry in both: missing
    // here it gets the fallback look, missing there it sorts after the known ones.
    static const Row table[] = {
        {"Google AIO", "Google AI Overview", &Amber, true},
        {"ChatGPT", "ChatGPT", &Green, true},
        {"Perplexity", "Perplexity", &Green, true},
        {"DuckAssist", "DuckAssist", &Orange, true},
        {"Claude (unverifiable)", "Claude", &Purple, false},
        {"ChatGPT (unverified)", "ChatGPT (unverified)", &Dim, false},
        {"Perplexity (spoof)", "Perplexity (spoofed)", &Red, false},
    };
    for (const Row& r : table)
        if (r.Label == label) return {QString::fromUtf8(r.Shown), *r.Brush, r.Counted};
    return {Q(label), Muted, Core::Store::Counted(label)};
}

// The position in EngineOrder, so "Perplexity" gives 2. find returns the end for an unknown label,
// which gives 7, one past the last known rank.
int EngineRank(std::string_view label) {
    const auto* end = std::end(EngineOrder);
    return static_cast<int>(std::find(std::begin(EngineOrder), end, label) - std::begin(EngineOrder));
}

// Works on its own copy, so the caller's list keeps its order. Unknown labels all share one rank
// and are then sorted by name.
EngineCounts InOrder(EngineCounts pairs) {
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
        const int ra = EngineRank(a.first), rb = EngineRank(b.first);
        if (ra != rb) return ra < rb;
        return a.first < b.first;
    });
    return pairs;
}

// Perplexity with 3 and ChatGPT with 5 give "ChatGPT:5, Perplexity:3", and an empty list gives an
// empty string.
std::string EngineSummary(const EngineCounts& pairs) {
    std::string out;
    for (const auto& [label, count] : InOrder(pairs)) {
        if (!out.empty()) out += ", ";
        out += EngineInfo(label).Text.toStdString();
        out += ':';
        // A 64-bit number takes at most 20 characters with its sign, so 24 is enough. to_chars
        // writes no terminating null, so the end pointer it returns limits what is appended.
        char digits[24];
        out.append(digits, std::to_chars(digits, digits + sizeof digits, count).ptr);
    }
    return out;
}

// Only text with a dot and without a space or an opening bracket is treated as a host.
// "example.com" goes through Demo::Host, while a label such as "All sites" comes back unchanged.
std::string ShownHost(std::string_view text) {
    const bool hostLike = !text.empty() && text.find('.') != std::string_view::npos &&
                          text.find(' ') == std::string_view::npos &&
                          text.find('(') == std::string_view::npos;
    return hostLike ? Core::Demo::Host(text) : std::string(text);
}

// Shows the day and the hour and drops the minutes. Empty input stays empty, and text that does
// not parse as a date is returned as stored.
std::string Win(std::string_view stored) {
    if (stored.empty()) return {};
    const auto t = Core::Format::ParseDate(stored, Core::Culture::Invariant());
    if (!t) return std::string(stored);
    const int hour = Core::Time::ToCivil(*t).hour;
    // Hours 0 and 12 both show as 12, so 0 becomes "12am", 12 becomes "12pm" and 15 becomes "3pm".
    const int shown = hour % 12 == 0 ? 12 : hour % 12;
    return Core::Format::Date(*t, "MMM d", Core::Culture::Invariant()) + ", " + std::to_string(shown) +
           (hour < 12 ? "am" : "pm");
}

// Replaces each capital T with a space, so "T09:30" becomes " 09:30"; nothing is parsed or
// checked.
std::string Min(std::string_view stored) {
    std::string out(stored);
    std::replace(out.begin(), out.end(), 'T', ' ');
    return out;
}

namespace {

// A pick-list item shown through a display function; the stored text stays the item's data.
class ShownItem : public QStyledItemDelegate {
public:
    using Shown = std::string (*)(std::string_view);
    // Shown is a plain function pointer, so a lambda that captures something cannot be passed.
    explicit ShownItem(Shown shown) : shown_(shown) {}
    // Changes only the text that is painted; reading the item's data still gives the stored value.
    QString displayText(const QVariant& value, const QLocale&) const override {
        return Q(shown_(value.toString().toStdString()));
    }
    // The base call fills the option from the item, including its font, so the overrides have to
    // follow it.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->font = PickFont();
        option->palette.setColor(QPalette::Text, Ink);
    }

private:
    static QFont PickFont() {
        QFont f;
        f.setFamilies(Mono());
        // 12 pixels make 9 points, the same size that PickText uses.
        f.setPointSizeF(12 * 72.0 / 96.0);
        return f;
    }
    Shown shown_;
};

// An empty path stays empty and never reaches Demo::Page.
std::string ShownPage(std::string_view path) {
    return path.empty() ? std::string() : Core::Demo::Page(path);
}

}  // namespace

// Created on the first call and handed out again on each later one, so a caller must not delete
// it. Qt's item views do not take ownership of a delegate, which is what allows the sharing.
QStyledItemDelegate* HostItem() {
    static ShownItem* item = new ShownItem(&ShownHost);
    return item;
}

// Shared in the same way as HostItem, but as a separate object because each delegate holds a
// single display function.
QStyledItemDelegate* PageItem() {
    static ShownItem* item = new ShownItem(&ShownPage);
    return item;
}

}  // namespace Tarrow::App::Ui
