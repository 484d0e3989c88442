/*
 * Builds the user manual as one HTML page in memory. The page is cut into five string constants
 * that are fragments rather than whole documents: the first ends with the closed head, the second
 * opens the body and the last closes it, so they form a complete page only when joined in order.
 * Html joins them, then puts the version it is given wherever the text holds the placeholder.
 * ExportManual passes kVersion and writes the returned string to a file. There is no mutable state
 * here, so one call does not affect the next.
 */
#include "core/facade/manual.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace Tarrow::Core::Manual {
namespace {

// The token is 11 characters long and stands in two places: the tag under the title in kIntro and
// the footer in kRest. Html compares it byte for byte, so a misspelt copy raises no error but
// stays readable in the finished page. More copies can be put in any section without touching
// Html, since it searches the whole joined text. For the same reason the manual cannot show this
// token as ordinary text: it would be replaced like the others.
constexpr std::string_view kPlaceholder = "__VERSION__";

// The raw string starts with the doctype right after the opening parenthesis, so no blank line
// comes before it. The charset line has to stay ahead of the title, which already holds a
// non-ASCII dash, and it is true only if the literals are compiled as UTF-8 and the text is
// written out byte for byte. The styles are inline and the fonts are named, not loaded, so the
// saved file needs nothing beside it. The later sections take their classes from here: renaming
// .warn, for example, means changing kTrendsGsc as well.
constexpr std::string_view kHead = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Orvane Desk — User Manual</title>
<style>
:root{--ink:#14181f;--muted:#5a6472;--dim:#8a93a1;--rule:#e3e7ec;--card:#f7f8fa;--blue:#2f6df0;
--green:#1f9d57;--amber:#d98218;--gold:#b8860b;--red:#c8402f;
--mono:SFMono-Regular,ui-monospace,"Cascadia Mono",Menlo,Consolas,monospace;
--body:-apple-system,BlinkMacSystemFont,"Segoe UI",Roboto,Helvetica,Arial,sans-serif}
*{box-sizing:border-box}
body{font-family:var(--body);color:var(--ink);font-size:16px;line-height:1.62;max-width:820px;margin:0 auto;padding:48px 32px 96px;background:#fff}
h1{font-size:30px;margin:0;letter-spacing:-.3px}
h2{font-size:21px;margin:44px 0 12px;padding-bottom:6px;border-bottom:2px solid var(--rule)}
h3{font-size:16px;margin:26px 0 6px}
p{margin:10px 0}
a{color:var(--blue);text-decoration:none}
a:hover{text-decoration:underline}
.sub{color:var(--muted);margin:4px 0 20px;font-size:15px}
.tag{display:inline-block;font-family:var(--mono);font-size:12px;color:var(--blue);border:1px solid var(--rule);border-radius:10px;padding:1px 9px;margin-left:6px;vertical-align:middle}
.lead{border-left:4px solid var(--blue);background:var(--card);padding:14px 18px;border-radius:0 8px 8px 0;font-size:17px}
.toc{columns:2;column-gap:36px;list-style:none;padding:0;margin:8px 0}
.toc li{break-inside:avoid;padding:3px 0}
table{border-collapse:collapse;width:100%;margin:12px 0;font-size:14.5px}
th,td{border:1px solid #d5dae1;padding:7px 10px;text-align:left;vertical-align:top}
th{background:var(--card);font-weight:600}
td:first-child{font-family:var(--mono);font-size:13.5px;white-space:nowrap}
code,.k{font-family:var(--mono);font-size:13.5px;background:var(--card);border-radius:4px;padding:1px 5px}
.k{border:1px solid var(--rule);border-bottom-width:2px;white-space:nowrap}
.card,.warn,.privacy{padding:12px 16px;margin:14px 0;border-radius:8px}
.card{background:var(--card);border:1px solid var(--rule)}
.warn{border-left:4px solid var(--amber);background:#fdf6ec;border-radius:0 8px 8px 0}
.privacy{border-left:4px solid var(--green);background:#eef8f1;border-radius:0 8px 8px 0}
.fig{border:1px solid var(--rule);border-radius:8px;margin:16px 0;overflow:hidden;background:#fff}
.fig .body{padding:14px 16px}
.cap{background:var(--card);border-top:1px solid var(--rule);padding:7px 14px;font-size:13px;color:var(--muted)}
.tiles{display:flex;gap:10px;flex-wrap:wrap}
.tile{flex:1;min-width:140px;border:1px solid var(--rule);border-radius:6px;padding:8px 12px;color:#fff}
.tile .n{display:block;font-size:22px;font-weight:600}
.tile .l{font-size:12.5px}
.t1{background:#4285f4}.t2{background:#5e35b1}.t3{background:#00897b}.t4{background:#e8710a}
.gran{margin-top:10px;font-size:13px;color:var(--muted)}
.gran span{border:1px solid var(--rule);border-radius:12px;padding:2px 10px;margin-right:4px}
.gran .on{border-color:var(--blue);color:var(--blue)}
.menu{display:inline-block;border:1px solid var(--rule);border-radius:6px;padding:6px 12px;font-size:13.5px;margin-top:8px}
.menu div{padding:2px 0}
.dot{display:inline-block;width:10px;height:10px;border-radius:50%;margin-right:8px;vertical-align:middle}
.g{background:var(--green)}.b{background:var(--blue)}.a{background:var(--amber)}.y{background:var(--gold)}.r{background:var(--red)}
ul.bands{list-style:none;padding:0}
ul.bands li{padding:3px 0}
.foot{margin-top:60px;padding-top:14px;border-top:1px solid var(--rule);font-family:var(--mono);font-size:12px;color:var(--dim)}
@media print{body{font-size:12pt;padding:0;max-width:none}.toc{columns:2}h2{break-after:avoid}.fig,.card,.warn,.privacy,table{break-inside:avoid}}
</style>
</head>
)html";

// This part opens the body, so it has to follow kHead directly. Each contents entry points to the
// id of a heading, and nine of the eleven headings are in later constants: concepts, engines and
// tabs in kConcepts, trends and gsc in kTrendsGsc, the last four in kRest. The section numbers are
// typed by hand in the entries, in the headings and in running text. A new section put before
// section 7 would therefore renumber 7 to 11 in both the contents and the headings, and also the
// words "section 7" in step 3.
constexpr std::string_view kIntro = R"html(<body>
<h1>Orvane Desk</h1>
<p class="sub">User manual <span class="tag">v__VERSION__</span></p>
<p class="lead">Answer-surface serves, counted from the ballots — not the exit polls. Orvane Desk reads your own server logs and tells you, with proof, when an AI answer engine fetched one of your pages to build a reply. Nothing leaves this computer.</p>

<h2 id="toc">Contents</h2>
<ul class="toc">
<li><a href="#idea">1. The idea in one minute</a></li>
<li><a href="#start">2. Quick start</a></li>
<li><a href="#concepts">3. Core concepts</a></li>
<li><a href="#engines">4. Which engines it counts</a></li>
<li><a href="#tabs">5. The tabs, one by one</a></li>
<li><a href="#trends">6. The Trends tab</a></li>
<li><a href="#gsc">7. Adding Google Search Console</a></li>
<li><a href="#exports">8. Exports &amp; the gear menu</a></li>
<li><a href="#honesty">9. What it will not claim</a></li>
<li><a href="#privacy">10. Privacy &amp; your data</a></li>
<li><a href="#faq">11. Troubleshooting &amp; FAQ</a></li>
</ul>

<h2 id="idea">1. The idea in one minute</h2>
<p>Most tools that promise to measure AI visibility ask a chatbot a list of questions and note whether your site is mentioned. That is an <b>exit poll</b>: a sample, taken on someone else's machine, of what an engine might say to somebody, some day. It tells you little about what actually happened.</p>
<p>Orvane Desk counts the <b>ballots</b> instead. Every time an answer engine such as ChatGPT or Perplexity answers a live person's question and goes out to read one of your pages for it, your web server writes a line into its access log. Orvane Desk reads your own access logs and finds those moments: which engine came, which page it took, and when.</p>
<p>The difference matters. An exit poll changes with the wording of the question, the day and the model version; a ballot either happened or it did not. When Orvane Desk says that an engine cited a page twelve times last week, there are twelve requests in your log to show for it, each with its time, its agent and its address.</p>
<div class="card">A number in Orvane Desk is real because a line in your log proves it. Every citation can be traced back to the request that produced it; nothing is estimated, sampled or modelled.</div>

<h2 id="start">2. Quick start</h2>
<h3>Step 1 — Get your server logs</h3>
<p>Orvane Desk reads standard <b>combined-format access logs</b>, the format that Apache and Nginx write by default. Where to find them depends on your hosting:</p>
<ul>
<li><b>Shared hosting with a control panel:</b> look for the raw access log (often under Metrics or Logs) and download it together with the archived logs of earlier days or months.</li>
<li><b>Other panels:</b> most hosting panels have a logs page; choose the raw or full access log, not a statistics summary.</li>
<li><b>Your own server:</b> fetch the log folder (typically <code>/var/log/nginx/</code> or <code>/var/log/apache2/</code>) over SFTP.</li>
</ul>
<h3>Step 2 — Add them and scan</h3>
<p>Click <span class="k">+ Add files</span> and choose your logs, or drop them on the window. Plain text, <code>.log</code>, <code>.txt</code>, gzipped <code>.gz</code> archives or a whole folder of daily logs all work, and archived and live logs can be mixed. Then click <span class="k">Scan logs now</span>. When the scan is done, the status bar reports how many lines were read and how many citations and visits were found.</p>
<h3>Step 3 — Add Google Search Console (recommended)</h3>
<p>Search Console adds impressions, clicks and average position to your pages. With it, every page gets its click-confidence colour and the intersect view can set your Search position against your citations. See <a href="#gsc">section 7</a> for the export.</p>
<h3>Step 4 — Feed it on a rhythm</h3>
<p>Keep the original file names of your logs where you can: Orvane Desk recognises the site a log belongs to from its content or its name, and files each log under that property. Several sites can be scanned together; each gets its own card on THE TARROW page.</p>
<p>The store accumulates between runs: each scan adds what is new and nothing is counted twice, even when you add the same log again. A weekly log pull is a good default; pull daily if you want the finest resolution.</p>
)html";

// A raw literal keeps its text as typed, so HTML's own rules apply: the greater-than sign of the
// last band is written as an entity. Each band pairs .dot with a colour class of kHead (g, b, a,
// y), so a band and its colour are changed together. As the bounds are worded, a clicked page at
// position 10 is Ambiguous, at 11 and 20 Cite-likely, at 21 Cite-certain; without a click it is in
// the first band at any position. They are plain text, so a change of the rule in the program has
// to be repeated here by hand.
constexpr std::string_view kConcepts = R"html(
<h2 id="concepts">3. Core concepts</h2>
<h3>Citation, crawl, visit — three different things</h3>
<table>
<tr><th>Term</th><th>What it means in the log</th><th>Counted as a citation?</th></tr>
<tr><td>Citation</td><td>An answer-time fetch by a live, user-driven agent: an engine read the page because a person had just asked it something.</td><td>Yes — this is the ballot.</td></tr>
<tr><td>Crawl</td><td>A training or indexing bot ingesting pages in bulk, on its own schedule.</td><td>No.</td></tr>
<tr><td>Visit</td><td>A human landing on the page after clicking through from an answer.</td><td>No — tracked as a rendered visit.</td></tr>
</table>
<h3>Verified vs unverifiable</h3>
<p>Anyone can write an engine's name into a request. When an engine publishes the address ranges its agent fetches from, a fetch from inside those ranges is <b>verified</b>. An engine that publishes none (Claude-User, for example) cannot be checked that way: its fetches are still shown, labelled <b>(unverifiable)</b>.</p>
<p>A person can also hand an engine your address directly, by pasting a link or asking about a page they have open. Such a fetch is still a citation, but a <b>forced</b> one: it shows that somebody cared about the page, not that the engine found it on its own. Orvane Desk marks these separately.</p>
<h3>Fan-out</h3>
<p>To answer one question an engine often splits it into several retrievals and takes a page for each. When one engine pulls several of your pages within about two minutes, Orvane Desk groups them as one <b>fan-out</b>. Each fan-out gets a <b>likely subject</b>, inferred from the words that the page addresses share. It is never the user's prompt, which the log does not contain.</p>
<h3>The click-confidence bands</h3>
<p>With Search Console data, each cited page gets one of four coloured dots, telling how surely a click on it came through the citation:</p>
<ul class="bands">
<li><span class="dot g"></span><b>Cited, no click</b> — the engine read the page; Search shows no click to tie to it.</li>
<li><span class="dot b"></span><b>Ambiguous</b> — clicked, with a page-one position (≤10): it could be an ordinary organic click.</li>
<li><span class="dot a"></span><b>Cite-likely</b> — clicked, with a page-two position (11–20): organic clicks are rare this deep.</li>
<li><span class="dot y"></span><b>Cite-certain</b> — clicked, from past page two (&gt;20): almost certainly citation-driven.</li>
</ul>

<h2 id="engines">4. Which engines it counts</h2>
<p><b>Live answer agents</b>, counted as citations: each fetch is made while a person waits for an answer.</p>
<table>
<tr><th>Agent</th><th>Engine</th></tr>
<tr><td>ChatGPT-User</td><td>ChatGPT, fetching a page during a conversation</td></tr>
<tr><td>Perplexity-User</td><td>Perplexity, fetching a page for an answer</td></tr>
<tr><td>Claude-User</td><td>Claude, fetching a page on a user's behalf (unverifiable)</td></tr>
<tr><td>DuckAssistBot</td><td>DuckDuckGo's DuckAssist answers</td></tr>
<tr><td>Google-AIO</td><td>Google AI Overviews</td></tr>
</table>
<p><b>Bulk crawlers</b>, not counted as citations: GPTBot, OAI-SearchBot, ClaudeBot, PerplexityBot, Googlebot, Google-Extended and bingbot. They collect pages for training and indexes. What they fetch today is the leading indicator of what engines can cite tomorrow, which is why the Trends tab sets crawls against citations.</p>

<h2 id="tabs">5. The tabs, one by one</h2>
<p>THE TARROW page shows what was measured: the headline figures, a change banner after each scan and one card per property. The INTELLIGENCE page shows what it means, in tabs that you choose through a saved view. Every table can be sorted by clicking a column head and exported as CSV.</p>
<table>
<tr><th>Tab</th><th>What it answers</th></tr>
<tr><td>events · the ballots</td><td>Every counted citation, newest first. Each row is a proof line: engine, page and time, straight from your log.</td></tr>
<tr><td>pages</td><td>Every page, fused with its Search Console numbers: citations, visits, clicks, impressions and position side by side.</td></tr>
<tr><td>health · red ball</td><td>What crawlers and engines were served instead of the page: errors, redirects and missing pages.</td></tr>
<tr><td>intersect</td><td>A page's Search position over time against its citations, with the click-confidence bands.</td></tr>
<tr><td>engines</td><td>Which engines cite you, how much and how recently.</td></tr>
<tr><td>fan-out</td><td>Each burst in pull order or on a timeline, the clicked page ringed. A dot drills into its page: open it live, jump to its position over time, or save a working sheet.</td></tr>
<tr><td>trends</td><td>Read-only patterns across the whole store (<a href="#trends">section 6</a>).</td></tr>
<tr><td>coverage</td><td>Pages never crawled or never cited.</td></tr>
<tr><td>methods</td><td>How each number is derived, and the methods you tagged your pages with.</td></tr>
<tr><td>visits</td><td>Humans who arrived from an engine.</td></tr>
<tr><td>queries</td><td>What people asked Google: Search queries, not AI prompts.</td></tr>
</table>
)html";

// The sample figures agree with one another and have to be changed together: 6 clicks over 284
// impressions is 2.11 percent, shown as 2.1%, and the clicks of the four sample queries, 3, 2, 1
// and 0, add up to the same 6. Their impressions come to 150, below the 284 of the tile, as the
// table lists just the top queries. The text of a tile is white, so each tile needs one of the
// background classes t1 to t4 to be readable. The class named body inside a figure only gives it
// padding; it is not the body element.
constexpr std::string_view kTrendsGsc = R"html(
<h2 id="trends">6. The Trends tab</h2>
<p>Trends is a read-only index. Each section sums up a pattern and links to the tab that holds its rows:</p>
<ul>
<li><b>Citation volume over time</b> — citations by month.</li>
<li><b>Engine mix over time</b> — which engines cite you, month by month.</li>
<li><b>Crawl → cite by engine</b> — the leading indicator: crawler fetches set against citations.</li>
<li><b>Rising / fading pages</b> — the last 30 days against the 30 before.</li>
<li><b>First-ever citations</b> — pages cited for the first time in the last two weeks.</li>
<li><b>Pages pulled together</b> — fan-out clusters that recur.</li>
<li><b>Subjects behind the citations</b> — inferred from page addresses, not observed queries.</li>
</ul>
<div class="warn">With only a few days scanned, Trends calls itself an <b>early read</b>: the patterns are directional only until more days have been added.</div>

<h2 id="gsc">7. Adding Google Search Console</h2>
<h3>Getting the export</h3>
<p>In Search Console open <b>Performance → Search results</b>, choose a date range, then <b>Export → Download CSV</b>. You get a ZIP with several CSVs (Queries, Pages, a dated Chart and more). Add the ZIP with <span class="k">+ Add files</span>, exactly like a log; Orvane Desk takes what it needs from it.</p>
<h3>Turn on the right columns first</h3>
<p>The export holds only what the report shows. Before exporting, tick <b>Total clicks</b> and <b>Total impressions</b> on the metric tiles at the top of the report:</p>
<div class="fig"><div class="body">
<div class="tiles">
<div class="tile t1"><span class="l">Total clicks</span><span class="n">6</span></div>
<div class="tile t2"><span class="l">Total impressions</span><span class="n">284</span></div>
<div class="tile t3"><span class="l">Average CTR</span><span class="n">2.1%</span></div>
<div class="tile t4"><span class="l">Average position</span><span class="n">16.3</span></div>
</div>
<div class="gran">Granularity: <span>Hourly</span><span class="on">Daily</span><span>Weekly</span><span>Monthly</span></div>
</div><div class="cap">The metric tiles: click Total clicks and Total impressions so that both are coloured.</div></div>
<p>Then, in the column filter of the <b>Queries</b> table, tick <b>Clicks</b> and <b>Impressions</b>:</p>
<div class="fig"><div class="body">
<table>
<tr><th>Top queries</th><th>Clicks</th><th>Impressions</th></tr>
<tr><td>ai answer engine citations</td><td>3</td><td>41</td></tr>
<tr><td>server log ai crawler</td><td>2</td><td>67</td></tr>
<tr><td>chatgpt-user user agent</td><td>1</td><td>23</td></tr>
<tr><td>perplexity bot access log</td><td>0</td><td>19</td></tr>
</table>
<div class="menu"><div>☑ Clicks</div><div>☑ Impressions</div><div>☐ CTR</div><div>☐ Position</div></div>
</div><div class="cap">The Queries table with Clicks and Impressions ticked in its column filter.</div></div>
<h3>Which date range to pick</h3>
<table>
<tr><th>Range</th><th>When to use it</th></tr>
<tr><td>3 months</td><td>Your first import: enough history to place every page.</td></tr>
<tr><td>28 days</td><td>Ongoing, on the same cadence as your log pulls.</td></tr>
<tr><td>24 hours / 7 days</td><td>Too thin for enrichment: most pages show no clicks at all.</td></tr>
<tr><td>6 months</td><td>Only for sparse pages that rarely get a click.</td></tr>
</table>
<div class="warn">The Top queries export has no per-query dates, and Chart.csv is site-level only. To follow single queries over time, use a query-by-date export or import repeatedly on a regular cadence.</div>
)html";

// This part has to come last, because it closes the body and the document; a section added after
// it would stand outside them. Its footer holds the second version token, and removing that line
// loses the version there without any error from Html. The first cell of a table row falls under
// the td:first-child rule of kHead and does not wrap, so a long item name widens the column; the
// longest here is Export proof block data. The ids exports, honesty, privacy and faq are link
// targets of the contents in kIntro and have to match it.
constexpr std::string_view kRest = R"html(
<h2 id="exports">8. Exports &amp; the gear menu</h2>
<p>The gear icon (top right) holds everything that leaves the window. Exports always carry your real host names and paths, also while demo mode is on; each export is written to a file you choose, and nothing is sent anywhere.</p>
<table>
<tr><th>Item</th><th>What it does</th></tr>
<tr><td>Export CSV</td><td>On each tab: the table as CSV. The fan-out CSV also has the columns clicked (gsc) and pages retrieved together.</td></tr>
<tr><td>Export counters.json</td><td>Headline totals, generated from the store, for a public counter on your site.</td></tr>
<tr><td>Export proof block data</td><td>A small JSON payload for an on-page proof block.</td></tr>
<tr><td>Client report</td><td>A branded HTML report per property, to hand to a client.</td></tr>
<tr><td>Demo mode</td><td>Anonymises host names and paths in the window for screenshots; every number stays real.</td></tr>
<tr><td>User manual</td><td>This document.</td></tr>
<tr><td>Clear tarrow</td><td>Wipes the measured data and starts an empty store.</td></tr>
</table>

<h2 id="honesty">9. What it will not claim</h2>
<ul>
<li><b>It does not know the user's prompt.</b> One engine sends no referrer, another a bare one; the likely subject of a fan-out is inferred from page addresses, never read from a question.</li>
<li><b>It does not tie Google Search queries to AI citations.</b> The two have no shared key, so they are shown side by side and never joined.</li>
<li><b>It does not guess clicks it cannot see.</b> Click confidence comes only from real Search Console data; without it a page shows no click.</li>
<li><b>It does not count crawls as citations.</b> Training and indexing bots are counted as crawls, and only live answer agents make citations.</li>
</ul>

<h2 id="privacy">10. Privacy &amp; your data</h2>
<div class="privacy">
<p><b>Your logs never leave this computer.</b> Orvane Desk has no server, no account and no telemetry, and makes no network calls with your data. Everything is read and stored locally.</p>
<p>The store lives in your user profile; its location is shown in the footer of the application. It is sealed at rest under a key tied to this computer and your user account, so a copy of the file taken elsewhere cannot be read.</p>
<p>The only time Orvane Desk goes online is during a scan, to refresh a public list of the addresses that one engine's answer agent fetches from; that request carries none of your data.</p>
</div>

<h2 id="faq">11. Troubleshooting &amp; FAQ</h2>
<h3>I scanned a log and got zero citations.</h3>
<p>That is a real result, not an error: in that log no answer engine fetched a page for a live question. Look at <b>health</b> and <b>coverage</b> to see whether crawlers reach your pages and what they are served, and at <b>crawl → cite</b> in Trends to see whether the crawls that come before citations are happening.</p>
<h3>Why is a citation marked "unverifiable"?</h3>
<p>The engine publishes no address ranges for its agent. The fetch is real and was recorded in your log, but its source cannot be proven.</p>
<h3>What log format do I need?</h3>
<p>Standard combined access logs, as Apache and Nginx write them, plain or gzipped. A folder of daily logs is fine.</p>
<h3>The homepage "/" shows up in most fan-outs.</h3>
<p>That is expected: engines often pull the home page alongside a deep page, for context about the site.</p>
<h3>How often should I scan?</h3>
<p>Daily or weekly. Trends become reliable once the store holds a run of days.</p>

<div class="foot">Orvane Desk v__VERSION__ &nbsp;·&nbsp; your logs never leave this computer &nbsp;·&nbsp; ballots, not exit polls</div>
</body>
</html>
)html";

}  // namespace

// The version goes into the markup unescaped, so it has to be plain text such as digits and dots;
// a less-than sign or an ampersand in it would be read as HTML. The view is read during the call
// and not kept, so the caller's text needs to live only until the return. An empty version is
// accepted and leaves just the typed letter v in the tag and the footer. Each call builds a new
// string that the caller owns, and apart from the version its content is the same every time.
std::string Html(std::string_view version) {
    std::string html;
    // The order in the braces is the order of the page. A new section constant appears in the
    // manual only once it is added to this list, and its place is before kRest. Each view is
    // appended by its length, so the parts meet with nothing between them and any line break has
    // to be in the constants. Joining comes before the replacement so that one search covers all
    // sections and the constants stay unchanged for the next call.
    for (const std::string_view part : {kHead, kIntro, kConcepts, kTrendsGsc, kRest}) html += part;
    // The search goes on behind the inserted text, not at its start. With a three-character
    // version and a token at offset 100, the 11 characters from 100 to 110 become the 3 from 100
    // to 102, the rest moves 8 to the left and the next search starts at 103. Starting at 100
    // again would replace without end if the version itself held the token. With an empty version
    // the search resumes at the same offset, but the text is 11 characters shorter each time, so
    // the loop still ends.
    for (size_t pos = html.find(kPlaceholder); pos != std::string::npos;
         pos = html.find(kPlaceholder, pos + version.size()))
        html.replace(pos, kPlaceholder.size(), version);
    // The tokens typed in the constants are gone by now; one that came in with the version would
    // remain, since the search steps over what it inserted. The length is that of the joined
    // sections plus, for each of the two tokens, the version's length less 11: a version of five
    // characters makes the page 12 bytes shorter.
    return html;
}

}  // namespace Tarrow::Core::Manual
