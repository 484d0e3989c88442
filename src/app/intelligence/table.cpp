#include "app/intelligence/table.h"

#include "core/base/text.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>

namespace Tarrow::App {

namespace {

constexpr int kPad = 9;  // padding of every title and cell, all four sides
constexpr int kMaxListHeight = 620;
constexpr int kWrapRole = Qt::UserRole + 1;
constexpr int kMeasureSliceMs = 25;  // the longest the UI thread measures rows at one go

int Sign(auto a, auto b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// An integer against a double, exactly (no rounding of the integer to a double).
int CompareMixed(int64_t i, double d) {
    if (d >= 9223372036854775808.0) return -1;
    if (d < -9223372036854775808.0) return 1;
    const double floor = std::floor(d);
    const auto whole = static_cast<int64_t>(floor);
    if (i != whole) return Sign(i, whole);
    return d > floor ? -1 : 0;
}

QString Upper(const std::string& s) {
    std::string out(s);
    for (char& c : out) c = Core::Text::AsciiUpper(c);
    return Ui::Q(out);
}

QFont CellFont() {
    QFont f;
    f.setFamilies(Ui::Mono());
    f.setPointSizeF(12 * 72.0 / 96.0);  // 12 device-independent pixels, as TextBlock sizes them
    return f;
}

int LineHeight() {
    return QFontMetrics(CellFont()).height();
}

QString ForLayout(QString text) {
    return text.replace(QLatin1Char('\n'), QChar::LineSeparator);
}

}  // namespace

int SortKey::Compare(const SortKey& a, const SortKey& b) {
    const auto rank = [](const SortKey& k) {
        if (k.value_.index() == 0) return 0;  // absent
        if (const double* d = std::get_if<double>(&k.value_); d && std::isnan(*d)) return 1;
        return k.value_.index() == 3 ? 3 : 2;  // texts after numbers
    };
    const int ra = rank(a), rb = rank(b);
    if (ra != rb) return Sign(ra, rb);
    if (ra == 3) {
        const int c = std::get<std::string>(a.value_).compare(std::get<std::string>(b.value_));
        return Sign(c, 0);
    }
    if (ra != 2) return 0;
    const auto* ia = std::get_if<int64_t>(&a.value_);
    const auto* ib = std::get_if<int64_t>(&b.value_);
    if (ia && ib) return Sign(*ia, *ib);
    if (ia) return CompareMixed(*ia, std::get<double>(b.value_));
    if (ib) return -CompareMixed(*ib, std::get<double>(a.value_));
    return Sign(std::get<double>(a.value_), std::get<double>(b.value_));
}

// The header row: one title per column, placed at the widths of the columns below.
class TableBase::Header : public QWidget {
public:
    explicit Header(QWidget* parent = nullptr) : QWidget(parent) {}

    void Add(TextBlock* cell) {
        cell->setParent(this);
        cells_.push_back(cell);
    }
    void SetWidths(const std::vector<int>& widths) {
        widths_ = widths;
        Place();
    }
    QSize sizeHint() const override {
        int h = 0;
        for (TextBlock* c : cells_) h = std::max(h, c->sizeHint().height());
        return {0, h};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent*) override { Place(); }

private:
    void Place() {
        int x = 0;
        for (size_t i = 0; i < cells_.size(); ++i) {
            const int w = i < widths_.size() ? widths_[i] : 0;
            cells_[i]->setGeometry(x, 0, w, height());
            x += w;
        }
    }

    std::vector<TextBlock*> cells_;
    std::vector<int> widths_;
};

// The row list: as tall as its lines up to the cap, then it scrolls.
class TableBase::List : public QTableView {
public:
    explicit List(TableBase* owner) : QTableView(owner), owner_(owner) {}

    QSize sizeHint() const override {
        const int frame = 2 * frameWidth();
        int fixed = 0;
        for (const Look& look : owner_->looks_)
            if (look.Width > 0) fixed += static_cast<int>(std::lround(std::min(look.Width, 1e5)));
        const int content = model() && model()->rowCount() > 0 ? verticalHeader()->length() : 0;
        return {fixed + verticalScrollBar()->sizeHint().width() + frame,
                std::min(kMaxListHeight, content + frame)};
    }
    QSize minimumSizeHint() const override {
        return {0, std::min(sizeHint().height(), LineHeight() + 2 * kPad)};
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QTableView::resizeEvent(e);
        owner_->LayOutColumns();
    }

    // A turn of the wheel that the list has no room for (all lines shown, or already at the end
    // it points to) scrolls whatever scrolls around the table: the page.
    void wheelEvent(QWheelEvent* e) override {
        const QPoint turn = e->angleDelta().isNull() ? e->pixelDelta() : e->angleDelta();
        const QScrollBar* bar = verticalScrollBar();
        const bool up = turn.y() > 0;
        const bool spent = up ? bar->value() <= bar->minimum() : bar->value() >= bar->maximum();
        if (std::abs(turn.y()) > std::abs(turn.x()) && spent && PassOn(e)) return;
        QTableView::wheelEvent(e);
    }

private:
    bool PassOn(QWheelEvent* e) {
        for (QWidget* p = parentWidget(); p; p = p->parentWidget()) {
            auto* area = qobject_cast<QAbstractScrollArea*>(p);
            if (!area) continue;
            QWidget* target = area->viewport();
            const QPointF global = e->globalPosition();
            QWheelEvent copy(target->mapFromGlobal(global), global, e->pixelDelta(), e->angleDelta(),
                             e->buttons(), e->modifiers(), e->phase(), e->inverted(), e->source(),
                             e->pointingDevice());
            QCoreApplication::sendEvent(target, &copy);
            e->setAccepted(copy.isAccepted());
            return true;
        }
        return false;
    }

    TableBase* owner_;
};

// The lines shown, in their current order; a line's cells are worked out the first time the
// list asks for them and kept until the next Apply.
class TableBase::Lines : public QAbstractTableModel {
public:
    Lines(TableBase* owner, QObject* parent) : QAbstractTableModel(parent), owner_(owner) {}

    void Show(std::vector<size_t> order) {
        beginResetModel();
        order_ = std::move(order);
        cells_.assign(order_.size(), {});
        endResetModel();
    }
    void Detach() { detached_ = true; }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(order_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(owner_->looks_.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (detached_ || !index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
            return {};
        const Look& look = owner_->looks_[static_cast<size_t>(index.column())];
        switch (role) {
            case Qt::DisplayRole:
                return CellAt(index).Text;
            case Qt::ForegroundRole:
                return QBrush(CellAt(index).Color);
            case Qt::ToolTipRole: {
                const QString& tip = CellAt(index).Tip;
                return tip.isEmpty() ? QVariant() : QVariant(tip);
            }
            case Qt::TextAlignmentRole:
                return static_cast<int>((look.Right ? Qt::AlignRight : Qt::AlignLeft) |
                                        (look.Wrap ? Qt::AlignTop : Qt::AlignVCenter));
            case Qt::BackgroundRole:
                // Every second line, counting from one.
                return index.row() % 2 == 1 ? QVariant(QBrush(Ui::Panel)) : QVariant();
            case Qt::FontRole:
                return CellFont();
            case kWrapRole:
                return look.Wrap;
            default:
                return {};
        }
    }

private:
    const Cell& CellAt(const QModelIndex& index) const {
        auto& line = cells_[static_cast<size_t>(index.row())];
        if (!line) {
            try {
                line = owner_->CellsOf(order_[static_cast<size_t>(index.row())]);
            } catch (...) {
                line.emplace();  // a row that cannot be shown stays blank rather than end the program
            }
            line->resize(owner_->looks_.size(), Cell{{}, Ui::Ink, {}});
        }
        return (*line)[static_cast<size_t>(index.column())];
    }

    TableBase* owner_;
    std::vector<size_t> order_;
    mutable std::vector<std::optional<std::vector<Cell>>> cells_;
    bool detached_ = false;
};

// Paints one cell: the line's background, the theme's hover and selection, then the text with
// its padding, cut with "…" or wrapped.
class TableBase::LineItem : public QStyledItemDelegate {
public:
    // Measuring a font looks its engines up again at every call, and a long list asks once per
    // cell: the delegate keeps the cell font and its line height.
    explicit LineItem(QTableView* view)
        : QStyledItemDelegate(view),
          view_(view),
          font_(CellFont()),
          lineHeight_(QFontMetrics(font_).height()) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        p->save();
        const QVariant background = index.data(Qt::BackgroundRole);
        if (background.isValid()) p->fillRect(option.rect, background.value<QBrush>());
        QStyleOptionViewItem opt = option;
        opt.backgroundBrush = Qt::NoBrush;
        opt.features &= ~QStyleOptionViewItem::Alternate;
        const QWidget* w = option.widget;
        (w ? w->style() : QApplication::style())->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, p, w);

        const QString text = index.data(Qt::DisplayRole).toString();
        const auto align = static_cast<Qt::Alignment>(index.data(Qt::TextAlignmentRole).toInt());
        const QFont& font = font_;
        const QRect r = option.rect.adjusted(kPad, kPad, -kPad, -kPad);
        p->setClipRect(option.rect);
        p->setPen(index.data(Qt::ForegroundRole).value<QBrush>().color());
        p->setFont(font);
        if (index.data(kWrapRole).toBool()) {
            QTextLayout layout(ForLayout(text), font);
            WrapLines(layout, r.width(), align);
            layout.draw(p, r.topLeft());
        } else if (r.width() > 0) {
            p->drawText(r, static_cast<int>(align),
                        QFontMetrics(font).elidedText(OneLine(text), Qt::ElideRight, r.width()));
        }
        p->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const int width = view_->columnWidth(index.column());
        int h = lineHeight_;
        // A column not laid out yet has no width: wrapping in it would put each character on a
        // line of its own, thousands of lines for a long cell. The rows are measured again once
        // the columns have their widths.
        if (width > 2 * kPad && index.data(kWrapRole).toBool()) {
            QTextLayout layout(ForLayout(index.data(Qt::DisplayRole).toString()), font_);
            WrapLines(layout, width - 2 * kPad, {});
            h = std::max(h, static_cast<int>(std::ceil(layout.boundingRect().height())));
        }
        return {width, h + 2 * kPad};
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event && event->type() == QEvent::ToolTip) {
            const QString tip = index.data(Qt::ToolTipRole).toString();
            if (tip.isEmpty()) {
                QToolTip::hideText();
            } else {
                // A tip is the row's own text (paths, queries): never let it be read as markup.
                QToolTip::showText(event->globalPos(),
                                   Qt::mightBeRichText(tip) ? Qt::convertFromPlainText(tip) : tip, view,
                                   option.rect);
            }
            return true;
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

private:
    QTableView* view_;
    QFont font_;
    int lineHeight_;
};

TableBase::TableBase(std::vector<Look> looks, TableHelp help, QWidget* parent)
    : QWidget(parent), looks_(std::move(looks)), help_(std::move(help)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    header_ = new Header;
    for (const Look& look : looks_) {
        TextBlock* cell = Ui::T(Upper(look.Header), 10, Ui::Muted, 600);
        cell->setObjectName("tableTitle");
        cell->SetMargin(Thickness(kPad));
        cell->setAlignment((look.Right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        cell->setCursor(Qt::PointingHandCursor);
        std::string tip;
        if (look.Help)
            tip = *look.Help;
        else if (help_.Column)
            tip = help_.Column(look.Header).value_or(std::string());
        Ui::Tip(cell, Ui::Q(tip));
        cell->installEventFilter(this);
        header_->Add(cell);
        headerCells_.push_back(cell);
    }
    auto* headerBox = new Box;
    headerBox->setObjectName("tableHeader");
    headerBox->SetBackground(Ui::Bg)->SetMargin(0)->SetChild(header_);
    Box* hairline = Ui::Hairline(1);
    hairline->setObjectName("tableHairline");

    list_ = new List(this);
    list_->setObjectName("tableRows");
    lines_ = new Lines(this, list_);
    list_->setModel(lines_);
    // Measuring wrapped lines lays out the text of every row: done once, after the layout passes
    // that settle the widths, rather than at each width they pass through, and a slice of rows at
    // a time, so that thousands of rows do not hold the window up.
    measure_ = new QTimer(this);
    measure_->setSingleShot(true);
    measure_->setInterval(0);
    connect(measure_, &QTimer::timeout, this, [this] { MeasureSome(); });
    list_->setItemDelegate(new LineItem(list_));
    list_->horizontalHeader()->hide();
    list_->horizontalHeader()->setMinimumSectionSize(0);
    list_->horizontalHeader()->setStretchLastSection(false);
    list_->verticalHeader()->hide();
    list_->verticalHeader()->setMinimumSectionSize(0);
    list_->verticalHeader()->setDefaultSectionSize(LineHeight() + 2 * kPad);
    list_->verticalHeader()->setSectionResizeMode(Wraps() ? QHeaderView::Interactive : QHeaderView::Fixed);
    list_->setShowGrid(false);
    list_->setWordWrap(false);
    list_->setCornerButtonEnabled(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setTabKeyNavigation(false);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list is as tall as its lines up to the cap, so a bar only shows when lines are left over;
    // a wheel turn it cannot use (nothing left to scroll that way) goes on to the page.
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setMouseTracking(true);
    list_->setMaximumHeight(kMaxListHeight);
    list_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    QPalette pal = list_->palette();
    pal.setColor(QPalette::Base, Ui::Clear);
    list_->setPalette(pal);
    list_->viewport()->setAutoFillBackground(false);
    // Wrapped lines grow with their text, so the list's height follows the row heights.
    connect(list_->verticalHeader(), &QHeaderView::sectionResized, list_,
            [this] { list_->updateGeometry(); });

    layout->addWidget(headerBox);
    layout->addWidget(hairline);
    layout->addWidget(list_);
    layout->addStretch(1);
    LayOutColumns();
}

TableBase::~TableBase() = default;

QTableView* TableBase::RowList() const {
    return list_;
}

void TableBase::SortBy(int index) {
    if (index < 0 || index >= static_cast<int>(looks_.size()) || !looks_[static_cast<size_t>(index)].Sortable)
        return;
    if (index == sortColumn_) {
        descending_ = !descending_;
    } else {
        sortColumn_ = index;
        descending_ = false;
    }
    Apply();
}

void TableBase::Apply() {
    std::vector<size_t> order(ItemCount());
    std::iota(order.begin(), order.end(), size_t{0});
    const int count = static_cast<int>(looks_.size());
    if (sortColumn_ >= 0 && sortColumn_ < count && looks_[static_cast<size_t>(sortColumn_)].Sortable) {
        std::vector<SortKey> keys;
        keys.reserve(order.size());
        for (size_t i = 0; i < order.size(); ++i) {
            try {
                keys.push_back(KeyOf(i, sortColumn_));
            } catch (...) {
                keys.emplace_back();  // a key that cannot be worked out counts as absent
            }
        }
        // Stable in both directions: equal keys keep the order the rows were given in.
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            const int c = SortKey::Compare(keys[a], keys[b]);
            return descending_ ? c > 0 : c < 0;
        });
    }
    for (int i = 0; i < count; ++i) {
        TextBlock* cell = headerCells_[i];
        QString title = Upper(looks_[static_cast<size_t>(i)].Header);
        if (i == sortColumn_) title += descending_ ? QStringLiteral("  ▾") : QStringLiteral("  ▴");
        cell->setText(title);
        cell->SetForeground(i == sortColumn_ ? Ui::Ink : Ui::Muted);
    }
    lines_->Show(std::move(order));
    if (Wraps()) Remeasure();
    list_->scrollToTop();
    list_->updateGeometry();
}

std::vector<int> TableBase::Widths(int total) const {
    std::vector<int> widths(looks_.size(), 0);
    int64_t fixed = 0;
    int stars = 0;
    for (size_t i = 0; i < looks_.size(); ++i) {
        if (looks_[i].Width > 0) {
            widths[i] = static_cast<int>(std::lround(std::min(looks_[i].Width, 1e5)));
            fixed += widths[i];
        } else {
            ++stars;  // also NaN: a width that is not a positive number takes a share
        }
    }
    if (stars == 0) return widths;
    const int64_t rest = std::max<int64_t>(0, total - fixed);
    int64_t extra = rest % stars;
    for (size_t i = 0; i < looks_.size(); ++i) {
        if (looks_[i].Width > 0) continue;
        widths[i] = static_cast<int>(rest / stars + (extra-- > 0 ? 1 : 0));
    }
    return widths;
}

void TableBase::LayOutColumns() {
    const std::vector<int> widths = Widths(list_->viewport()->width());
    bool changed = false;
    for (size_t i = 0; i < widths.size(); ++i) {
        if (list_->columnWidth(static_cast<int>(i)) == widths[i]) continue;
        list_->setColumnWidth(static_cast<int>(i), widths[i]);
        changed = true;
    }
    header_->SetWidths(widths);
    if (changed && Wraps()) Remeasure();
}

void TableBase::Remeasure() {
    measured_ = 0;
    measure_->start();
}

void TableBase::MeasureSome() {
    QElapsedTimer spent;
    spent.start();
    const int rows = lines_->rowCount();
    while (measured_ < rows) {
        list_->resizeRowToContents(measured_++);
        if (spent.elapsed() >= kMeasureSliceMs) break;
    }
    list_->updateGeometry();
    if (measured_ < rows) measure_->start();
}

bool TableBase::Wraps() const {
    return std::any_of(looks_.begin(), looks_.end(), [](const Look& l) { return l.Wrap; });
}

QString TableBase::FallbackTip(const std::string& text) const {
    if (help_.Word) {
        const std::string word = help_.Word(text).value_or(std::string());
        if (!word.empty()) return Ui::Q(word);
    }
    return Ui::Q(text);
}

void TableBase::Detach() {
    lines_->Detach();
}

bool TableBase::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        const auto* cell = qobject_cast<TextBlock*>(watched);
        const int index = cell ? static_cast<int>(headerCells_.indexOf(cell)) : -1;
        if (index >= 0 && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            SortBy(index);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace Tarrow::App
