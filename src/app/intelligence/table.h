#pragma once
// The one table control of the intelligence page: a header of column titles, a hairline and a
// scrolling list with one line per row. Pressing a title sorts the rows by that column, pressing
// it again reverses the order. The table is generic over the row type; it keeps only the columns
// and a copy of the rows, and lines are worked out from their row only when the list shows them.

#include "app/shell/ui.h"
#include "app/shell/widgets.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

class QTableView;
class QTimer;

namespace Tarrow::App {

// The sort key of a row in one column: absent, a number or a text. An absent key is smaller than
// any present one; numbers compare by value, texts in ordinal (UTF-8 byte) order. Truth values
// are numbers (false before true). A column holds keys of one kind; should it mix them, NaN comes
// before every other number and numbers come before texts, so the order stays total.
class SortKey {
public:
    SortKey() = default;
    SortKey(std::nullopt_t) {}
    template <std::integral T>
    SortKey(T v) {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(int64_t)) {
            if (v > static_cast<T>(std::numeric_limits<int64_t>::max())) {
                value_ = static_cast<double>(v);
                return;
            }
        }
        value_ = static_cast<int64_t>(v);
    }
    template <std::floating_point T>
    SortKey(T v) : value_(static_cast<double>(v)) {}
    SortKey(std::string v) : value_(std::move(v)) {}
    SortKey(std::string_view v) : value_(std::string(v)) {}
    SortKey(const char* v) : value_(v ? std::string(v) : std::string()) {}
    template <typename T>
    SortKey(const std::optional<T>& v) {
        if (v) *this = SortKey(*v);
    }

    bool Present() const { return value_.index() != 0; }
    // Negative, zero or positive as a sorts before, with or after b.
    static int Compare(const SortKey& a, const SortKey& b);

private:
    std::variant<std::monostate, int64_t, double, std::string> value_;
};

// The help lookups a table falls back on: the definition of a column header and the explanation
// of a status word. A lookup left empty, or giving nothing or the empty text, means no help.
struct TableHelp {
    std::function<std::optional<std::string>(std::string_view header)> Column;
    std::function<std::optional<std::string>(std::string_view word)> Word;
};

// One column over rows of type Row. Every field but Header and Text may be left unset.
template <typename Row>
struct Col {
    std::string Header;                                          // lower case; shown upper-cased
    std::function<std::optional<std::string>(const Row&)> Text;  // absent shows empty
    std::function<std::optional<QColor>(const Row&)> Color;      // unset or absent: Ui::Ink
    std::function<SortKey(const Row&)> Key;                      // unset: the column does not sort
    std::optional<std::string> Help;                             // unset: the header's definition
    std::function<std::optional<std::string>(const Row&)> Tip;   // present (even empty) wins
    double Width = 110;                                          // 0 or less: a share of the rest
    bool Right = false;
    bool Wrap = false;
};

// What one line shows in one column.
struct Cell {
    QString Text;
    QColor Color;
    QString Tip;  // empty: no tooltip
};

// The part of a table that does not depend on the row type: layout, sort state and the list.
class TableBase : public QWidget {
    Q_OBJECT
public:
    ~TableBase() override;

    int SortColumn() const { return sortColumn_; }
    bool Descending() const { return descending_; }
    const QList<TextBlock*>& HeaderCells() const { return headerCells_; }
    QTableView* RowList() const;

    // Sorts by the column at index; again on the sorted column reverses the direction. A column
    // without a sort key (or an index out of range) changes nothing.
    void SortBy(int index);
    // Orders a copy of the rows by the sort state, updates the titles and shows the rows.
    void Apply();
    // Pixel widths of the columns on a line of the given width: fixed columns first, then the
    // rest in equal shares among the columns of width 0 or less.
    std::vector<int> Widths(int total) const;

protected:
    struct Look {
        std::string Header;
        std::optional<std::string> Help;
        double Width = 110;
        bool Right = false;
        bool Wrap = false;
        bool Sortable = false;
    };
    TableBase(std::vector<Look> looks, TableHelp help, QWidget* parent);

    virtual size_t ItemCount() const = 0;
    virtual SortKey KeyOf(size_t item, int column) const = 0;
    virtual std::vector<Cell> CellsOf(size_t item) const = 0;
    // The cell tooltip when the column gives none: the word's explanation, else the text itself.
    QString FallbackTip(const std::string& text) const;
    // Stops the list asking for lines (the rows are going away).
    void Detach();

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Header;
    class List;
    class Lines;
    class LineItem;

    void LayOutColumns();
    bool Wraps() const;
    // Measures the wrapped lines again from the first; MeasureSome goes on where it stopped.
    void Remeasure();
    void MeasureSome();

    std::vector<Look> looks_;
    TableHelp help_;
    int sortColumn_ = -1;
    bool descending_ = false;
    QList<TextBlock*> headerCells_;
    Header* header_ = nullptr;
    List* list_ = nullptr;
    Lines* lines_ = nullptr;
    QTimer* measure_ = nullptr;  // measures the wrapped lines once the column widths settle
    int measured_ = 0;           // the lines measured so far, in the order shown
};

// The sortable table over rows of type Row.
template <typename Row>
class Table : public TableBase {
public:
    explicit Table(std::vector<Col<Row>> columns, TableHelp help = {}, QWidget* parent = nullptr)
        : TableBase(LooksOf(columns), std::move(help), parent), columns_(std::move(columns)) {}
    ~Table() override { Detach(); }

    const std::vector<Col<Row>>& Columns() const { return columns_; }
    const std::vector<Row>& Items() const { return items_; }

    // Takes a copy of the rows (later changes to the caller's collection do not show), then
    // shows them in the current sort order.
    void SetItems(std::vector<Row> rows) {
        items_ = std::move(rows);
        Apply();
    }
    template <std::ranges::input_range R>
    void SetItems(R&& rows) {
        std::vector<Row> copy;
        for (auto&& row : rows) copy.push_back(row);
        SetItems(std::move(copy));
    }

    // The cells of one line.
    std::vector<Cell> BuildRow(const Row& row) const {
        std::vector<Cell> cells;
        cells.reserve(columns_.size());
        for (const Col<Row>& col : columns_) {
            Cell cell;
            std::string text;
            if (col.Text) text = col.Text(row).value_or(std::string());
            cell.Text = Ui::Q(text);
            std::optional<QColor> color;
            if (col.Color) color = col.Color(row);
            cell.Color = color.value_or(Ui::Ink);
            std::optional<std::string> tip;
            if (col.Tip) tip = col.Tip(row);
            cell.Tip = tip ? Ui::Q(*tip) : FallbackTip(text);
            cells.push_back(std::move(cell));
        }
        return cells;
    }

protected:
    size_t ItemCount() const override { return items_.size(); }
    SortKey KeyOf(size_t item, int column) const override {
        const Col<Row>& col = columns_[static_cast<size_t>(column)];
        return col.Key ? col.Key(items_[item]) : SortKey();
    }
    std::vector<Cell> CellsOf(size_t item) const override { return BuildRow(items_[item]); }

private:
    static std::vector<Look> LooksOf(const std::vector<Col<Row>>& columns) {
        std::vector<Look> looks;
        for (const Col<Row>& c : columns)
            looks.push_back({c.Header, c.Help, c.Width, c.Right, c.Wrap, static_cast<bool>(c.Key)});
        return looks;
    }

    std::vector<Col<Row>> columns_;
    std::vector<Row> items_;
};

}  // namespace Tarrow::App
