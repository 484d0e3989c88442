// The definitions behind the column headers of every table, keyed by the lower-case header.

#include "app/shell/help.h"

#include "core/base/text.h"

#include <array>

namespace Tarrow::App::Help {

namespace {

// A row of kColumns. The views refer to string literals, directly or through the shared constants
// below, so nothing here is allocated or freed. Column copies the text into a std::string before
// handing it out, which keeps these views inside this file.
struct Entry {
    // Has to be written in lower case. Column folds the header it is given but not this side, so a
    // capital letter here would make the row unreachable.
    std::string_view header;
    std::string_view text;
};

// Shared by the headers that name the same measure.
constexpr std::string_view kRawHits = "Raw hits. Not citations.";
// Used by the "first citation" and "first cited" rows. With one constant behind both, an edit to
// the wording cannot make two headers for the same measure disagree.
constexpr std::string_view kFirstCitation = "The first time any engine used this page to answer something.";
// Used by the "google clicks" and "clicks" rows, for the same reason.
constexpr std::string_view kGoogleClicks = "Google Search clicks, from your Search Console export.";

// Rows are matched on the whole header, so "page" and "pages", or "engine" and "engines", can sit
// side by side with different meanings, in whatever order. The first equal key wins, which makes a
// repeated key dead text. The size must equal the number of rows: too small does not compile,
// while too large adds entries with empty keys, and a column with an empty header would then get
// an empty text instead of no result. Punctuation and symbols are part of the key, such as the
// arrow and blank in "→ cited" or the straight apostrophe in "why it doesn't count".
constexpr std::array<Entry, 78> kColumns{{
    {"page", "The path on your site, as the server logged it."},
    {"pages", "How many distinct pages. Each path counts once, however often it was fetched."},
    {"property", "One of your sites, by host name. Every figure is kept per property."},
    {"engine", "The answer engine. Unverifiable ones are shown but never counted."},
    {"engines", "How many distinct answer engines. Unverifiable ones are not among them."},
    {"crawler", "The crawler by name, as its user agent announces it. Crawlers eat pages for a model."},
    {"crawlers", "How many distinct crawlers. Retrieval agents are not crawlers and are not in this number."},
    {"kind", "Crawler (eats pages for a model) or retrieval agent (answers a live question). Never merged."},
    {"tier", "How you put the question: cold, through search, or with your page handed over."},
    {"status", "WAITING → CRAWLED → CITED. Hover the word itself for what it means."},
    {"stage",
     "A step of the funnel: known, crawled, cited, visited. Pages drop out from one step to the next."},
    {"verdict", "What the log says happened. Hover the word itself for the definition."},
    {"reason", "Why these lines were thrown out before counting."},
    {"severity", "CRITICAL is a 5xx server error. Anything else is an error the crawler can live with."},
    {"strength", "How far the runs so far can be trusted: anecdote, weak, suggestive or solid."},
    {"confidence",
     "How sure the match is. Confirmed: a human certainly caused it. Likely: the pattern fits."},
    {"n", "Sample size. Under ten runs, treat the rate as a hint."},
    {"runs", "Graded runs out of all runs. Pending and confounded runs are not graded."},
    {"series", "The name you gave the repeated question. Runs with the same name are pooled."},
    {"asked", "The question you registered, exactly as you put it to the engine."},
    {"your page", "The page you expected the engine to fetch."},
    {"what you changed", "The change you registered before you made it."},
    {"control arm",
     "The change on the untouched control pages over the same days. What would have happened anyway."},
    {"the difference",
     "Your page's change minus the control arm's, in citations per day. The part that was you, not the "
     "platform."},
    {"on the evidence of", "The log lines the verdict rests on."},
    {"found it via",
     "How the engine reached the page: sitemap, link, direct, or unknown. Hover the word itself."},
    {"citations", "An answer engine fetched this to answer a live question. Verified only."},
    {"cites", "Verified citations. Spoofed and unverifiable events are excluded."},
    {"cited pages", "Distinct pages this engine has cited at least once."},
    {"counted",
     "Whether this engine's citations go into your totals. Unverifiable engines are shown, not counted."},
    {"first citation", kFirstCitation},
    {"first cited", kFirstCitation},
    {"last cited", "The most recent citation of this page by any engine."},
    {"first seen", "The first line in your logs from this agent."},
    {"last seen", "The most recent line in your logs from this agent."},
    {"first ingest", "The first time a crawler fetched this page for a model."},
    {"first by", "The agent that got there first."},
    {"ingested", "Whether any crawler has fetched this page at all. NEVER means no model has read it."},
    {"→ crawled", "Time from going live to the first crawl."},
    {"→ cited", "Time from going live to the first citation."},
    {"visits", "Rendered visits: a real browser drew the page, assets and all."},
    {"sent", "People who arrived at this page from an answer engine, over all engines."},
    {"people sent", "Rendered visits that arrived from this engine. People, not agents."},
    {"pages that got a visit", "Cited pages that were followed by at least one rendered visit."},
    {"visit rate",
     "Pages that got a visit, divided by cited pages. How often a citation turns into a reader."},
    {"fetch rate", "Share of graded runs in which the engine fetched a page to answer."},
    {"95% interval", "Wilson interval. Wide means you do not have enough runs yet."},
    {"share of citations", "This engine's part of all verified citations."},
    {"share of known",
     "Pages at this stage as a share of every page known. The drop between rows is the leak."},
    {"why it doesn't count", "The reason this citation is left out of your totals."},
    {"lines dropped", "Log lines thrown out for this reason. They never reach any figure."},
    {"requests", kRawHits},
    {"hits", kRawHits},
    {"distinct ips",
     "How many different addresses took part. Many addresses on one page is what makes a swarm."},
    {"window", "The stretch of time the events fall in."},
    {"when (utc)", "Timestamp as the server wrote it. Your logs are UTC; this is not converted."},
    {"last 7 days", "Counted in the last 7 days of log, not the last 7 days of the calendar."},
    {"last 24h", "Counted in the last 24 hours of log."},
    {"day", "The day the events fall on, as the log dates them."},
    {"days", "How many days, counted on the log's dates."},
    {"days quiet", "Days since the last citation. The longer, the colder."},
    {"quiet", "Days since any engine last cited this page."},
    {"lag",
     "How long the second event took to follow the first: a crawl and its first citation, or your trigger "
     "and the fetch it caused."},
    {"gap", "Citations per arrival. How many times an engine read you for each person it sent."},
    {"new", "First seen within the last week. A newcomer worth a look."},
    {"google clicks", kGoogleClicks},
    {"clicks", kGoogleClicks},
    {"impressions", "Times Google Search showed the page, from your Search Console export."},
    {"position", "Average Google Search rank, from your Search Console export. Lower is better."},
    {"query", "A search people typed into Google, from your Search Console export."},
    {"answers", "Answers on this topic that pulled at least one of your pages."},
    {"likely subject",
     "INFERRED, not measured. The log carries no query, so the subject is rebuilt from the words the pages "
     "pulled together share; it can only repeat vocabulary that is already in your URLs."},
    {"pulled", "Your pages the engine pulled into an answer on this topic."},
    {"pages pulled", "How many of your pages the engine fetched in the minutes after you asked."},
    {"bench", "Your pages on this topic seen in the scanned logs. The pool an engine could pick from."},
    {"contribution", "Pulled ÷ bench. How much of the topic's answer surface came from you."},
    {"selection gap",
     "Siblings a crawler HAS fetched but the engine did not pull. It knows them and passed — a ranking "
     "problem, "
     "not a coverage one."},
    {"indexing gap",
     "Siblings with no crawl seen at all. It cannot pick what it has not indexed — get them crawled first."},
}};

}  // namespace

// Folds the header once and then compares it with the keys one after another. "Distinct IPs"
// becomes "distinct ips" and finds its row; "Distinct IPs " with a blank at the end does not,
// because nothing is trimmed. The cost is one lower-case copy for each call and at most one pass
// over the table. Renaming a column in a table means changing its key here too, otherwise the
// header silently loses its definition.
std::optional<std::string> Column(std::string_view header) {
    // The copy is made before the loop, so the folding is done once and not again for each row.
    // Keys with non-ASCII characters, such as the arrow in "→ crawled", are compared byte for
    // byte, so the header has to carry the same UTF-8 sequence.
    const std::string key = Core::Text::ToLowerAscii(header);
    // Rows are taken by reference and the match is a full equality, not a search: "last 7 days"
    // does not answer for "7 days". The text is copied into the result, so the caller owns its
    // string and does not depend on the table.
    for (const Entry& e : kColumns)
        if (e.header == key) return std::string(e.text);
    // No result, rather than an empty text, says that the header has no definition. A header that
    // is missing from the table by oversight ends here as well, without an error or a log line, so
    // a new column needs its row added by hand.
    return std::nullopt;
}

}  // namespace Tarrow::App::Help
