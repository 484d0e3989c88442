// The inline style sheet of the client report: a dark page.

#include "core/facade/report_style.h"

namespace Tarrow::Core::Report {

// Returns a view of a string literal, so nothing is allocated and the text stays valid for the
// whole run of the program. The pieces are joined at compile time, and a piece that ends without a
// line break carries on its rule in the next piece.
std::string_view StyleSheet() {
    // The class names are shared with the markup. "solid", "settling" and "soft" under .band and
    // .bandrow are the strings BandCls returns, so renaming one on one side only drops its colours
    // without any error. The lines between the figures in .kpis are not borders: the grid's own
    // background shows through the 1px gaps, which works only while .kpi has a different
    // background. The variants .n.b, .n.a and .n.p override the green of ".kpi .n" by carrying one
    // class more, not by standing later in the sheet.
    return "*{box-sizing:border-box}\n"
           "body{margin:0;background:#0d1117;color:#c9d1d9;font:14px/1.6 'Segoe UI',system-ui,sans-serif;"
           "padding:48px}\n"
           ".wrap{max-width:880px;margin:0 auto}\n"
           "h1{font-family:Georgia,serif;font-size:34px;color:#fff;margin:0 0 4px}\n"
           "h2{font-family:Georgia,serif;font-size:20px;color:#fff;font-weight:600;margin:38px 0 12px}\n"
           ".sub{color:#7d8590;font-size:13px;margin:0 0 6px}\n"
           ".rule{height:2px;background:#4d5f3a;margin:22px 0 30px}\n"
           ".kpis{display:grid;grid-template-columns:repeat(4,1fr);gap:1px;background:#232a33;"
           "border:1px solid #232a33}\n"
           ".kpi{background:#11161d;padding:18px 20px}\n"
           ".kpi .n{font-size:26px;font-weight:700;color:#7ee787}\n"
           ".kpi .n.b{color:#58a6ff}\n"
           ".kpi .n.a{color:#d9a441}\n"
           ".kpi .n.p{color:#a371f7}\n"
           ".kpi .l{font-size:11px;color:#7d8590;margin-top:3px}\n"
           ".band{display:inline-block;font-size:10px;margin-top:6px;padding:2px 7px;border-radius:20px;"
           "letter-spacing:.3px}\n"
           ".band.solid{background:#12261a;color:#7ee787}\n"
           ".band.settling{background:#1f2410;color:#d9c441}\n"
           ".band.soft{background:#2a1f10;color:#e0a441}\n"
           ".bandrow{font-size:11px;color:#586069}\n"
           ".bandrow .solid{color:#3fb950}\n"
           ".bandrow .settling{color:#bb9b1f}\n"
           ".bandrow .soft{color:#c98500}\n"
           "p.lead{color:#8b949e}\n"
           "table{width:100%;border-collapse:collapse;margin-top:8px;font-size:13px}\n"
           "th{text-align:left;color:#7d8590;font-weight:600;font-size:11px;text-transform:uppercase;"
           "letter-spacing:.5px;padding:8px 10px;border-bottom:1px solid #232a33}\n"
           "td{padding:8px 10px;border-bottom:1px solid #161b22}\n"
           "td.n{color:#7ee787;font-weight:700}\n"
           "td.d{color:#586069}\n"
           ".bar{display:flex;height:30px;margin:14px 0 6px;background:#161b22;border:1px solid #232a33}\n"
           ".seg{display:flex;align-items:center;justify-content:center;font-size:11px;font-weight:700;"
           "color:#0d1117;white-space:nowrap;overflow:hidden}\n"
           ".legend{color:#586069;font-size:11px}\n"
           ".foot{margin-top:46px;padding-top:18px;border-top:1px solid "
           "#232a33;color:#586069;font-size:11px}\n"
           ".note{background:#11161d;border-left:3px solid #4d5f3a;padding:14px 16px;color:#8b949e;"
           "font-size:13px;margin:16px 0}\n";
}

}  // namespace Tarrow::Core::Report
