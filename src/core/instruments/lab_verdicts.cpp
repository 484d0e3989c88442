// Verdicts of experiments, the score board and the series statistics.

#include "core/base/text.h"
#include "core/instruments/lab.h"
#include "core/instruments/people_text.h"

#include <algorithm>
#include <cmath>

namespace Tarrow::Core::Lab {

namespace {

// The order of the tests matters. An ungraded entry is sorted out first because its fetch count
// means nothing yet, then a confounded one, whatever its answer, and then one without an answer,
// so that the later branches may dereference mentioned. Those four cover each pairing of mentioned
// or not with fetched or not.
LabResult Judge(const Experiment& x) {
    LabResult r{x, "PENDING", ""};
    if (!x.resolved) {
        r.Text = "no log covering this window has been scanned yet";
    } else if (x.confounded) {
        r.Verdict = "CONFOUNDED";
        r.Text =
            "another experiment on this engine was running in the same window. A fetch inside both belongs "
            "to "
            "neither question. Not scored.";
    } else if (!x.mentioned) {
        // The verdict stays PENDING although the log is graded; only the text changes to ask for
        // the answer.
        r.Text = x.fetches > 0 ? PeopleText::Count(x.fetches) +
                                     " fetch(es) logged -- now tell it whether the answer mentioned you"
                               : "no fetch logged -- now tell it whether the answer mentioned you";
    } else if (*x.mentioned && x.fetches > 0) {
        r.Verdict = "EARNED";
        r.Text =
            "it came, took the page, and used it. " + PeopleText::Number(x.lag, "F0") + "s after you asked.";
    } else if (x.fetches > 0) {
        r.Verdict = "READ AND REJECTED";
        r.Text =
            "it came, took the page, and cited somebody else. The page was reachable and unpersuasive. This "
            "is "
            "the only failure mode you can actually fix.";
    } else if (*x.mentioned) {
        r.Verdict = "PARAMETRIC";
        r.Text =
            "it answered without fetching anything. It did not need to look you up. You are in the weights. "
            "This is the number the prompt tools charge thousands a year to estimate.";
    } else {
        r.Verdict = "INVISIBLE";
        r.Text = "no fetch, no mention. To this engine, on this question, you do not exist.";
    }
    return r;
}

}  // namespace

double Board::UseRate() const {
    // Widened before adding so that the sum cannot overflow. With 3 earned and 1 rejected the rate
    // is 0.75; experiments without a fetch do not enter it.
    const int64_t used = int64_t{Earned} + Rejected;
    return used > 0 ? Earned / static_cast<double>(used) : 0.0;
}

double Board::WeightShare() const {
    // Total leaves out pending and confounded experiments, so 2 parametric among 8 judged give
    // 0.25 however many are still open.
    const int32_t total = Total();
    return total > 0 ? Parametric / static_cast<double>(total) : 0.0;
}

double SeriesRow::FetchRate() const {
    return Scored > 0 ? Fetched / static_cast<double>(Scored) : 0.0;
}

// For 5 fetched of 10 scored, the denominator is 1.38416, the centre 0.69208 and half about
// 0.3646, which gives roughly 0.237 to 0.763. Fetched never exceeds Scored in the rows Series
// builds, so the root stays real; the clamps catch rounding at rates of 0 and 1.
std::pair<double, double> SeriesRow::Ci95() const {
    if (Scored <= 0) return {0.0, 0.0};
    constexpr double z = 1.96, z2 = 3.8416;
    const double n = Scored, p = FetchRate();
    const double denominator = 1 + z2 / n;
    const double centre = p + z2 / (2 * n);
    const double half = z * std::sqrt(p * (1 - p) / n + z2 / (4 * n * n));
    return {std::max(0.0, (centre - half) / denominator), std::min(1.0, (centre + half) / denominator)};
}

std::string SeriesRow::Strength() const {
    if (Scored <= 0) return "no data";
    if (Scored <= 2) return "anecdote";
    if (Scored <= 4) return "weak";
    if (Scored <= 9) return "suggestive";
    return "solid";
}

std::vector<LabResult> Results() {
    std::vector<LabResult> out;
    for (const Experiment& x : All()) out.push_back(Judge(x));
    return out;
}

Board Score() {
    Board b;
    // The verdicts are matched by their exact text from Judge. A verdict added there without a
    // branch here would be counted as pending.
    for (const LabResult& r : Results()) {
        if (r.Verdict == "EARNED")
            ++b.Earned;
        else if (r.Verdict == "READ AND REJECTED")
            ++b.Rejected;
        else if (r.Verdict == "PARAMETRIC")
            ++b.Parametric;
        else if (r.Verdict == "INVISIBLE")
            ++b.Invisible;
        else if (r.Verdict == "CONFOUNDED")
            ++b.Confounded;
        else
            ++b.Pending;
    }
    return b;
}

std::vector<SeriesRow> Series() {
    std::vector<SeriesRow> rows;
    for (const Experiment& x : All()) {
        if (!x.series || Text::Trim(*x.series).empty()) continue;
        // Names match ignoring case but are not trimmed, so "Home" and "home" share a row while
        // "home " gets its own.
        auto row = std::find_if(rows.begin(), rows.end(), [&](const SeriesRow& r) {
            return Text::EqualsIgnoreCase(r.Name, *x.series);
        });
        if (row == rows.end()) {
            // The list runs newest first, so the row takes its spelling, engine, site, tier and
            // prompt from the newest experiment of the series.
            rows.push_back({*x.series, x.engine, x.site, x.tier, x.prompt});
            // push_back may move the storage and always invalidates the old end iterator, so the
            // row is located again.
            row = rows.end() - 1;
        }
        ++row->Count;
        // An experiment counts as scored once it is graded and not confounded, even without an
        // answer, though Score still lists that one as pending. Count includes the others too, so
        // it can exceed Scored.
        if (x.resolved && !x.confounded) {
            ++row->Scored;
            if (x.fetches > 0) ++row->Fetched;
            // An absent answer compares unequal to true and is not counted.
            if (x.mentioned == true) ++row->Mentioned;
        }
    }
    // Rows with equal scores keep the order of their newest experiment.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const SeriesRow& a, const SeriesRow& b) { return a.Scored > b.Scored; });
    return rows;
}

}  // namespace Tarrow::Core::Lab
