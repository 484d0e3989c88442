#pragma once
// The palette, the font families and the factories that every window, dialog, page and panel
// is built from. Every factory returns a new control; only colours, font families and the two
// item templates are shared.

#include "app/shell/widgets.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Tarrow::App::Ui {

// The palette.
inline const QColor Bg{0x0d, 0x11, 0x17};
inline const QColor Panel{0x0f, 0x14, 0x1b};
inline const QColor Card{0x11, 0x16, 0x1d};
inline const QColor Line{0x23, 0x2a, 0x33};
inline const QColor Ink{0xc9, 0xd1, 0xd9};
inline const QColor Muted{0x7d, 0x85, 0x90};
inline const QColor Dim{0x58, 0x60, 0x69};
inline const QColor Green{0x7e, 0xe7, 0x87};
inline const QColor Amber{0xd9, 0xa4, 0x41};
inline const QColor Purple{0xa3, 0x71, 0xf7};
inline const QColor Blue{0x58, 0xa6, 0xff};
inline const QColor Yellow{0xf0, 0xc0, 0x40};
inline const QColor Orange{0xe0, 0x87, 0x3a};
inline const QColor Red{0xe5, 0x53, 0x4b};
inline const QColor Olive{0x4d, 0x5f, 0x3a};
inline const QColor Clear{0, 0, 0, 0};
inline const QColor White{0xff, 0xff, 0xff};

// A colour written "#rrggbb".
QColor Hex(std::string_view hex);

// Font families: the first available face wins.
const QStringList& Serif();
const QStringList& Mono();

// Texts.
QString Q(std::string_view s);
TextBlock* T(const QString& text, double size, const QColor& brush = Ink, int weight = 400,
             const QStringList& family = Mono());
TextBlock* Display(const QString& text, double size, const QColor& brush = Ink);
TextBlock* PickText(const QString& text);

// Buttons.
Button* Btn(const QString& label, const QColor& background, const QColor& foreground, const QColor& border,
            bool bold);
Button* Primary(const QString& label);
Button* AddFiles(const QString& label);
Button* Nav(const QString& label);
Button* Ghost(const QString& label);
Button* Link(const QString& label);
Button* ToolChip(const QString& name, int64_t count, bool selected, bool empty);
Button* ReportPill(const QString& name, const QString& note, bool selected, const QString& badge);

// A section heading: a coloured bar, the label, and a note cut to the width left.
QWidget* Eyebrow(const QString& label, const QString& note, const QColor& brush);

// Layout.
Stack* Row(std::initializer_list<QWidget*> children);
Stack* Col(int spacing, std::initializer_list<QWidget*> children);
Box* Hairline(int height, const QColor& brush = Line);
Ellipse* Dot(const QColor& brush);

// Sets the tooltip (shown after 350 ms) when the text is not empty; returns the control.
template <typename W>
W* Tip(W* control, const QString& text) {
    if (!text.isEmpty()) control->setToolTip(text);
    return control;
}
// The delay after which every tooltip of the application shows.
inline constexpr int kTipDelayMs = 350;

// The engine display table.
struct EngineShown {
    QString Text;
    QColor Brush;
    bool Counted = false;
};
inline constexpr std::string_view EngineOrder[] = {
    "Google AIO",           "ChatGPT",           "Perplexity", "DuckAssist", "Claude (unverifiable)",
    "ChatGPT (unverified)", "Perplexity (spoof)"};
EngineShown EngineInfo(std::string_view label);
int EngineRank(std::string_view label);
using EngineCounts = std::vector<std::pair<std::string, int64_t>>;
EngineCounts InOrder(EngineCounts pairs);
std::string EngineSummary(const EngineCounts& pairs);

// Host and time texts for display.
std::string ShownHost(std::string_view text);
std::string Win(std::string_view stored);
std::string Min(std::string_view stored);

// Item templates of pick lists: a host through ShownHost, a page path through its demo
// pseudonym. Shared by every chooser; owned by the application.
QStyledItemDelegate* HostItem();
QStyledItemDelegate* PageItem();

}  // namespace Tarrow::App::Ui
