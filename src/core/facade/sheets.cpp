/*
 * Builds a standalone HTML working sheet for one page of a fan-out event: the event's facts, the
 * pages pulled together with it, and an area for notes. EventSheet turns the event into text
 * values and FillIn sets them into the template in a single pass. FillIn inserts values as they
 * are, so text from the event has to be escaped before it gets there, by EventSheet itself or by
 * the helpers that return finished markup. The click tier picks the wording and the colour, both
 * for the page's own band and for each row of the table. The functions keep no state between
 * calls.
 */
#include "core/facade/sheets.h"

#include "core/base/culture.h"
#include "core/base/format.h"
#include "core/base/text.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Tarrow::Core::Sheets {
namespace {

using Store::ClickTier;

// Goes into the sheet without passing through Esc, so it must stay free of characters that HTML
// treats as markup.
constexpr std::string_view kNoSubject = "— (not enough shared vocabulary to reconstruct)";

// Every placeholder is filled in one pass over the template, so a value that holds a
// placeholder's text (a page "/p__ROWS__") stays as it is.
constexpr std::string_view kTemplate = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Working sheet — __PAGE__</title>
<style>
:root{--ink:#14181f;--muted:#5a6472;--dim:#8a93a1;--rule:#e3e7ec;--card:#f7f8fa;--blue:#2f6df0;
--mono:SFMono-Regular,ui-monospace,"Cascadia Mono",Menlo,Consolas,monospace;
--body:-apple-system,BlinkMacSystemFont,"Segoe UI",Roboto,Helvetica,Arial,sans-serif}
*{box-sizing:border-box}
body{font-family:var(--body);color:var(--ink);line-height:1.55;max-width:780px;margin:0 auto;padding:44px 30px 90px;background:#fff;font-size:15.5px}
.kicker{font-family:var(--mono);font-size:11px;letter-spacing:.6px;text-transform:uppercase;color:var(--muted);margin:0}
h1{font-family:var(--mono);font-size:19px;margin:4px 0 2px;word-break:break-all;letter-spacing:-.2px}
.host{color:var(--muted);font-size:13px;margin:0 0 4px}
a.open{display:inline-block;margin:8px 0 0;font-family:var(--mono);font-size:13px;color:var(--blue);text-decoration:none;border:1px solid var(--rule);border-radius:6px;padding:6px 12px}
a.open:hover{border-color:var(--blue)}
h2{font-size:13px;font-family:var(--mono);text-transform:uppercase;letter-spacing:.5px;color:var(--muted);margin:30px 0 8px;padding-bottom:6px;border-bottom:1px solid var(--rule)}
.facts{display:grid;grid-template-columns:130px 1fr;gap:6px 16px;font-size:14.5px}
.facts dt{color:var(--muted)}
.facts dd{font-family:var(--mono);font-size:13.5px;margin:0}
.band{border-left:4px solid __TIERCOLOUR__;background:var(--card);padding:10px 14px;border-radius:0 6px 6px 0;margin:8px 0 0;font-size:14px}
table{border-collapse:collapse;width:100%;margin:8px 0;font-size:13.5px}
td{padding:6px 8px;border-bottom:1px solid var(--rule);vertical-align:top}
td.mono{font-family:var(--mono);font-size:12.5px}
tr.me td{background:#fff8e8}
.dot{display:inline-block;width:9px;height:9px;border-radius:50%;margin-right:7px;vertical-align:middle}
.notes{min-height:230px;border:1px dashed var(--rule);border-radius:8px;padding:16px 18px;margin-top:8px;font-size:14.5px;line-height:2.0;background:#fff repeating-linear-gradient(to bottom,#fff 0,#fff 31px,var(--rule) 31px,var(--rule) 32px)}
.notes:focus{outline:none;border-color:var(--blue)}
.hint{font-size:12px;color:var(--dim);margin:6px 0 0}
.foot{margin-top:52px;padding-top:14px;border-top:1px solid var(--rule);color:var(--dim);font-size:12px;font-family:var(--mono)}
@media print{body{padding:0;max-width:none}a.open,.hint{display:none}.notes{border-style:solid}}
</style>
</head>
<body>
<p class="kicker">Orvane Desk &middot; working sheet</p>
<h1>__PAGE__</h1>
<p class="host">__HOST__</p>
__OPEN__
<h2>The event</h2>
<dl class="facts">
<dt>Engine</dt><dd>__ENGINE__</dd>
<dt>When (UTC)</dt><dd>__WHEN__</dd>
<dt>Window</dt><dd>__SPAN__s across __NPAGES__ pages</dd>
<dt>Likely subject</dt><dd>__SUBJECT__</dd>
</dl>
<div class="band"><b>This page:</b> __TIERWORDS__</div>
<p class="hint">Likely subject is reconstructed from the pages pulled together — it is not the user's actual prompt, which the log does not contain.</p>
<h2>Pages pulled together in this burst</h2>
<table><tbody>__ROWS__</tbody></table>
<h2>Notes</h2>
<div class="notes" contenteditable="true" spellcheck="true"></div>
<p class="hint">Type your notes above, then press Ctrl/Cmd&#8209;P to print or save this sheet as a PDF. This page is yours — Orvane Desk keeps no copy and does not save what you type unless you save the file.</p>
<div class="foot">Orvane Desk v__VERSION__ &middot; generated from measured citations &middot; your logs never leave your computer</div>
</body>
</html>
)html";

// The placeholder is only a view and its text must outlive the entry, as the literals in
// EventSheet do. The value is owned, since most values are built on the spot.
struct Fill {
    std::string_view Placeholder;
    std::string Value;
};

// The template with each placeholder replaced by its value; values are never read again.
std::string FillIn(std::string_view text, const std::vector<Fill>& fills) {
    std::string out;
    out.reserve(text.size() * 2);
    for (size_t pos = 0;;) {
        const size_t at = text.find("__", pos);
        if (at == std::string_view::npos) {
            out += text.substr(pos);
            return out;
        }
        out += text.substr(pos, at - pos);
        // The first entry that fits wins, so no placeholder may be the beginning of another. The
        // closing underscores see to that.
        const auto fill = std::find_if(fills.begin(), fills.end(), [&](const Fill& f) {
            return text.substr(at).starts_with(f.Placeholder);
        });
        // An unknown "__" is kept as text, but only one underscore is passed over. With
        // "___PAGE__" the first try fails, one "_" is written, and the next search finds
        // "__PAGE__" one character further on.
        if (fill == fills.end()) {
            out += '_';
            pos = at + 1;
        } else {
            out += fill->Value;
            // Moves on in the template, past the placeholder. The value went straight to the
            // output and is not searched.
            pos = at + fill->Placeholder.size();
        }
    }
}

// The link to the live page. Only a path that begins with "/" can follow the host: any other
// text would change what the address points at ("@other.example/"), so it is shown unlinked.
std::string OpenLink(std::string_view host, std::string_view page) {
    if (!page.starts_with('/')) return "<p class=\"open\">" + Esc(page) + "</p>";
    while (!host.empty() && host.back() == '/') host.remove_suffix(1);
    std::string url = "https://";
    url += host;
    url += page;
    return "<a class=\"open\" href=\"" + Esc(url) +
           "\" target=\"_blank\" rel=\"noopener\">open the live page &nearr;</a>";
}

// The fixed culture keeps the figures the same whatever the user's regional settings are.
std::string Int(int64_t n) {
    return Format::Number(n, "", Culture::Invariant());
}

// A page without an entry counts as NoClick, so callers need not check first. The path must match
// the key exactly.
ClickTier TierOf(const Store::FanOut& f, const std::string& page) {
    const auto it = f.Tiers.find(page);
    return it == f.Tiers.end() ? ClickTier::NoClick : it->second;
}

// The words before the first em dash.
std::string_view ShortName(ClickTier tier) {
    // "cite-likely — clicked from page 2…" gives "cite-likely". Without a dash, find returns npos
    // and substr keeps the whole text.
    const std::string_view words = TierWords(tier);
    return Text::Trim(words.substr(0, words.find("—")));
}

// Writes one table row per page, in the order of f.Pages, and returns finished markup that must
// not be escaped again.
std::string Rows(const Store::FanOut& f, std::string_view page) {
    std::string rows;
    for (size_t i = 0; i < f.Pages.size(); ++i) {
        const std::string& path = f.Pages[i];
        const ClickTier tier = TierOf(f, path);
        // Offsets run parallel to Pages by index. If there are fewer of them, the remaining pages
        // show "+0s" and nothing is read past the end.
        const int64_t offset = i < f.Offsets.size() ? f.Offsets[i] : 0;
        const bool me = path == page;
        rows += me ? "<tr class=\"me\">" : "<tr>";
        rows += "<td class=\"mono\">+" + Int(offset) + "s</td>";
        rows += "<td class=\"mono\">" + Esc(path);
        if (me) rows += " &nbsp;← this page";
        rows += "</td><td><span class=\"dot\" style=\"background:";
        // Colour and short name go in unescaped because both come from the fixed texts of
        // TierColour and TierWords. The path comes from the event and has to pass through Esc.
        rows += TierColour(tier);
        rows += "\"></span>";
        rows += ShortName(tier);
        rows += "</td></tr>";
    }
    return rows;
}

}  // namespace

// The part before the first em dash doubles as the label in the table, through ShortName, so each
// text needs a short name in front of its dash. NoClick and any value not listed share the last
// text.
std::string_view TierWords(ClickTier tier) {
    switch (tier) {
        case ClickTier::Ambiguous:
            return "ambiguous — clicked from page 1; could be an ordinary organic click, so it cannot be "
                   "isolated";
        case ClickTier::CiteLikely:
            return "cite-likely — clicked from page 2; organic clicks are rare this deep, so the citation "
                   "likely "
                   "drove it";
        case ClickTier::CiteCertain:
            return "cite-certain — clicked from a deep rank (past page 2); a click here is almost certainly "
                   "citation-driven";
        default:
            return "no attributable click — the engine read the page; Search shows no click to tie to it";
    }
}

// The result is put straight into CSS, in the template's .band rule and in the style of each dot,
// so it must be a plain colour value.
std::string_view TierColour(ClickTier tier) {
    switch (tier) {
        case ClickTier::Ambiguous:
            return "#2f6df0";
        case ClickTier::CiteLikely:
            return "#d98218";
        case ClickTier::CiteCertain:
            return "#b8860b";
        default:
            return "#1f9d57";
    }
}

// Works byte by byte; the bytes of multi-byte UTF-8 characters match none of the cases and are
// copied unchanged. The apostrophe is not replaced, so an attribute that takes this text must use
// double quotes. Text that is already escaped would be escaped again: "&amp;" becomes "&amp;amp;".
std::string Esc(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The page should be spelled as in f.Pages: the comparison is exact, and a page that is not found
// there still gets a sheet, but no row is marked as its own.
std::string EventSheet(const Store::FanOut& f, std::string_view page, std::string_view version) {
    const ClickTier own = TierOf(f, std::string(page));
    // A subject of blanks alone counts as missing. The choice is made here, so the value is
    // already fit for HTML when it is filled in.
    const std::string subject = Text::Trim(f.Subject).empty() ? std::string(kNoSubject) : Esc(f.Subject);
    // OpenLink and Rows return markup, so their values are not escaped here; doing so would show
    // the tags as text. A new placeholder needs both its mark in the template and an entry in this
    // list, or the mark stays visible in the sheet.
    return FillIn(kTemplate, {
                                 {"__PAGE__", Esc(page)},
                                 {"__HOST__", Esc(f.Host)},
                                 {"__OPEN__", OpenLink(f.Host, page)},
                                 {"__ENGINE__", Esc(f.Engine)},
                                 {"__WHEN__", Esc(f.Start)},
                                 {"__SPAN__", Int(f.Window)},
                                 {"__NPAGES__", Int(static_cast<int64_t>(f.Pages.size()))},
                                 {"__SUBJECT__", subject},
                                 {"__TIERCOLOUR__", std::string(TierColour(own))},
                                 {"__TIERWORDS__", Esc(TierWords(own))},
                                 {"__ROWS__", Rows(f, page)},
                                 {"__VERSION__", Esc(version)},
                             });
}

}  // namespace Tarrow::Core::Sheets
