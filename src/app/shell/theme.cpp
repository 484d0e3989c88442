/*
 * Supplies the application's widget style and the dark palette that goes with it. The style is a
 * proxy around Fusion: it answers the tooltip delay and paints check box indicators itself, and
 * passes every other request on. Fusion takes its colours from the palette, but the check box
 * painting uses the Ui colours directly, so a palette change alone does not alter it.
 */
#include "app/shell/theme.h"

#include "app/shell/ui.h"

#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

namespace Tarrow::App::Theme {

namespace {

// Fusion with two changes: every tooltip wakes after the application's delay, and a check box
// is drawn with an edge bright enough to find on the dark ground (Fusion darkens the window
// colour for it, which on this palette is black on black).
class Style : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == SH_ToolTip_WakeUpDelay) return Ui::kTipDelayMs;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* p,
                       const QWidget* widget) const override {
        // Without an option there is neither a rectangle nor a state to draw from, so that case
        // goes to the base style too.
        if (element != PE_IndicatorCheckBox || !option) {
            QProxyStyle::drawPrimitive(element, option, p, widget);
            return;
        }
        // A box that is neither on nor partial is drawn empty, and on wins if both flags are set.
        const bool on = option->state & State_On, partial = option->state & State_NoChange;
        const bool enabled = option->state & State_Enabled;
        // Hover and keyboard focus share one highlight, which a disabled box never gets.
        const bool lit = enabled && (option->state & (State_MouseOver | State_HasFocus));
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // A 1-pixel pen is centred on its path, so moving the edges in by half a pixel puts the
        // stroke on whole pixels. A 14-pixel rectangle gets edges at 0.5 and 13.5.
        const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        p->setPen(QPen(lit ? Ui::Amber : Ui::Muted, 1));
        p->setBrush(on && enabled ? Ui::Amber : Ui::Panel);
        p->drawRoundedRect(box, 2, 2);
        // A dark mark on the amber fill, or a light one on the dark panel fill of a disabled box.
        const QColor mark = on && enabled ? Ui::Hex("#14171c") : Ui::Ink;
        const double w = box.width(), h = box.height();
        // The points are fractions of the box, so the tick scales with it. In a box 13 wide and
        // high it runs from 2.86, 6.76 through 5.46, 9.36 to 10.14, 3.9.
        if (on) {
            QPainterPath check;
            check.moveTo(box.left() + w * 0.22, box.top() + h * 0.52);
            check.lineTo(box.left() + w * 0.42, box.top() + h * 0.72);
            check.lineTo(box.left() + w * 0.78, box.top() + h * 0.30);
            p->setPen(QPen(mark, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            // drawPath also fills with the current brush, so the box's fill colour has to be
            // cleared first.
            p->setBrush(Qt::NoBrush);
            p->drawPath(check);
        } else if (partial) {
            p->setPen(QPen(mark, 1.8, Qt::SolidLine, Qt::RoundCap));
            p->drawLine(QPointF(box.left() + w * 0.25, box.center().y()),
                        QPointF(box.right() - w * 0.25, box.center().y()));
        }
        p->restore();
    }
};

}  // namespace

// QProxyStyle takes ownership of the Fusion style it is given, so deleting the returned object
// releases both.
QStyle* NewStyle() {
    return new Style(QStyleFactory::create(QStringLiteral("Fusion")));
}

QPalette Palette() {
    QPalette p;
    p.setColor(QPalette::Window, Ui::Bg);
    p.setColor(QPalette::WindowText, Ui::Ink);
    p.setColor(QPalette::Base, Ui::Bg);
    p.setColor(QPalette::AlternateBase, Ui::Panel);
    p.setColor(QPalette::Text, Ui::Ink);
    p.setColor(QPalette::PlaceholderText, Ui::Dim);
    p.setColor(QPalette::Button, Ui::Panel);
    p.setColor(QPalette::ButtonText, Ui::Ink);
    p.setColor(QPalette::BrightText, Ui::White);
    p.setColor(QPalette::ToolTipBase, Ui::Card);
    p.setColor(QPalette::ToolTipText, Ui::Ink);
    p.setColor(QPalette::Highlight, Ui::Amber);
    p.setColor(QPalette::HighlightedText, Ui::Hex("#14171c"));
    p.setColor(QPalette::Link, Ui::Blue);
    p.setColor(QPalette::LinkVisited, Ui::Purple);
    // The bevel shades Fusion draws frames, check boxes and scroll bars with.
    p.setColor(QPalette::Light, Ui::Line.lighter(130));
    p.setColor(QPalette::Midlight, Ui::Line);
    p.setColor(QPalette::Mid, Ui::Line);
    p.setColor(QPalette::Dark, Ui::Panel);
    p.setColor(QPalette::Shadow, Ui::Bg.darker(150));
    // setColor without a group sets the active, inactive and disabled colours together. These
    // overrides must therefore come after the general settings above, which would otherwise
    // overwrite them.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, Ui::Muted);
    // A selection in a disabled control loses the amber and falls back to the line colour.
    p.setColor(QPalette::Disabled, QPalette::Highlight, Ui::Line);
    return p;
}

}  // namespace Tarrow::App::Theme
