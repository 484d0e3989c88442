// "forecast.json": reading and writing forecasts, registering them and marking their change.

#include "core/base/clock.h"
#include "core/base/text.h"
#include "core/base/time.h"
#include "core/instruments/fx.h"
#include "core/instruments/fx_internal.h"
#include "core/instruments/instrument_file.h"

#include <openssl/rand.h>

#include <random>

namespace Tarrow::Core::Fx {

namespace {

using InstrumentFile::BadShape;
using InstrumentFile::Get;
using InstrumentFile::Json;
using InstrumentFile::Opt;

// Keeps the forecast list as a JSON array and carries out the two owner actions on it, registering
// a forecast and marking its change as made. Decode and Encode are joined in kCodec, through which
// All and Save read and write the whole list. Register and MarkDone instead hand
// InstrumentFile::Update a function that edits the list and returns true when it should be
// written. A forecast must be registered before it can be marked, and marking fills the time from
// which grading counts its window.
Forecast ReadOne(const Json& o) {
    // The defaults of a member that the file lacks.
    Forecast f;
    // The members not listed here, at, first, before and cov, stay absent when the file lacks
    // them. The others keep the initial values of Forecast, such as a window of 24 hours.
    f.id = f.site = f.page = f.bot = f.t0 = f.change = f.why = f.falsifies = f.control = "";
    Get(o, "id", f.id);
    Get(o, "site", f.site);
    Get(o, "page", f.page);
    Get(o, "bot", f.bot);
    Get(o, "expect", f.expect);
    Get(o, "win", f.win);
    Get(o, "t0", f.t0);
    Get(o, "change", f.change);
    Get(o, "at", f.at);
    Get(o, "why", f.why);
    Get(o, "falsifies", f.falsifies);
    Get(o, "control", f.control);
    Get(o, "resolved", f.resolved);
    Get(o, "verdict", f.verdict);
    Get(o, "first", f.first);
    Get(o, "lag", f.lag);
    Get(o, "n", f.n);
    Get(o, "before", f.before);
    Get(o, "cn", f.cn);
    Get(o, "note", f.note);
    Get(o, "cov", f.cov);
    return f;
}

std::vector<Forecast> Decode(const Json& root) {
    // A root of another kind is an error, whereas a list element that is no object is merely
    // skipped.
    if (!root.is_array()) throw BadShape("the root is no list");
    std::vector<Forecast> items;
    for (const Json& element : root)
        if (element.is_object()) items.push_back(ReadOne(element));
    return items;
}

Json Encode(const std::vector<Forecast>& items) {
    Json list = Json::array();
    // The member names must match those in ReadOne. A member added to one function alone would be
    // lost at the next write or never read back.
    for (const Forecast& f : items)
        list.push_back(Json{{"id", Opt(f.id)},
                            {"site", Opt(f.site)},
                            {"page", Opt(f.page)},
                            {"bot", Opt(f.bot)},
                            {"expect", f.expect},
                            {"win", f.win},
                            {"t0", Opt(f.t0)},
                            {"change", Opt(f.change)},
                            {"at", Opt(f.at)},
                            {"why", Opt(f.why)},
                            {"falsifies", Opt(f.falsifies)},
                            {"control", Opt(f.control)},
                            {"resolved", f.resolved},
                            {"verdict", f.verdict},
                            {"first", Opt(f.first)},
                            {"lag", f.lag},
                            {"n", f.n},
                            {"before", Opt(f.before)},
                            {"cn", f.cn},
                            {"note", f.note},
                            {"cov", Opt(f.cov)}});
    return list;
}

// Text of white space alone counts as blank, so it can't satisfy a required field of Register.
bool Blank(const std::optional<std::string>& s) {
    return !s || Text::Trim(*s).empty();
}

// A new random identifier (a version-4 GUID) as 32 lower-case hexadecimal digits.
std::string NewGuidHex() {
    unsigned char bytes[16];
    // RAND_bytes returns 1 on success; on any other result the system's random device fills all
    // sixteen bytes.
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        std::random_device device;
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(device());
    }
    // The high half of byte 6 becomes the version, 4, so 0xAB turns into 0x4B. The top two bits of
    // byte 8 become binary 10, the variant, so 0xFF turns into 0xBF.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : bytes) {
        // The high half goes first, so byte 0x4B is written as "4b".
        hex += kHex[b >> 4];
        hex += kHex[b & 0x0F];
    }
    return hex;
}

}  // namespace

// Resolve updates the file through this same codec, so grading and registering share one format.
const InstrumentFile::Codec<std::vector<Forecast>> kCodec{kFile, Decode, Encode};

std::vector<Forecast> All() {
    return InstrumentFile::Load(kCodec);
}

void Save(const std::vector<Forecast>& items) {
    InstrumentFile::Save(kCodec, items);
}

Outcome Register(Forecast& f) {
    // All refusals come before the first assignment, so a refused forecast is handed back as the
    // caller filled it.
    if (Blank(f.site)) return {false, "Which property?"};
    if (Blank(f.page)) return {false, "Which page? Give the exact path, e.g. /tools/thing.php"};
    if (Blank(f.why))
        return {false, "What do you think will happen, and why? A prediction without a reason is a guess."};
    if (Blank(f.falsifies))
        return {
            false,
            "WHAT WOULD PROVE YOU WRONG?\n\nThis field is not optional and it is not paperwork. A prediction "
            "that cannot fail is not a prediction — it is a press release, and this is the field where "
            "everybody writes those."};
    const Time::Instant now = Clock::UtcNow();
    // A window that ends outside the dates the program can count could never be graded.
    if (!Time::InRange(now + std::chrono::hours(f.win)))
        return {
            false,
            "That window is out of range: it would close beyond the dates this program can count. Give the "
            "window in hours, e.g. 24."};
    // Ten digits are bytes 0 to 4, which lie before the fixed version and variant bits, so all
    // forty bits are random.
    f.id = NewGuidHex().substr(0, 10);
    f.t0 = Time::FormatIso(now);
    // A time the caller may have set is dropped: the window can start only through MarkDone.
    f.at.reset();
    f.resolved = false;
    f.verdict = "NOT YET";
    // The forecast is already stamped here, so the caller sees its id and t0; if the write throws,
    // those stamps remain on the caller's object.
    InstrumentFile::Update(kCodec, [&f](std::vector<Forecast>& items) {
        items.push_back(f);
        return true;
    });
    return {true, ""};
}

Outcome MarkDone(std::string_view id) {
    // Success is assumed, and each refusal inside the function replaces it and returns false,
    // which leaves the file unwritten.
    Outcome outcome{true, ""};
    InstrumentFile::Update(kCodec, [&](std::vector<Forecast>& items) {
        Forecast* f = nullptr;
        for (Forecast& candidate : items)
            if (candidate.id && *candidate.id == id) {
                f = &candidate;
                break;
            }
        if (!f) {
            outcome = {false, "No such forecast."};
            return false;
        }
        // A second marking would move the window and with it the basis of the verdict, so the
        // first time stands.
        if (f->at && !f->at->empty()) {
            outcome = {false, "Already marked as done."};
            return false;
        }
        const Time::Instant now = Clock::UtcNow();
        // When t0 is absent or can't be parsed, the clock comparison is skipped and marking goes
        // ahead.
        const auto t0 = f->t0 ? Time::ParseIso(*f->t0) : std::nullopt;
        if (t0 && now < *t0) {
            outcome = {false,
                       "The system clock is behind the registration time. Refusing — a change cannot happen "
                       "before the prediction that anticipated it."};
            return false;
        }
        // Once this is filled, Resolve grades the forecast by its window instead of only watching
        // for a fetch that comes too early.
        f->at = Time::FormatIso(now);
        return true;
    });
    return outcome;
}

}  // namespace Tarrow::Core::Fx
