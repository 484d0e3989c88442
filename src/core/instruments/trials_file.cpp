// "trials.json": reading, writing and registering trials.

#include "core/base/clock.h"
#include "core/engine/engine.h"
#include "core/instruments/instrument_file.h"
#include "core/instruments/trials.h"
#include "core/instruments/trials_internal.h"

#include <algorithm>

namespace Tarrow::Core::Trials {

namespace {

using InstrumentFile::BadShape;
using InstrumentFile::Get;
using InstrumentFile::Json;
using InstrumentFile::Opt;

// Reads the same members that Encode writes; a member added to one must be added to the other to
// survive a round trip.
Trial ReadOne(const Json& o) {
    Trial t;
    Get(o, "id", t.id);
    Get(o, "name", t.name);
    Get(o, "site", t.site);
    Get(o, "page", t.page);
    Get(o, "hyp", t.hyp);
    Get(o, "changed", t.changed);
    Get(o, "days", t.days);
    Get(o, "cross", t.cross);
    Get(o, "controls", t.controls);
    return t;
}

// A wrong outer shape throws, while a list element that is no object is only skipped, so one odd
// element does not cost the other trials. The sort compares the texts of the change, not instants;
// that equals time order for the fixed-width UTC form that Start writes.
std::vector<Trial> Decode(const Json& root) {
    if (!root.is_object()) throw BadShape("the root is no object");
    const auto list = root.find("t");
    if (list == root.end() || !list->is_array()) throw BadShape("no list \"t\"");
    std::vector<Trial> items;
    for (const Json& element : *list)
        if (element.is_object()) items.push_back(ReadOne(element));
    // Newest first; an absent change sorts after every text.
    std::stable_sort(items.begin(), items.end(),
                     [](const Trial& a, const Trial& b) { return a.changed > b.changed; });
    return items;
}

Json Encode(const std::vector<Trial>& items) {
    Json list = Json::array();
    for (const Trial& t : items) {
        Json controls = Json::array();
        for (const auto& c : t.controls) controls.push_back(Opt(c));
        list.push_back(Json{{"id", Opt(t.id)},
                            {"name", Opt(t.name)},
                            {"site", Opt(t.site)},
                            {"page", Opt(t.page)},
                            {"hyp", Opt(t.hyp)},
                            {"changed", Opt(t.changed)},
                            {"days", t.days},
                            {"cross", t.cross},
                            {"controls", std::move(controls)}});
    }
    return Json{{"t", std::move(list)}};
}

// Ties the file name to both conversions, so loading, saving and registering share one format.
const InstrumentFile::Codec<std::vector<Trial>> kCodec{kFile, Decode, Encode};

}  // namespace

std::vector<Trial> All() {
    return InstrumentFile::Load(kCodec);
}

void Save(const std::vector<Trial>& items) {
    InstrumentFile::Save(kCodec, items);
}

Trial Start(const std::optional<std::string>& name, const std::optional<std::string>& site,
            const std::optional<std::string>& page, const std::optional<std::string>& hypothesis,
            int32_t days, bool cross, const std::optional<PageList>& controls) {
    // The clock is read once, so the range check, the id and the stored change all concern the
    // same instant.
    const Time::Instant now = Clock::UtcNow();
    CheckDays(now, days);
    Trial t;
    t.name = name;
    t.site = site;
    t.page = page;
    t.hyp = hypothesis;
    t.days = days;
    t.cross = cross;
    // An absent list and an empty one both leave the controls empty, which scoring takes as every
    // other page of the property.
    if (controls) t.controls = *controls;
    t.id = Engine::Key(site, page, Time::Ticks(now));
    t.changed = Time::FormatIso(now);
    InstrumentFile::Update(kCodec, [&t](std::vector<Trial>& items) {
        // The front is the place of the newest trial. Because Decode sorts stably, a trial
        // registered in the same second as an earlier one still comes before it.
        items.insert(items.begin(), t);
        return true;
    });
    return t;
}

}  // namespace Tarrow::Core::Trials
