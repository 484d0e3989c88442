// "watch.json": reading and writing the watchlist, adding and removing pages.

#include "core/base/text.h"
#include "core/instruments/instrument_file.h"
#include "core/instruments/utc_text.h"
#include "core/instruments/watch.h"

#include <algorithm>

namespace Tarrow::Core::Watch {

namespace {

using InstrumentFile::BadShape;
using InstrumentFile::Get;
using InstrumentFile::Json;
using InstrumentFile::Opt;

// Keeps the file's order, which is the order of adding. A wrong outer shape throws; an element
// that is no object is skipped and the rest are still read.
std::vector<Watched> Decode(const Json& root) {
    if (!root.is_object()) throw BadShape("the root is no object");
    const auto w = root.find("w");
    if (w == root.end() || !w->is_array()) throw BadShape("no list \"w\"");
    std::vector<Watched> items;
    for (const Json& o : *w) {
        if (!o.is_object()) continue;
        Watched item;
        Get(o, "host", item.host);
        Get(o, "page", item.page);
        Get(o, "pub", item.pub);
        Get(o, "note", item.note);
        items.push_back(std::move(item));
    }
    return items;
}

// The counterpart of Decode: both must name the same members, or a value is lost between writing
// and reading.
Json Encode(const std::vector<Watched>& items) {
    Json list = Json::array();
    for (const Watched& item : items)
        list.push_back(Json{{"host", Opt(item.host)},
                            {"page", Opt(item.page)},
                            {"pub", Opt(item.pub)},
                            {"note", Opt(item.note)}});
    return Json{{"w", std::move(list)}};
}

// The single description of the file's format, shared by each operation below that loads, saves or
// updates it.
const InstrumentFile::Codec<std::vector<Watched>> kCodec{kFile, Decode, Encode};

// Two texts ignoring case; two absent texts are the same, one absent one is not.
bool SameText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    // Without this line an absent text would be dereferenced. It also lets an item stored without
    // a host or page be found again by passing none for it.
    if (!a || !b) return !a && !b;
    return Text::EqualsIgnoreCase(*a, *b);
}

// The one test of identity for Add and Remove: what Add refuses as a duplicate is what Remove
// would take off. The publication day and the note play no part in it.
bool SamePage(const Watched& item, const std::optional<std::string>& host,
              const std::optional<std::string>& page) {
    return SameText(item.host, host) && SameText(item.page, page);
}

}  // namespace

std::vector<Watched> All() {
    return InstrumentFile::Load(kCodec);
}

void Save(const std::vector<Watched>& items) {
    InstrumentFile::Save(kCodec, items);
}

// The search runs on the list that Update hands over, not on a copy loaded earlier. When the page
// is already there, the new publication day and note are dropped and the existing item stays as it
// was.
void Add(const std::optional<std::string>& host, const std::optional<std::string>& page,
         const std::optional<std::string>& pub, const std::optional<std::string>& note) {
    InstrumentFile::Update(kCodec, [&](std::vector<Watched>& items) {
        for (const Watched& item : items)
            if (SamePage(item, host, page)) return false;
        items.push_back(Watched{host, page, pub, note});
        return true;
    });
}

void Remove(const std::optional<std::string>& host, const std::optional<std::string>& page) {
    InstrumentFile::Update(kCodec, [&](std::vector<Watched>& items) {
        // Erases all matches, not just the first, since Save and a file edited by hand can hold
        // the same page twice.
        std::erase_if(items, [&](const Watched& item) { return SamePage(item, host, page); });
        return true;
    });
}

// Uses the same reader as the trials, so a publication day typed without a zone counts as UTC.
std::optional<Time::Instant> P(const std::optional<std::string>& text) {
    return UtcText::Parse(text);
}

}  // namespace Tarrow::Core::Watch
