// "lab.json": reading, writing and registering experiments.

#include "core/base/clock.h"
#include "core/engine/engine.h"
#include "core/instruments/instrument_file.h"
#include "core/instruments/lab.h"
#include "core/instruments/lab_internal.h"

#include <algorithm>

namespace Tarrow::Core::Lab {

namespace {

using InstrumentFile::BadShape;
using InstrumentFile::Get;
using InstrumentFile::Json;
using InstrumentFile::Opt;

// Members missing from the object keep the defaults of Experiment, such as win 20 and lag -1. One
// member of the wrong kind throws, which makes the whole list unreadable and not just this entry.
Experiment ReadOne(const Json& o) {
    Experiment x;
    Get(o, "id", x.id);
    Get(o, "series", x.series);
    Get(o, "engine", x.engine);
    Get(o, "prompt", x.prompt);
    Get(o, "tier", x.tier);
    Get(o, "site", x.site);
    Get(o, "target", x.target);
    Get(o, "t0", x.t0);
    Get(o, "win", x.win);
    Get(o, "notes", x.notes);
    Get(o, "resolved", x.resolved);
    Get(o, "confounded", x.confounded);
    Get(o, "fetches", x.fetches);
    Get(o, "lag", x.lag);
    // A value that is no array leaves the pages empty without an error, unlike a wrong kind in the
    // members above.
    if (const Json* pages = InstrumentFile::Member(o, "pages"); pages && pages->is_array()) {
        for (const Json& p : *pages) {
            if (p.is_null())
                x.pages.emplace_back();
            else if (p.is_string())
                x.pages.emplace_back(p.get<std::string>());
            else
                throw BadShape("member \"pages\" holds a value that is no text");
        }
    }
    Get(o, "mentioned", x.mentioned);
    Get(o, "cited", x.cited);
    return x;
}

// A wrong root or a missing list throws, while a list element that is no object is skipped.
// Comparing t0 as text gives time order because the format has a fixed width with the largest unit
// first; entries with equal t0 keep their order in the file.
std::vector<Experiment> Decode(const Json& root) {
    if (!root.is_object()) throw BadShape("the root is no object");
    const auto x = root.find("x");
    if (x == root.end() || !x->is_array()) throw BadShape("no list \"x\"");
    std::vector<Experiment> items;
    for (const Json& element : *x)
        if (element.is_object()) items.push_back(ReadOne(element));
    // Newest first; an absent t0 sorts after every text.
    std::stable_sort(items.begin(), items.end(),
                     [](const Experiment& a, const Experiment& b) { return a.t0 > b.t0; });
    return items;
}

// Absent values are written as null, which the readers treat like a missing member, so an
// experiment comes back with the same absent fields. A field added here needs its counterpart in
// ReadOne, or the next rewrite resets it to the default.
Json WriteOne(const Experiment& x) {
    Json pages = Json::array();
    for (const auto& p : x.pages) pages.push_back(Opt(p));
    return Json{{"id", Opt(x.id)},
                {"series", Opt(x.series)},
                {"engine", Opt(x.engine)},
                {"prompt", Opt(x.prompt)},
                {"tier", Opt(x.tier)},
                {"site", Opt(x.site)},
                {"target", Opt(x.target)},
                {"t0", Opt(x.t0)},
                {"win", x.win},
                {"notes", Opt(x.notes)},
                {"resolved", x.resolved},
                {"confounded", x.confounded},
                {"fetches", x.fetches},
                {"lag", x.lag},
                {"pages", std::move(pages)},
                {"mentioned", Opt(x.mentioned)},
                {"cited", Opt(x.cited)}};
}

Json Encode(const std::vector<Experiment>& items) {
    Json list = Json::array();
    for (const Experiment& x : items) list.push_back(WriteOne(x));
    return Json{{"x", std::move(list)}};
}

}  // namespace

// The extern declaration in the internal header gives this constant external linkage; without it a
// const at namespace scope would be private to this source file and the grading code could not
// link to it.
const InstrumentFile::Codec<std::vector<Experiment>> kCodec{kFile, Decode, Encode};

std::vector<Experiment> All() {
    return InstrumentFile::Load(kCodec);
}

// Replaces whatever the file holds at that moment; nothing is merged with entries registered since
// the caller read its list.
void Save(const std::vector<Experiment>& items) {
    InstrumentFile::Save(kCodec, items);
}

Experiment Start(const std::optional<std::string>& engine, const std::optional<std::string>& prompt,
                 const std::optional<std::string>& tier, const std::optional<std::string>& site,
                 const std::optional<std::string>& target, int32_t window,
                 const std::optional<std::string>& series) {
    // One clock reading feeds both the id and t0, so the two describe the same moment.
    const Time::Instant now = Clock::UtcNow();
    Experiment x;
    x.series = series;
    x.engine = engine;
    x.prompt = prompt;
    x.tier = tier;
    x.site = site;
    x.target = target;
    x.win = window;
    x.id = Engine::Key(engine, prompt, Time::Ticks(now));
    x.t0 = Time::FormatIso(now);
    // The new entry goes in front, where the newest belongs, and the list is written in every
    // case. The insertion works on the list read under the lock, so entries registered meanwhile
    // by others are kept. Conflict is not consulted here; a caller that wants that check makes it
    // beforehand.
    InstrumentFile::Update(kCodec, [&x](std::vector<Experiment>& items) {
        items.insert(items.begin(), x);
        return true;
    });
    return x;
}

}  // namespace Tarrow::Core::Lab
